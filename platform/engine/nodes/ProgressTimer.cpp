/*
 * Holds a sprite and how much of it to show, taking the node's size from the sprite.
 */
#include "platform/engine/nodes/ProgressTimer.h"

#include <algorithm>

namespace engine {

ProgressTimer::ProgressTimer() {
  setAnchorPoint(Vec2(0.5f, 0.5f));
}

RefPtr<ProgressTimer> ProgressTimer::create(Sprite* sprite) {
  RefPtr<ProgressTimer> timer(new ProgressTimer());
  timer->setSprite(sprite);
  return timer;
}

void ProgressTimer::setSprite(Sprite* sprite) {
  sprite_ = sprite;
  // Read once here, so after the sprite's size changes setSprite() must be called again.
  setContentSize(sprite ? sprite->getContentSize() : Size());
}

void ProgressTimer::setPercentage(float percent) {
  syncActions(kAffectsProgress);
  percentage_ = std::clamp(percent, 0.0f, 100.0f);
}

}  // namespace engine
