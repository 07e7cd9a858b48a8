/*
 * Puts a bare touch-counting screen into a running scene, and after each test undoes what it set
 * in the shell's shared state before the engine is torn down.
 */
#include "tests/support/GameFixture.h"

#include "game/app/GameGlobals.h"
#include "game/bridges/Ludo.h"
#include "platform/host/NativeMethods.h"

namespace testing_support {

bool ScreenStandIn::init() {
  if (!ScreenLayer::init())
    return false;
  registerTouchListener();
  return true;
}

bool ScreenStandIn::onTouchBegan(engine::Touch*, engine::Event*) {
  ++touches;
  return true;
}

void GameFixture::TearDown() {
  clearDestinationScenes();
  Ludo::getInstance()->removeListener();
  host::unregisterAllNativeMethods();
  selectedType = 0;
  EngineFixture::TearDown();
}

ScreenStandIn* GameFixture::runStandInScreen() {
  auto scene = engine::Scene::create();
  auto screen = ScreenStandIn::create();
  scene->addChild(screen.get());
  runScene(scene.get());
  return screen.get();
}

void GameFixture::recordDestination(Destination destination, engine::Scene*& shown) {
  // The lambda holds a reference to the caller's pointer, so that variable must outlive the
  // registration.
  setDestinationScene(destination, [&shown] {
    auto scene = engine::Scene::create();
    shown = scene.get();
    return scene;
  });
}

}  // namespace testing_support
