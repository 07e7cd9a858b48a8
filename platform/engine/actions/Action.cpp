/*
 * Implements the simple actions that change a node over game time: moves, scales, rotations,
 * blinks, fades, progress and one-shot steps. An interval action records the target's state in
 * startWithTarget, and its advance turns the clock into a progress value for update, which works
 * from that recorded state rather than from the previous frame. Instant actions skip progress and
 * run execute once their start time is reached. Starting therefore has to come before advancing,
 * and starting again resets an action for another run. Each clone goes through create, so a copy
 * carries the settings but none of the running state.
 */
#include "platform/engine/actions/Action.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/nodes/ProgressTimer.h"
#include "platform/engine/scene/Node.h"
#include "platform/engine/scene/Sprite.h"

namespace engine {

// ---- base classes ----

RefPtr<FiniteTimeAction> FiniteTimeAction::cloneFinite() const {
  // The static downcast relies on clone() returning the same kind of action as this one. The local
  // reference keeps the copy alive until the returned pointer holds it.
  RefPtr<Action> copy = clone();
  return RefPtr<FiniteTimeAction>(static_cast<FiniteTimeAction*>(copy.get()));
}

void ActionInterval::startWithTarget(Node* target, double startTime) {
  Action::startWithTarget(target, startTime);
  done_ = false;
}

// A zero duration counts as complete, which also avoids dividing by zero. Otherwise a start of 10
// and a duration of 4 give 0.25 at time 11, and times outside the run are held to 0 or 1.
float ActionInterval::progressAt(double now) const {
  if (duration_ <= 0)
    return 1.0f;
  double t = (now - startTime_) / duration_;
  return static_cast<float>(std::clamp(t, 0.0, 1.0));
}

// The end comes from the virtual endTimeFrom. When `now` is exactly the end and `inclusive` is
// false, the final state is applied but the action stays unfinished, so a later call applies it
// once more and then marks it done.
void ActionInterval::advance(double now, bool inclusive) {
  if (done_ || stopped_)
    return;
  double end = endTimeFrom(startTime_);
  if (now < end) {
    update(progressAt(now));
    return;
  }
  update(1.0f);
  if (inclusive || now > end)
    done_ = true;
}

RefPtr<ActionInterval> ActionInterval::cloneInterval() const {
  RefPtr<Action> copy = clone();
  return RefPtr<ActionInterval>(static_cast<ActionInterval*>(copy.get()));
}

void ActionInstant::startWithTarget(Node* target, double startTime) {
  Action::startWithTarget(target, startTime);
  done_ = false;
}

void ActionInstant::advance(double now, bool inclusive) {
  if (done_ || stopped_)
    return;
  // With `inclusive` false, an action starting exactly at `now` waits for a later call.
  if (now > startTime_ || (inclusive && now >= startTime_)) {
    // Set before execute(), so that a callback leading back into this action finds it done and
    // cannot run it twice.
    done_ = true;
    execute();
  }
}

// ---- motion ----

RefPtr<MoveTo> MoveTo::create(float duration, Vec2 position) {
  RefPtr<MoveTo> a(new MoveTo());
  a->duration_ = std::max(0.0f, duration);
  a->end_ = position;
  return a;
}
void MoveTo::startWithTarget(Node* target, double startTime) {
  ActionInterval::startWithTarget(target, startTime);
  start_ = target->getPosition();
}
void MoveTo::update(float t) {
  // The end position is used directly at t == 1, because start + (end - start) can miss it by a
  // float rounding.
  target_->setPosition(t == 1.0f ? end_ : start_ + (end_ - start_) * t);
}
RefPtr<Action> MoveTo::clone() const {
  return MoveTo::create(getDuration(), end_);
}

RefPtr<MoveBy> MoveBy::create(float duration, Vec2 delta) {
  RefPtr<MoveBy> a(new MoveBy());
  a->duration_ = std::max(0.0f, duration);
  a->delta_ = delta;
  return a;
}
void MoveBy::startWithTarget(Node* target, double startTime) {
  ActionInterval::startWithTarget(target, startTime);
  start_ = target->getPosition();
}
void MoveBy::update(float t) {
  target_->setPosition(start_ + delta_ * t);
}
// Adds the delta once per run instead of multiplying by `times`, since the rounding of a single
// product could differ from that of the separate runs. It begins at the target's current position,
// not at start_.
bool MoveBy::repeatWhole(uint64_t times) {
  Vec2 p = target_->getPosition();
  for (uint64_t i = 0; i < times; ++i)
    p = p + delta_ * 1.0f;
  target_->setPosition(p);
  return true;
}
RefPtr<Action> MoveBy::clone() const {
  return MoveBy::create(getDuration(), delta_);
}

RefPtr<ScaleTo> ScaleTo::create(float duration, float scale) {
  return create(duration, scale, scale);
}
RefPtr<ScaleTo> ScaleTo::create(float duration, float scaleX, float scaleY) {
  RefPtr<ScaleTo> a(new ScaleTo());
  a->duration_ = std::max(0.0f, duration);
  a->endX_ = scaleX;
  a->endY_ = scaleY;
  return a;
}
void ScaleTo::startWithTarget(Node* target, double startTime) {
  ActionInterval::startWithTarget(target, startTime);
  startX_ = target->getScaleX();
  startY_ = target->getScaleY();
}
void ScaleTo::update(float t) {
  // Exactly the target at the end; an easing may carry t past 1 on the way.
  if (t == 1.0f) {
    target_->setScale(endX_, endY_);
    return;
  }
  target_->setScale(startX_ + (endX_ - startX_) * t, startY_ + (endY_ - startY_) * t);
}
RefPtr<Action> ScaleTo::clone() const {
  return ScaleTo::create(getDuration(), endX_, endY_);
}

RefPtr<ScaleBy> ScaleBy::create(float duration, float scale) {
  return create(duration, scale, scale);
}
RefPtr<ScaleBy> ScaleBy::create(float duration, float scaleX, float scaleY) {
  RefPtr<ScaleBy> a(new ScaleBy());
  a->duration_ = std::max(0.0f, duration);
  a->byX_ = scaleX;
  a->byY_ = scaleY;
  return a;
}
void ScaleBy::startWithTarget(Node* target, double startTime) {
  ActionInterval::startWithTarget(target, startTime);
  startX_ = target->getScaleX();
  startY_ = target->getScaleY();
}
void ScaleBy::update(float t) {
  // The factor applies to the scale found at the start: from 2 with a factor of 1.5 the end is 3,
  // and halfway is 2.5.
  float endX = startX_ * byX_, endY = startY_ * byY_;
  if (t == 1.0f) {
    target_->setScale(endX, endY);
    return;
  }
  target_->setScale(startX_ + (endX - startX_) * t, startY_ + (endY - startY_) * t);
}
// Multiplies run by run for the same rounding as real runs; a scale of 1 and a factor of 2 over
// three runs gives 8.
bool ScaleBy::repeatWhole(uint64_t times) {
  float x = target_->getScaleX(), y = target_->getScaleY();
  for (uint64_t i = 0; i < times; ++i) {
    x *= byX_;
    y *= byY_;
  }
  target_->setScale(x, y);
  return true;
}
RefPtr<Action> ScaleBy::clone() const {
  return ScaleBy::create(getDuration(), byX_, byY_);
}

RefPtr<RotateTo> RotateTo::create(float duration, float degrees) {
  RefPtr<RotateTo> a(new RotateTo());
  a->duration_ = std::max(0.0f, duration);
  a->end_ = degrees;
  return a;
}
void RotateTo::startWithTarget(Node* target, double startTime) {
  ActionInterval::startWithTarget(target, startTime);
  // Both angles are reduced below a full turn before they are compared. From 350 to 10 the
  // difference is -340, which becomes 20, so the node turns on to 370 rather than back to 10. A
  // difference of exactly 180 or -180 keeps its sign.
  start_ = std::fmod(target->getRotation(), 360.0f);
  diff_ = std::fmod(end_, 360.0f) - start_;
  if (diff_ > 180)
    diff_ -= 360;
  if (diff_ < -180)
    diff_ += 360;
}
void RotateTo::update(float t) {
  target_->setRotation(start_ + diff_ * t);
}
RefPtr<Action> RotateTo::clone() const {
  return RotateTo::create(getDuration(), end_);
}

RefPtr<RotateBy> RotateBy::create(float duration, float degrees) {
  RefPtr<RotateBy> a(new RotateBy());
  a->duration_ = std::max(0.0f, duration);
  a->by_ = degrees;
  return a;
}
void RotateBy::startWithTarget(Node* target, double startTime) {
  ActionInterval::startWithTarget(target, startTime);
  start_ = target->getRotation();
}
void RotateBy::update(float t) {
  // The angle is not wrapped, so 720 degrees makes two full turns.
  target_->setRotation(start_ + by_ * t);
}
bool RotateBy::repeatWhole(uint64_t times) {
  float r = target_->getRotation();
  for (uint64_t i = 0; i < times; ++i)
    r = r + by_ * 1.0f;
  target_->setRotation(r);
  return true;
}
RefPtr<Action> RotateBy::clone() const {
  return RotateBy::create(getDuration(), by_);
}

// ---- blink ----

RefPtr<Blink> Blink::create(float duration, int blinks) {
  RefPtr<Blink> a(new Blink());
  a->duration_ = std::max(0.0f, duration);
  a->blinks_ = std::max(0, blinks);
  return a;
}
void Blink::startWithTarget(Node* target, double startTime) {
  ActionInterval::startWithTarget(target, startTime);
  originalVisible_ = target->isVisible();
  applied_ = 0;
}
// Event i (0 .. 2 x blinks) is a toggle; the last one, at the end, restores the visibility.
double Blink::eventTime(int index) const {
  // With 2 blinks over 2 seconds from time 10, the events fall at 10, 10.5, 11, 11.5 and 12. The
  // last is taken from endTimeFrom, which also keeps zero blinks away from the division.
  int last = 2 * blinks_;
  if (index >= last)
    return endTimeFrom(startTime_);
  return startTime_ + duration_ * index / last;
}
void Blink::apply(int index) {
  // Even events hide and odd ones show, whatever the visibility was at the start; only the final
  // event brings the original back.
  target_->setVisible(index >= 2 * blinks_ ? originalVisible_ : (index % 2) == 1);
}
void Blink::advance(double now, bool inclusive) {
  if (done_ || stopped_)
    return;
  // applied_ counts the events already passed, so it is also the index of the next one. A long
  // step may pass several, and only the latest is applied.
  int total = 2 * blinks_ + 1;
  int reached = applied_;
  while (reached < total) {
    double t = eventTime(reached);
    if (t < now || (inclusive && t <= now)) {
      ++reached;
    } else {
      break;
    }
  }
  // Visibility is written only when a new event was reached, so a change made elsewhere between
  // toggles stands until the next one.
  if (reached != applied_) {
    applied_ = reached;
    apply(reached - 1);
  }
  if (applied_ == total)
    done_ = true;
}
double Blink::nextEvent() const {
  if (done_ || applied_ > 2 * blinks_)
    return kNever;
  return eventTime(applied_);
}
void Blink::update(float t) {
  // Driven by an easing: the same toggles, at the eased time.
  int last = 2 * blinks_;
  // With 2 blinks, t = 0.6 gives floor(2.4) = 2, a hidden phase. The clamp below covers an eased t
  // under 0. This path leaves applied_ alone.
  int index = t >= 1 ? last : static_cast<int>(std::floor(t * last));
  apply(std::clamp(index, 0, last));
}
void Blink::stop() {
  // Stopping partway must not leave the node hidden by a blink; a finished blink has already
  // restored it, so later visibility changes are kept.
  if (!done_ && target_)
    target_->setVisible(originalVisible_);
  ActionInterval::stop();
}
RefPtr<Action> Blink::clone() const {
  return Blink::create(getDuration(), blinks_);
}

// ---- delay, fade, progress ----

RefPtr<DelayTime> DelayTime::create(float duration) {
  RefPtr<DelayTime> a(new DelayTime());
  a->duration_ = std::max(0.0f, duration);
  return a;
}
RefPtr<Action> DelayTime::clone() const {
  return DelayTime::create(getDuration());
}

RefPtr<FadeTo> FadeTo::create(float duration, uint8_t opacity) {
  RefPtr<FadeTo> a(new FadeTo());
  a->duration_ = std::max(0.0f, duration);
  a->end_ = opacity;
  return a;
}
void FadeTo::startWithTarget(Node* target, double startTime) {
  ActionInterval::startWithTarget(target, startTime);
  start_ = target->getOpacity();
}
void FadeTo::update(float t) {
  // Computed in float so that fading down can go negative, then clamped because an eased t may
  // overshoot and the cast to 8 bits needs a value in range. From 255 to 0, halfway is 127.5,
  // which rounds to 128.
  float v = static_cast<float>(start_) + (static_cast<float>(end_) - start_) * t;
  target_->setOpacity(static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f))));
}
RefPtr<Action> FadeTo::clone() const {
  return FadeTo::create(getDuration(), end_);
}

