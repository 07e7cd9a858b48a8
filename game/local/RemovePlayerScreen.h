// The list of a pass-and-play game's players, from which one is chosen to leave the game; those
// already removed, and those who have brought all four tokens home, are shown dimmed and cannot
// be chosen.
#pragma once

#include <vector>

#include "game/app/PopupLayer.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Sprite.h"

class RemovePlayerScreen : public PopupLayer {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<RemovePlayerScreen> create();
  bool init() override;
  // Over the game screen, the rows of players already out of the race are dimmed.
  void onEnter() override;

  // One row per seat of the starting player count.
  struct Row {
    engine::Sprite* closeButton = nullptr;
    engine::Sprite* nameBox = nullptr;
    engine::Label* name = nullptr;
  };
  std::vector<Row> rows;
  engine::Sprite* backButton = nullptr;
  engine::Sprite* menuButton = nullptr;

 protected:
  void onTap(engine::Vec2 point) override;

 private:
  void choose(int seat);
  void dim(const Row& row, bool out);
};
