/*
 * Keeps one scene factory per destination in a table indexed by the enum value, and replaces the
 * running scene with what the chosen factory builds. A destination must be registered before goTo
 * can reach it; an empty slot and a factory that returns null both end in a log line and false.
 */
#include "game/app/Navigation.h"

#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Director.h"

namespace {

// Both tables are indexed directly by the enum value, so this count and the order of the names
// must follow Destination.
constexpr int kDestinations = 5;

SceneFactory& factoryFor(Destination destination) {
  static SceneFactory factories[kDestinations];
  return factories[static_cast<int>(destination)];
}

const char* nameOf(Destination destination) {
  static const char* const names[kDestinations] = {"main menu", "sign-in screen", "waiting room",
                                                   "online game screen", "local game screen"};
  return names[static_cast<int>(destination)];
}

}  // namespace

void setDestinationScene(Destination destination, SceneFactory factory) {
  factoryFor(destination) = std::move(factory);
}

bool hasDestinationScene(Destination destination) {
  return static_cast<bool>(factoryFor(destination));
}

void clearDestinationScenes() {
  for (int d = 0; d < kDestinations; ++d)
    factoryFor(static_cast<Destination>(d)) = nullptr;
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