RefPtr<ProgressFromTo> ProgressFromTo::create(float duration, float fromPercent, float toPercent) {
  RefPtr<ProgressFromTo> a(new ProgressFromTo());
  a->duration_ = std::max(0.0f, duration);
  a->from_ = fromPercent;
  a->to_ = toPercent;
  return a;
}
void ProgressFromTo::update(float t) {
  // On any other kind of node the action has no effect but still takes its full duration.
  if (auto* timer = dynamic_cast<ProgressTimer*>(target_)) {
    timer->setPercentage(t == 1.0f ? to_ : from_ + (to_ - from_) * t);
  }
}
RefPtr<Action> ProgressFromTo::clone() const {
  return ProgressFromTo::create(getDuration(), from_, to_);
}

// ---- instants ----

RefPtr<Show> Show::create() {
  return RefPtr<Show>(new Show());
}
void Show::execute() {
  target_->setVisible(true);
}
RefPtr<Action> Show::clone() const {
  return Show::create();
}

RefPtr<Hide> Hide::create() {
  return RefPtr<Hide>(new Hide());
}
void Hide::execute() {
  target_->setVisible(false);
}
RefPtr<Action> Hide::clone() const {
  return Hide::create();
}

RefPtr<RemoveSelf> RemoveSelf::create(bool cleanup) {
  RefPtr<RemoveSelf> a(new RemoveSelf());
  a->cleanup_ = cleanup;
  return a;
}
void RemoveSelf::execute() {
  // Nothing here uses target_ after this call, which may release the node.
  target_->removeFromParent(cleanup_);
}
RefPtr<Action> RemoveSelf::clone() const {
  return RemoveSelf::create(cleanup_);
}

