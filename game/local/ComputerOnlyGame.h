// The local game with the computer opponent on every seat, the first included: what the desktop
// game's unattended autoplay, the simulator and the benchmark play. Nobody is there to read a
// result, and a computer-only run must leave the wallet alone, so it adds none.
#pragma once

#include "game/local/PlayAreaLocal.h"

class ComputerOnlyGame : public PlayAreaLocal {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<ComputerOnlyGame> create();
  bool isComputerSeat(int) const override { return true; }

 protected:
  void addResultLayer() override {}
};
