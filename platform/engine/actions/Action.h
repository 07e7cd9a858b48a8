// Actions change a node over game time. Time-based actions report the times of their discrete
// boundaries so that the director can split a long frame at them.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "platform/engine/base/Geometry.h"
#include "platform/engine/base/Ref.h"
#include "platform/engine/base/SmallObjectPool.h"
#include "platform/engine/scene/Action.h"
#include "platform/engine/services/Texture2D.h"

namespace engine {

class Node;
class Sprite;

// An action with a known duration (instant actions have 0).
class FiniteTimeAction : public Action {
 public:
  float getDuration() const { return static_cast<float>(duration_); }
  double getDurationExact() const { return duration_; }
  RefPtr<Action> clone() const override = 0;
  RefPtr<FiniteTimeAction> cloneFinite() const;
  double endTimeFrom(double start) const override { return start + duration_; }
  // When the first discrete step would happen if the action started at `start` (+infinity when
  // it has none). Computed exactly as the started action computes it, so a parent can tell when
  // a child that has not started yet will need the director's attention.
  virtual double firstEventFrom(double) const { return kNever; }
  bool hasEvents() const { return firstEventFrom(0) != kNever; }

 protected:
  double duration_ = 0;
};

using ActionList = std::vector<RefPtr<FiniteTimeAction>>;

// Interpolating actions: update(t) with t from 0 to 1 over the duration.
class ActionInterval : public FiniteTimeAction {
 public:
  void startWithTarget(Node* target, double startTime) override;
  void advance(double now, bool inclusive) override;
  double nextEvent() const override { return kNever; }
  bool isDone() const override { return done_; }
  RefPtr<ActionInterval> cloneInterval() const;

  // Progress 0..1 applied to the target.
  virtual void update(float t) = 0;
  // For a loop catching up: applies `times` further complete runs to the target, which stands
  // where the previous complete run left it, exactly as running them one by one would. False
  // when the action cannot (the caller then runs them one by one).
  virtual bool repeatWhole(uint64_t) { return false; }

 protected:
  // Progress at `now` for a leaf action.
  float progressAt(double now) const;
  bool done_ = false;
};

// Instant actions run once at their start.
class ActionInstant : public FiniteTimeAction {
 public:
  void startWithTarget(Node* target, double startTime) override;
  void advance(double now, bool inclusive) override;
  double nextEvent() const override { return done_ ? kNever : startTime_; }
  double firstEventFrom(double start) const override { return start; }
  bool isDone() const override { return done_; }
  virtual void execute() = 0;

 protected:
  bool done_ = false;
};

// ---- interval actions ----
class MoveTo : public ActionInterval {
 public:
  static RefPtr<MoveTo> create(float duration, Vec2 position);
  void startWithTarget(Node* target, double startTime) override;
  void update(float t) override;
  RefPtr<Action> clone() const override;
  unsigned affects() const override { return kAffectsPosition; }

 private:
  Vec2 end_, start_;
};
class MoveBy : public ActionInterval {
 public:
  static RefPtr<MoveBy> create(float duration, Vec2 delta);
  void startWithTarget(Node* target, double startTime) override;
  void update(float t) override;
  RefPtr<Action> clone() const override;
  unsigned affects() const override { return kAffectsPosition; }
  bool repeatWhole(uint64_t times) override;

 private:
  Vec2 delta_, start_;
};
class ScaleTo : public ActionInterval {
 public:
  static RefPtr<ScaleTo> create(float duration, float scale);
  static RefPtr<ScaleTo> create(float duration, float scaleX, float scaleY);
  void startWithTarget(Node* target, double startTime) override;
  void update(float t) override;
  RefPtr<Action> clone() const override;
  unsigned affects() const override { return kAffectsScale; }

 protected:
  float endX_ = 1, endY_ = 1;
  float startX_ = 1, startY_ = 1;
};
class ScaleBy : public ActionInterval {
 public:
  static RefPtr<ScaleBy> create(float duration, float scale);
  static RefPtr<ScaleBy> create(float duration, float scaleX, float scaleY);
  void startWithTarget(Node* target, double startTime) override;
  void update(float t) override;
  RefPtr<Action> clone() const override;
  unsigned affects() const override { return kAffectsScale; }
  bool repeatWhole(uint64_t times) override;

