/*
 * Sets up the two full-window node kinds: init gives each the director's window size and a
 * bottom-left anchor, so its position places that corner.
 */
#include "platform/engine/scene/Layer.h"

#include "platform/engine/scene/Director.h"

namespace engine {

RefPtr<Layer> Layer::create() {
  return createNode<Layer>();
}

bool Layer::init() {
  setAnchorPoint(Vec2(0, 0));
  setContentSize(Director::getInstance()->getWinSize());
  return true;
}

RefPtr<Scene> Scene::create() {
  return createNode<Scene>();
}

bool Scene::init() {
  setAnchorPoint(Vec2(0, 0));
  setContentSize(Director::getInstance()->getWinSize());
  return true;
}

}  // namespace engine
