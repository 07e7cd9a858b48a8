// What the game's screen tests share on top of the engine fixture: a stand-in for the screen a
// popup opens over, destinations that record the scene they lead to, and a clean slate of the
// shell's state (destinations, match listener, host methods, mode) after every test.
#pragma once

#include "game/app/Navigation.h"
#include "game/app/ScreenLayer.h"
#include "tests/support/EngineFixture.h"

namespace testing_support {

// A screen with nothing on it but its touch listener, counting the touches that reach it.
class ScreenStandIn : public ScreenLayer {
 public:
  static engine::RefPtr<ScreenStandIn> create() { return engine::createNode<ScreenStandIn>(); }
  bool init() override;
  bool onTouchBegan(engine::Touch* touch, engine::Event* event) override;

  int touches = 0;
};

class GameFixture : public EngineFixture {
 protected:
  void TearDown() override;

  // Runs a scene holding a new stand-in screen, and returns the screen.
  ScreenStandIn* runStandInScreen();
  // The destination leads to an empty scene, noted in `shown` when it is built.
  void recordDestination(Destination destination, engine::Scene*& shown);
};

}  // namespace testing_support