RefPtr<FlipX> FlipX::create(bool flipped) {
  RefPtr<FlipX> a(new FlipX());
  a->flipped_ = flipped;
  return a;
}
void FlipX::execute() {
  // A target that is not a Sprite is left unchanged.
  if (auto* sprite = dynamic_cast<Sprite*>(target_))
    sprite->setFlippedX(flipped_);
}
RefPtr<Action> FlipX::clone() const {
  return FlipX::create(flipped_);
}

RefPtr<FlipY> FlipY::create(bool flipped) {
  RefPtr<FlipY> a(new FlipY());
  a->flipped_ = flipped;
  return a;
}
void FlipY::execute() {
  if (auto* sprite = dynamic_cast<Sprite*>(target_))
    sprite->setFlippedY(flipped_);
}
RefPtr<Action> FlipY::clone() const {
  return FlipY::create(flipped_);
}

RefPtr<CallFunc> CallFunc::create(std::function<void()> callback) {
  RefPtr<CallFunc> a(new CallFunc());
  a->callback_ = std::move(callback);
  return a;
}
void CallFunc::execute() {
  // Calling an empty std::function would throw, so an action without a callback does nothing.
  if (callback_)
    callback_();
}
RefPtr<Action> CallFunc::clone() const {
  // The clone gets its own copy of the callback, but whatever it captured by reference or pointer
  // is shared between both.
  return CallFunc::create(callback_);
}

}  // namespace engine
