#include "game/app/Navigation.h"

#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Director.h"

namespace {

SceneFactory& factoryFor(Destination destination) {
  static SceneFactory mainMenu, signIn;
  return destination == Destination::MainMenu ? mainMenu : signIn;
}

const char* nameOf(Destination destination) {
  return destination == Destination::MainMenu ? "main menu" : "sign-in screen";
}

}  // namespace

void setDestinationScene(Destination destination, SceneFactory factory) {
  factoryFor(destination) = std::move(factory);
}

bool hasDestinationScene(Destination destination) {
  return static_cast<bool>(factoryFor(destination));
}

bool goTo(Destination destination, float fadeSeconds) {
  const SceneFactory& factory = factoryFor(destination);
  engine::RefPtr<engine::Scene> scene = factory ? factory() : nullptr;
  if (!scene) {
    engine::log("no %s to show", nameOf(destination));
    return false;
  }
  engine::Director::getInstance()->replaceScene(scene.get(), fadeSeconds);
  return true;
}