 private:
  float byX_ = 1, byY_ = 1;
  float startX_ = 1, startY_ = 1;
};
// Turns the short way round to an absolute angle.
class RotateTo : public ActionInterval {
 public:
  static RefPtr<RotateTo> create(float duration, float degrees);
  void startWithTarget(Node* target, double startTime) override;
  void update(float t) override;
  RefPtr<Action> clone() const override;
  unsigned affects() const override { return kAffectsRotation; }

 private:
  float end_ = 0, start_ = 0, diff_ = 0;
};
class RotateBy : public ActionInterval {
 public:
  static RefPtr<RotateBy> create(float duration, float degrees);
  void startWithTarget(Node* target, double startTime) override;
  void update(float t) override;
  RefPtr<Action> clone() const override;
  unsigned affects() const override { return kAffectsRotation; }
  bool repeatWhole(uint64_t times) override;

 private:
  float by_ = 0, start_ = 0;
};
// Toggles visibility `blinks` times over the duration; restores the original visibility at the end.
// Each blink is hidden for its first half and shown for its second; every toggle is a step the
// director splits a frame at, since visibility decides who gets touches.
class Blink : public ActionInterval {
 public:
  static RefPtr<Blink> create(float duration, int blinks);
  void startWithTarget(Node* target, double startTime) override;
  void advance(double now, bool inclusive) override;
  double nextEvent() const override;
  double firstEventFrom(double start) const override { return start; }
  void update(float t) override;
  void stop() override;
  RefPtr<Action> clone() const override;
  unsigned affects() const override { return kAffectsVisibility; }

 private:
  double eventTime(int index) const;
  void apply(int index);
  int blinks_ = 1;
  int applied_ = 0;
  bool originalVisible_ = true;
};
class DelayTime : public ActionInterval {
 public:
  static RefPtr<DelayTime> create(float duration);
  void update(float) override {}
  RefPtr<Action> clone() const override;
  unsigned affects() const override { return kAffectsNothing; }
  bool repeatWhole(uint64_t) override { return true; }
};
class FadeTo : public ActionInterval {
 public:
  static RefPtr<FadeTo> create(float duration, uint8_t opacity);
  void startWithTarget(Node* target, double startTime) override;
  void update(float t) override;
  RefPtr<Action> clone() const override;
  unsigned affects() const override { return kAffectsOpacity; }

 private:
  uint8_t end_ = 255, start_ = 255;
};
// Moves a ProgressTimer's percentage.
class ProgressFromTo : public ActionInterval {
 public:
  static RefPtr<ProgressFromTo> create(float duration, float fromPercent, float toPercent);
  void update(float t) override;
  RefPtr<Action> clone() const override;
  unsigned affects() const override { return kAffectsProgress; }

 private:
  float from_ = 0, to_ = 100;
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
  double getDuration() const {
    return static_cast<double>(delay_) * static_cast<double>(frames_.size()) * loops_;
  }

 private:
  std::vector<std::string> frames_;
  float delay_ = 0;
  unsigned loops_ = 1;
  bool restore_ = false;
};
// Picture changes are not events: the picture at any moment follows from the time alone.
class Animate : public ActionInterval {
 public:
  static RefPtr<Animate> create(Animation* animation);
  Animation* getAnimation() const { return animation_.get(); }
  void startWithTarget(Node* target, double startTime) override;
  void update(float t) override;
  RefPtr<Action> clone() const override;
  unsigned affects() const override { return kAffectsPicture; }

 private:
  RefPtr<Animation> animation_;
  Sprite* sprite_ = nullptr;
  std::string originalFile_;
  RefPtr<Texture2D> originalTexture_;
  long shown_ = -1;
};

// ---- composition ----
class Sequence : public ActionInterval {
 public:
  static RefPtr<Sequence> create(std::initializer_list<RefPtr<FiniteTimeAction>> actions);
  static RefPtr<Sequence> create(const ActionList& actions);
  void startWithTarget(Node* target, double startTime) override;
  void advance(double now, bool inclusive) override;
  double nextEvent() const override;
  double firstEventFrom(double start) const override;
  double endTimeFrom(double start) const override;
  // Driven by an easing: follows the eased time forward only.
  void update(float t) override;
  void stop() override;
  RefPtr<Action> clone() const override;
  unsigned affects() const override;

