// Sequences, spawns, repeats and easing: actions made of other actions.
#include <algorithm>
#include <cmath>

#include "platform/engine/actions/Action.h"
#include "platform/engine/base/Log.h"

namespace engine {
namespace {

// From a braced list or an ActionList.
template <typename List>
ActionList withoutNulls(const List& actions) {
  ActionList kept;
  kept.reserve(actions.size());
  for (const auto& a : actions) {
    if (a)
      kept.push_back(a);
  }
  return kept;
}

// Each child is copied too, because children hold running state that two composites must not
// share.
ActionList cloneAll(const ActionList& actions) {
  ActionList copies;
  copies.reserve(actions.size());
  for (const auto& a : actions)
    copies.push_back(a->cloneFinite());
  return copies;
}

// A composite driven by an easing only ever moves forward; the end is its exact end time so the
// last step lands on its final value.
double easedTime(const FiniteTimeAction& action, double start, float t) {
  // Start plus duration may differ from the true end in the last bits, which could leave the final
  // step unfinished.
  if (t >= 1)
    return action.endTimeFrom(start);
  return start + action.getDurationExact() * std::max(0.0f, t);
}

}  // namespace

// ---- Sequence ----

RefPtr<Sequence> Sequence::create(std::initializer_list<RefPtr<FiniteTimeAction>> actions) {
  RefPtr<Sequence> s(new Sequence());
  s->steps_ = withoutNulls(actions);
  s->build();
  return s;
}

RefPtr<Sequence> Sequence::create(const ActionList& actions) {
  RefPtr<Sequence> s(new Sequence());
  s->steps_ = withoutNulls(actions);
  s->build();
  return s;
}

// Precomputes each step's start offset and the nearest step, from it onwards, that has events.
// Steps of 1 s, 0 s (with events) and 2 s give offsets 0, 1, 1, a duration of 3 and nextWithEvents
// 1, 1, 3, where 3 means none.
void Sequence::build() {
  size_t n = steps_.size();
  // The extra last entry means "no more events", so plan_[n] can be read after the last step and
  // plan_[0] in an empty sequence.
  plan_.assign(n + 1, Planned{0, n});
  double at = 0;
  for (size_t i = 0; i < n; ++i) {
    plan_[i].offset = at;
    at += steps_[i]->getDurationExact();
  }
  duration_ = at;
  // Runs backwards because each entry falls back on the one after it.
  for (size_t i = n; i-- > 0;) {
    plan_[i].nextWithEvents = steps_[i]->hasEvents() ? i : plan_[i + 1].nextWithEvents;
  }
}

void Sequence::startWithTarget(Node* target, double startTime) {
  ActionInterval::startWithTarget(target, startTime);
  current_ = 0;
  currentStarted_ = false;
}

// Runs as many steps as `now` allows in one call. An empty sequence is done at its first advance.
void Sequence::advance(double now, bool inclusive) {
  if (done_ || stopped_)
    return;
  while (current_ < steps_.size()) {
    FiniteTimeAction* step = steps_[current_].get();
    if (!currentStarted_) {
      // A step starts at its planned time, not at `now`, so a late frame loses nothing: with steps
      // of 1 s and 2 s started at 10 and looked at at 11.5, the second starts at 11.
      double start = startTime_ + plan_[current_].offset;
      if (now < start)
        return;
      step->startWithTarget(target_, start);
      currentStarted_ = true;
    }
    step->advance(now, inclusive);
    // A call-back inside the step may have stopped this sequence; going on would start further
    // steps.
    if (stopped_)
      return;
    if (!step->isDone())
      return;
    ++current_;
    currentStarted_ = false;
  }
  done_ = true;
}

double Sequence::eventOfStepFrom(size_t first) const {
  size_t j = plan_[first].nextWithEvents;
  if (j >= steps_.size())
    return kNever;
  return steps_[j]->firstEventFrom(startTime_ + plan_[j].offset);
}

double Sequence::nextEvent() const {
  if (done_ || stopped_ || current_ >= steps_.size())
    return kNever;
  if (!currentStarted_)
    return eventOfStepFrom(current_);
  double next = steps_[current_]->nextEvent();
  // When the running step has no events left, the search goes on from the step after it, skipping
  // those without events.
  return next != kNever ? next : eventOfStepFrom(current_ + 1);
}

// Answers for a start that has not happened, so parents can ask about a later step or round; it
// uses only the plan, not the running state.
double Sequence::firstEventFrom(double start) const {
  size_t j = plan_[0].nextWithEvents;
  if (j >= steps_.size())
    return kNever;
  return steps_[j]->firstEventFrom(start + plan_[j].offset);
}

double Sequence::endTimeFrom(double start) const {
  if (steps_.empty())
    return start;
  // Adds the last step's offset just as advance() does, then asks that step, so the result matches
  // the moment at which it really ends.
  return steps_.back()->endTimeFrom(start + plan_[steps_.size() - 1].offset);
}

void Sequence::update(float t) {
  // Turns a parent's progress into a time on this sequence's own clock; only the end is inclusive.
  advance(easedTime(*this, startTime_, t), t >= 1);
}

void Sequence::stop() {
  // Earlier steps have finished and later ones have not started, so just the current one needs
  // stopping.
  if (current_ < steps_.size() && currentStarted_)
    steps_[current_]->stop();
  ActionInterval::stop();
}

RefPtr<Action> Sequence::clone() const {
  return Sequence::create(cloneAll(steps_));
}

// ---- Spawn ----

RefPtr<Spawn> Spawn::create(std::initializer_list<RefPtr<FiniteTimeAction>> actions) {
  RefPtr<Spawn> s(new Spawn());
  s->parts_ = withoutNulls(actions);
  s->build();
  return s;
}

RefPtr<Spawn> Spawn::create(const ActionList& actions) {
  RefPtr<Spawn> s(new Spawn());
  s->parts_ = withoutNulls(actions);
  s->build();
  return s;
}

void Spawn::build() {
  duration_ = 0;
  // Parts run side by side, so the longest sets the duration: 1 s and 3 s give 3, not 4.
  for (const auto& p : parts_)
    duration_ = std::max(duration_, p->getDurationExact());
}

double Spawn::firstEventFrom(double start) const {
  double first = kNever;
  for (const auto& p : parts_)
    first = std::min(first, p->firstEventFrom(start));
  return first;
}

void Spawn::startWithTarget(Node* target, double startTime) {
  ActionInterval::startWithTarget(target, startTime);
  for (auto& p : parts_)
    p->startWithTarget(target, startTime);
}

void Spawn::advance(double now, bool inclusive) {
  if (done_ || stopped_)
    return;
  // Stays true when there are no parts, so an empty spawn is done at once.
  bool all = true;
  for (auto& p : parts_) {
    p->advance(now, inclusive);
    // One part's call-back may stop the whole spawn; the remaining parts must then not move.
    if (stopped_)
      return;
    all = all && p->isDone();
  }
  if (all)
    done_ = true;
}

double Spawn::nextEvent() const {
  if (done_ || stopped_)
    return kNever;
  double next = kNever;
  for (const auto& p : parts_) {
    // Finished parts are left out, so they cannot supply a time that is already past.
    if (!p->isDone())
      next = std::min(next, p->nextEvent());
  }
  return next;
}

double Spawn::endTimeFrom(double start) const {
  double end = start;
  // The latest exact end among the parts counts; without parts the end is the start itself.
  for (const auto& p : parts_)
    end = std::max(end, p->endTimeFrom(start));
  return end;
}

void Spawn::update(float t) {
  advance(easedTime(*this, startTime_, t), t >= 1);
}

void Spawn::stop() {
  for (auto& p : parts_)
    p->stop();
  ActionInterval::stop();
}

RefPtr<Action> Spawn::clone() const {
  return Spawn::create(cloneAll(parts_));
}

// ---- Repeat ----

RefPtr<Repeat> Repeat::create(RefPtr<FiniteTimeAction> action, unsigned times) {
  if (!action)
    return nullptr;
  RefPtr<Repeat> r(new Repeat());
  r->inner_ = std::move(action);
  r->times_ = times;
  // Zero times gives a zero duration, and the first advance marks the action done without starting
  // the inner one.
  r->duration_ = r->inner_->getDurationExact() * times;
  return r;
}

void Repeat::startWithTarget(Node* target, double startTime) {
  ActionInterval::startWithTarget(target, startTime);
  timesDone_ = 0;
  innerStarted_ = false;
}

void Repeat::advance(double now, bool inclusive) {
  if (done_ || stopped_)
    return;
  double d = inner_->getDurationExact();
  while (timesDone_ < times_) {
    if (!innerStarted_) {
      // Multiplying from the start keeps rounding errors from adding up over the rounds: a 2 s
      // action started at 5 begins its rounds at 5, 7 and 9.
      double start = startTime_ + d * timesDone_;
      if (now < start)
        return;
      inner_->startWithTarget(target_, start);
      innerStarted_ = true;
    }
    inner_->advance(now, inclusive);
    if (stopped_)
      return;
    if (!inner_->isDone())
      return;
    ++timesDone_;
    // The same inner object is used for each round and is started afresh by the next pass.
    innerStarted_ = false;
  }
  done_ = true;
}

double Repeat::nextEvent() const {
  if (done_ || stopped_ || timesDone_ >= times_)
    return kNever;
  double d = inner_->getDurationExact();
  if (!innerStarted_)
    return inner_->firstEventFrom(startTime_ + d * timesDone_);
  double next = inner_->nextEvent();
  // A later round is asked only if there is one; the last round has no successor to supply an
  // event.
  if (next == kNever && timesDone_ + 1 < times_) {
    next = inner_->firstEventFrom(startTime_ + d * (timesDone_ + 1));
  }
  return next;
}

double Repeat::firstEventFrom(double start) const {
  return times_ == 0 ? kNever : inner_->firstEventFrom(start);
}

double Repeat::endTimeFrom(double start) const {
  // Also keeps the unsigned times_ - 1 below from wrapping. With a 2 s action, 3 times from 5, the
  // last round starts at 9 and ends at 11.
  if (times_ == 0)
    return start;
  return inner_->endTimeFrom(start + inner_->getDurationExact() * (times_ - 1));
}

void Repeat::update(float t) {
  advance(easedTime(*this, startTime_, t), t >= 1);
}

void Repeat::stop() {
  if (innerStarted_)
    inner_->stop();
  ActionInterval::stop();
}

RefPtr<Action> Repeat::clone() const {
  return Repeat::create(inner_->cloneFinite(), times_);
}

// ---- RepeatForever ----

RefPtr<RepeatForever> RepeatForever::create(RefPtr<ActionInterval> action) {
  if (!action)
    return nullptr;
  if (action->getDurationExact() <= 0) {
    // The object is still created, but advance() returns early and nextEvent() reports nothing.
    log("RepeatForever: an action of no duration cannot loop; it will not run");
  }
  RefPtr<RepeatForever> r(new RepeatForever());
  r->inner_ = std::move(action);
  return r;
}

void RepeatForever::startWithTarget(Node* target, double startTime) {
  // Calls Action directly, not ActionInterval, as an endless loop has no duration to set up.
  Action::startWithTarget(target, startTime);
  loops_ = 0;
  innerStarted_ = false;
}

void RepeatForever::advance(double now, bool inclusive) {
  if (stopped_)
    return;
  double d = inner_->getDurationExact();
  // With no duration each start would equal the first, and the loop below could never get past
  // `now`.
  if (d <= 0)
    return;
  for (;;) {
    if (!innerStarted_) {
      double start = startTime_ + d * static_cast<double>(loops_);
      if (now < start)
        return;
      // A node looked at after a long while (a turning ring when it is taken off the board)
      // catches up the loops of pure motion in one go; the last whole loop and the current one
      // run as usual, so every boundary is met exactly as before.
      if (loops_ > 0) {
        // With d = 2, start = 2 and now = 9.5, ahead is floor(3.75) = 3, so two loops are skipped.
        // The next pass starts at 6, finds ahead = 1 and runs that loop whole, then the one from 8
        // in part. If repeatWhole refuses, the loops run one by one.
        double ahead = std::floor((now - start) / d);
        if (ahead >= 2 && inner_->repeatWhole(static_cast<uint64_t>(ahead) - 1)) {
          loops_ += static_cast<uint64_t>(ahead) - 1;
          continue;
        }
      }
      inner_->startWithTarget(target_, start);
      innerStarted_ = true;
    }
    inner_->advance(now, inclusive);
    if (stopped_)
      return;
    if (!inner_->isDone())
      return;
    // Nothing here sets done_: the action runs until it is stopped.
    ++loops_;
    innerStarted_ = false;
  }
}

double RepeatForever::nextEvent() const {
  if (stopped_)
    return kNever;
  double d = inner_->getDurationExact();
  if (d <= 0)
    return kNever;
  if (!innerStarted_)
    return inner_->firstEventFrom(startTime_ + d * static_cast<double>(loops_));
  double next = inner_->nextEvent();
  // There is always another loop, so unlike in Repeat no count is checked.
  if (next == kNever)
    next = inner_->firstEventFrom(startTime_ + d * static_cast<double>(loops_ + 1));
  return next;
}

void RepeatForever::stop() {
  if (innerStarted_)
    inner_->stop();
  Action::stop();
}

RefPtr<Action> RepeatForever::clone() const {
  return RepeatForever::create(inner_->cloneInterval());
}

// ---- EaseBackOut ----

RefPtr<EaseBackOut> EaseBackOut::create(RefPtr<ActionInterval> action) {
  if (!action)
    return nullptr;
  RefPtr<EaseBackOut> e(new EaseBackOut());
  e->inner_ = std::move(action);
  e->duration_ = e->inner_->getDurationExact();
  // An inner action with events runs on its own clock without the easing curve, so its steps keep
  // their exact times.
  e->passThrough_ = e->inner_->hasEvents();
  return e;
}

// Maps 0 to 0 and 1 to 1 but goes past the goal on the way: t = 0.5 gives 0.25 * 0.35079 + 1,
// about 1.088, before settling back.
float EaseBackOut::ease(float t) {
  constexpr float kOvershoot = 1.70158f;
  t -= 1;
  return t * t * ((kOvershoot + 1) * t + kOvershoot) + 1;
}

void EaseBackOut::startWithTarget(Node* target, double startTime) {
  ActionInterval::startWithTarget(target, startTime);
  inner_->startWithTarget(target, startTime);
}

void EaseBackOut::advance(double now, bool inclusive) {
  if (!passThrough_) {
    ActionInterval::advance(now, inclusive);
    return;
  }
  if (done_ || stopped_)
    return;
  inner_->advance(now, inclusive);
  if (stopped_)
    return;
  // In this mode the inner action decides when the end is reached, not this one's duration.
  done_ = inner_->isDone();
}

double EaseBackOut::nextEvent() const {
  // An eased inner action has no events by definition of passThrough_, so there is nothing to
  // report.
  if (!passThrough_ || done_ || stopped_)
    return kNever;
  return inner_->nextEvent();
}

void EaseBackOut::update(float t) {
  // The end is passed as exactly 1, so rounding in the curve cannot leave the target slightly off.
  inner_->update(t >= 1 ? 1.0f : ease(t));
}

void EaseBackOut::stop() {
  inner_->stop();
  ActionInterval::stop();
}

RefPtr<Action> EaseBackOut::clone() const {
  return EaseBackOut::create(inner_->cloneInterval());
}

// ---- what composites change: everything their parts change ----

unsigned Sequence::affects() const {
  // Flags are joined through nested composites; ActionManager merges the result into the target's
  // mask.
  unsigned what = kAffectsNothing;
  for (const auto& step : steps_)
    what |= step->affects();
  return what;
}

unsigned Spawn::affects() const {
  unsigned what = kAffectsNothing;
  for (const auto& part : parts_)
    what |= part->affects();
  return what;
}

unsigned Repeat::affects() const {
  return inner_->affects();
}

unsigned RepeatForever::affects() const {
  return inner_->affects();
}

unsigned EaseBackOut::affects() const {
  return inner_->affects();
}

}  // namespace engine
