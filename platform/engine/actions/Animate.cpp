// Frame animations: a list of pictures shown one after another on a sprite.
#include <algorithm>
#include <cmath>

#include "platform/engine/actions/Action.h"
#include "platform/engine/scene/Sprite.h"

namespace engine {

RefPtr<Animation> Animation::create(const std::vector<std::string>& fileNames, float delayPerFrame,
                                    unsigned loops) {
  RefPtr<Animation> a(new Animation());
  a->frames_ = fileNames;
  // A negative delay becomes zero, so the duration cannot be pulled below zero by it.
  a->delay_ = std::max(0.0f, delayPerFrame);
  a->loops_ = loops;
  return a;
}

RefPtr<Animate> Animate::create(Animation* animation) {
  if (!animation)
    return nullptr;
  RefPtr<Animate> a(new Animate());
  a->animation_ = animation;
  a->duration_ = animation->getDuration();
  return a;
}

void Animate::startWithTarget(Node* target, double startTime) {
  ActionInterval::startWithTarget(target, startTime);
  sprite_ = dynamic_cast<Sprite*>(target);
  originalFile_ = sprite_ ? sprite_->getFileName() : std::string();
  originalTexture_ = sprite_ ? RefPtr<Texture2D>(sprite_->getTexture()) : nullptr;
  // -1 means no frame set yet, so the first update sets a picture even for index 0.
  shown_ = -1;
}

void Animate::update(float t) {
  const auto& frames = animation_->getFrames();
  if (!sprite_ || frames.empty() || animation_->getLoops() == 0)
    return;
  long total = static_cast<long>(frames.size()) * animation_->getLoops();
  if (t >= 1 && animation_->getRestoreOriginalFrame()) {
    // -2 marks that the original picture is back, so repeated calls at the end do nothing.
    if (shown_ == -2)
      return;
    shown_ = -2;
    if (!originalFile_.empty()) {
      sprite_->setTexture(originalFile_);
    } else {
      sprite_->setTexture(originalTexture_);
    }
    return;
  }
  // Progress picks a frame across all loops: with 4 frames and 2 loops, total is 8, and t = 0.6
  // gives floor(4.8) = 4, which the modulo below turns into frame 0 of the second loop. At the end
  // the last frame stays.
  long index = t >= 1 ? total - 1 : static_cast<long>(std::floor(t * static_cast<float>(total)));
  index = std::clamp(index, 0L, total - 1);
  if (index == shown_)
    return;
  // The texture is set only when the index changes, not on each update.
  shown_ = index;
  sprite_->setTexture(frames[static_cast<size_t>(index) % frames.size()]);
}

RefPtr<Action> Animate::clone() const {
  return Animate::create(animation_.get());
}

}  // namespace engine
