// A progress display over a sprite: a radial ring (or a bar) showing a percentage of the picture.
#pragma once

#include "platform/engine/scene/Node.h"
#include "platform/engine/scene/Sprite.h"

namespace engine {

class ProgressTimer : public Node {
 public:
  enum class Type { RADIAL, BAR };

  // The sprite is drawn by the timer, not added as a child. A null sprite gives an empty timer.
  static RefPtr<ProgressTimer> create(Sprite* sprite);

  void setSprite(Sprite* sprite);
  Sprite* getSprite() const { return sprite_.get(); }
  void setType(Type type) { type_ = type; }
  Type getType() const { return type_; }
  // Clamped to 0..100.
  void setPercentage(float percent);
  float getPercentage() const {
    syncActions(kAffectsProgress);
    return percentage_;
  }
  // Radial: clockwise from twelve o'clock, or anticlockwise when reversed.
  void setReverseDirection(bool reverse) { reverse_ = reverse; }
  bool isReverseDirection() const { return reverse_; }
  // Radial: the ring's centre; bar: where the bar grows from (normalised).
  void setMidpoint(Vec2 midpoint) { midpoint_ = midpoint; }
  Vec2 getMidpoint() const { return midpoint_; }
  // Bar: how much each axis grows with the percentage.
  void setBarChangeRate(Vec2 rate) { barChangeRate_ = rate; }
  Vec2 getBarChangeRate() const { return barChangeRate_; }

  const char* typeName() const override { return "ProgressTimer"; }

  ProgressTimer();

 private:
  RefPtr<Sprite> sprite_;
  Type type_ = Type::RADIAL;
  float percentage_ = 0;
  bool reverse_ = false;
  Vec2 midpoint_{0.5f, 0.5f};
  Vec2 barChangeRate_{1, 1};
};

}  // namespace engine
