// Actions change a node over game time. Time-based actions report the times of their discrete
// boundaries so that the director can split a long frame at them.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/engine/base/Geometry.h"
#include "platform/engine/base/Ref.h"

namespace engine {

class Node;

class Action : public Ref {
 public:
  // Binds the action to its target at game time `startTime`.
  virtual void startWithTarget(Node* target, double startTime);
  // Brings the action to game time `now` (never earlier than the previous call): interpolates
  // and runs every discrete step that falls at or before `now`, in order.
  virtual void advanceTo(double now) = 0;
  // The next game time after `now` at which something observable happens (a step ends, a
  // call-back or show/hide runs, the action ends); +infinity when none.
  virtual double nextBoundary(double now) const = 0;
  virtual bool isDone() const = 0;
  virtual void stop();
  virtual RefPtr<Action> clone() const = 0;

  Node* getTarget() const { return target_; }
  double getStartTime() const { return startTime_; }
  void setTag(int tag) { tag_ = tag; }
  int getTag() const { return tag_; }

 protected:
  Node* target_ = nullptr;
  double startTime_ = 0;
  int tag_ = -1;
};

// An action with a known duration (instant actions have 0).
class FiniteTimeAction : public Action {
 public:
  float getDuration() const { return duration_; }
  RefPtr<Action> clone() const override = 0;
  RefPtr<FiniteTimeAction> cloneFinite() const;

 protected:
  float duration_ = 0;
};

using ActionList = std::vector<RefPtr<FiniteTimeAction>>;

// Interpolating actions: update(t) with t from 0 to 1 over the duration.
class ActionInterval : public FiniteTimeAction {
 public:
  void startWithTarget(Node* target, double startTime) override;
  void advanceTo(double now) override;
  double nextBoundary(double now) const override;
  bool isDone() const override { return done_; }
  RefPtr<ActionInterval> cloneInterval() const;

  // Progress 0..1 applied to the target.
  virtual void update(float t) = 0;

 protected:
  bool done_ = false;
};

// Instant actions run once at their start.
class ActionInstant : public FiniteTimeAction {
 public:
  void advanceTo(double now) override;
  double nextBoundary(double now) const override;
  bool isDone() const override { return done_; }
  virtual void execute() = 0;

 protected:
  bool done_ = false;
};

// ---- interval actions ----
class MoveTo : public ActionInterval {
 public:
  static RefPtr<MoveTo> create(float duration, Vec2 position);
};
class MoveBy : public ActionInterval {
 public:
  static RefPtr<MoveBy> create(float duration, Vec2 delta);
};
class ScaleTo : public ActionInterval {
 public:
  static RefPtr<ScaleTo> create(float duration, float scale);
  static RefPtr<ScaleTo> create(float duration, float scaleX, float scaleY);
};
class ScaleBy : public ActionInterval {
 public:
  static RefPtr<ScaleBy> create(float duration, float scale);
};
class RotateTo : public ActionInterval {
 public:
  static RefPtr<RotateTo> create(float duration, float degrees);
};
class RotateBy : public ActionInterval {
 public:
  static RefPtr<RotateBy> create(float duration, float degrees);
};
// Toggles visibility `blinks` times over the duration; restores the original visibility at the end.
class Blink : public ActionInterval {
 public:
  static RefPtr<Blink> create(float duration, int blinks);
};
class DelayTime : public ActionInterval {
 public:
  static RefPtr<DelayTime> create(float duration);
};
class FadeTo : public ActionInterval {
 public:
  static RefPtr<FadeTo> create(float duration, uint8_t opacity);
};
// Moves a ProgressTimer's percentage.
class ProgressFromTo : public ActionInterval {
 public:
  static RefPtr<ProgressFromTo> create(float duration, float fromPercent, float toPercent);
};
// Frame animation: the target sprite shows each picture for `delayPerFrame` seconds.
class Animation : public Ref {
 public:
  static RefPtr<Animation> create(const std::vector<std::string>& fileNames, float delayPerFrame,
                                  unsigned loops = 1);
  const std::vector<std::string>& getFrames() const { return frames_; }
  float getDelayPerUnit() const { return delay_; }
  unsigned getLoops() const { return loops_; }
  void setRestoreOriginalFrame(bool restore) { restore_ = restore; }
  bool getRestoreOriginalFrame() const { return restore_; }

 private:
  std::vector<std::string> frames_;
  float delay_ = 0;
  unsigned loops_ = 1;
  bool restore_ = false;
};
class Animate : public ActionInterval {
 public:
  static RefPtr<Animate> create(Animation* animation);
};

// ---- composition ----
class Sequence : public ActionInterval {
 public:
  static RefPtr<Sequence> create(std::initializer_list<RefPtr<FiniteTimeAction>> actions);
  static RefPtr<Sequence> create(const ActionList& actions);
};
class Spawn : public ActionInterval {
 public:
  static RefPtr<Spawn> create(std::initializer_list<RefPtr<FiniteTimeAction>> actions);
  static RefPtr<Spawn> create(const ActionList& actions);
};
class Repeat : public ActionInterval {
 public:
  static RefPtr<Repeat> create(RefPtr<FiniteTimeAction> action, unsigned times);
};
class RepeatForever : public Action {
 public:
  static RefPtr<RepeatForever> create(RefPtr<ActionInterval> action);
};
// Back-out easing: overshoots slightly, then settles.
class EaseBackOut : public ActionInterval {
 public:
  static RefPtr<EaseBackOut> create(RefPtr<ActionInterval> action);
};

// ---- instant actions ----
class Show : public ActionInstant {
 public:
  static RefPtr<Show> create();
};
class Hide : public ActionInstant {
 public:
  static RefPtr<Hide> create();
};
class RemoveSelf : public ActionInstant {
 public:
  static RefPtr<RemoveSelf> create(bool cleanup = true);
};
class FlipX : public ActionInstant {
 public:
  static RefPtr<FlipX> create(bool flipped);
};
class FlipY : public ActionInstant {
 public:
  static RefPtr<FlipY> create(bool flipped);
};
class CallFunc : public ActionInstant {
 public:
  static RefPtr<CallFunc> create(std::function<void()> callback);
};

}  // namespace engine