 private:
  void build();
  double eventOfStepFrom(size_t first) const;
  ActionList steps_;
  struct Planned {
    double offset;          // start of step i from the sequence's start
    size_t nextWithEvents;  // the first step at or after i with discrete steps (n: none)
  };
  // One entry per step plus a last one. Steps run one after another, so the first step with
  // discrete steps holds the earliest of all their events.
  std::vector<Planned> plan_;
  size_t current_ = 0;
  bool currentStarted_ = false;
};
class Spawn : public ActionInterval {
 public:
  static RefPtr<Spawn> create(std::initializer_list<RefPtr<FiniteTimeAction>> actions);
  static RefPtr<Spawn> create(const ActionList& actions);
  void startWithTarget(Node* target, double startTime) override;
  void advance(double now, bool inclusive) override;
  double nextEvent() const override;
  double firstEventFrom(double start) const override;
  double endTimeFrom(double start) const override;
  void update(float t) override;
  void stop() override;
  RefPtr<Action> clone() const override;
  unsigned affects() const override;

 private:
  void build();
  ActionList parts_;
};
class Repeat : public ActionInterval {
 public:
  static RefPtr<Repeat> create(RefPtr<FiniteTimeAction> action, unsigned times);
  void startWithTarget(Node* target, double startTime) override;
  void advance(double now, bool inclusive) override;
  double nextEvent() const override;
  double firstEventFrom(double start) const override;
  double endTimeFrom(double start) const override;
  void update(float t) override;
  void stop() override;
  RefPtr<Action> clone() const override;
  unsigned affects() const override;

 private:
  RefPtr<FiniteTimeAction> inner_;
  unsigned times_ = 1;
  unsigned timesDone_ = 0;
  bool innerStarted_ = false;
};
// Loops without end. The end of a loop is no event by itself: a loop of pure motion lets the
// director run long frames without splitting them.
class RepeatForever : public Action {
 public:
  static RefPtr<RepeatForever> create(RefPtr<ActionInterval> action);
  void startWithTarget(Node* target, double startTime) override;
  void advance(double now, bool inclusive) override;
  double nextEvent() const override;
  double endTimeFrom(double) const override { return kNever; }
  bool isDone() const override { return false; }
  void stop() override;
  RefPtr<Action> clone() const override;
  unsigned affects() const override;

 private:
  RefPtr<ActionInterval> inner_;
  uint64_t loops_ = 0;
  bool innerStarted_ = false;
};
// Back-out easing: overshoots slightly, then settles.
class EaseBackOut : public ActionInterval {
 public:
  static RefPtr<EaseBackOut> create(RefPtr<ActionInterval> action);
  void startWithTarget(Node* target, double startTime) override;
  void advance(double now, bool inclusive) override;
  double nextEvent() const override;
  double firstEventFrom(double start) const override {
    return passThrough_ ? inner_->firstEventFrom(start) : kNever;
  }
  double endTimeFrom(double start) const override { return inner_->endTimeFrom(start); }
  void update(float t) override;
  void stop() override;
  RefPtr<Action> clone() const override;
  unsigned affects() const override;
  static float ease(float t);

 private:
  RefPtr<ActionInterval> inner_;
  // An inner action with discrete steps is run as it is: easing its clock would move the steps.
  bool passThrough_ = false;
};

// ---- instant actions ----
class Show : public ActionInstant {
 public:
  static RefPtr<Show> create();
  void execute() override;
  RefPtr<Action> clone() const override;
  unsigned affects() const override { return kAffectsVisibility; }
};
class Hide : public ActionInstant {
 public:
  static RefPtr<Hide> create();
  void execute() override;
  RefPtr<Action> clone() const override;
  unsigned affects() const override { return kAffectsVisibility; }
};
class RemoveSelf : public ActionInstant {
 public:
  static RefPtr<RemoveSelf> create(bool cleanup = true);
  void execute() override;
  RefPtr<Action> clone() const override;

 private:
  bool cleanup_ = true;
};
class FlipX : public ActionInstant {
 public:
  static RefPtr<FlipX> create(bool flipped);
  void execute() override;
  RefPtr<Action> clone() const override;
  unsigned affects() const override { return kAffectsPicture; }

 private:
  bool flipped_ = false;
};
class FlipY : public ActionInstant {
 public:
  static RefPtr<FlipY> create(bool flipped);
  void execute() override;
  RefPtr<Action> clone() const override;
  unsigned affects() const override { return kAffectsPicture; }

 private:
  bool flipped_ = false;
};
class CallFunc : public ActionInstant {
 public:
  static RefPtr<CallFunc> create(std::function<void()> callback);
  void execute() override;
  RefPtr<Action> clone() const override;

 private:
  std::function<void()> callback_;
};

}  // namespace engine
