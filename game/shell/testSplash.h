// The splash screen: shows "Loading..." while the host unpacks the resource archive, then leads
// to the sign-in screen on the very first start (after writing the first-run wallet) or to the
// main menu on every later start.
#pragma once

#include "game/app/ScreenLayer.h"
#include "platform/engine/base/Geometry.h"
#include "platform/engine/scene/Layer.h"

class testSplash : public ScreenLayer {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<testSplash> create();
  bool init() override;

  // Taps only leave their location; the splash has nothing to press.
  bool onTouchBegan(engine::Touch* touch, engine::Event* event) override;
  void onTouchMoved(engine::Touch* touch, engine::Event* event) override;
  void onTouchEnded(engine::Touch* touch, engine::Event* event) override;
  // Takes the host's notice of a finished unpack (zipFlag) and leads on 0.2 s later.
  void update(float dt) override;

  // Asks the host to unpack the resource archive.
  void unzipFile();
  void RedirectLevel();

  engine::Vec2 getTouchPoint() const { return touchPoint_; }

 private:
  engine::Vec2 touchPoint_;
};
