// The base of every action, as the scene graph runs it: what an action may change on its target,
// its time and its target. The actions themselves are in platform/engine/actions.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/engine/base/Ref.h"
#include "platform/engine/base/SmallObjectPool.h"

namespace engine {

class Node;

// What an action may change on its target. A node brings its actions up to date only when a
// property they may change is read or written, so a token's ring turning for ever costs nothing
// while the game looks at the ring's visibility.
enum ActionAffects : unsigned {
  kAffectsNothing = 0,
  kAffectsPosition = 1u << 0,
  kAffectsScale = 1u << 1,
  kAffectsRotation = 1u << 2,
  kAffectsVisibility = 1u << 3,
  kAffectsOpacity = 1u << 4,
  kAffectsPicture = 1u << 5,  // texture, flip and the content size that follows the picture
  kAffectsProgress = 1u << 6,
  kAffectsTransform = kAffectsPosition | kAffectsScale | kAffectsRotation | kAffectsPicture,
  kAffectsEverything = ~0u,
};

// How an action's time works. Every step's time is computed from the action's start (start +
// offset, start + n x duration), never summed frame by frame, so a long frame and many short
// ones reach the same state at the same time. Interpolation is cheap and may happen whenever the
// target is looked at; discrete steps (a call-back, a show or hide, a flip, removal, the end of
// the action) are "events" that the director runs at their exact time and in start order.
class Action : public Ref, public PooledObject {
 public:
  static constexpr double kNever = std::numeric_limits<double>::infinity();

  // Binds the action to its target at game time `startTime` and resets its progress.
  virtual void startWithTarget(Node* target, double startTime);
  // Brings the action to game time `now` (never earlier than the previous call): interpolates
  // and runs every discrete step that falls at or before `now`, in order.
  void advanceTo(double now) { advance(now, true); }
  // As advanceTo; with `inclusive` false the discrete steps exactly at `now` are left for a later
  // inclusive call. The director interpolates everything to a due time before it fires the
  // timers there, and runs the action steps after them.
  virtual void advance(double now, bool inclusive) = 0;
  // The next game time after `now` at which something observable happens (a step ends, a
  // call-back or show/hide runs, the action ends); +infinity when none.
  virtual double nextBoundary(double now) const;
  // The time of the earliest discrete step not run yet, not counting the action's own end.
  virtual double nextEvent() const = 0;
  // When the action ends if it starts at `start` (+infinity for endless actions).
  virtual double endTimeFrom(double start) const = 0;
  virtual bool isDone() const = 0;
  // Stops for good; a composite stops its running part too. Progress already made stays.
  virtual void stop();
  virtual RefPtr<Action> clone() const = 0;
  // The properties the action may change (see ActionAffects); anything it cannot tell is all.
  virtual unsigned affects() const { return kAffectsEverything; }

  Node* getTarget() const { return target_; }
  double getStartTime() const { return startTime_; }
  void setTag(int tag) { tag_ = tag; }
  int getTag() const { return tag_; }
  // True while an action manager runs it.
  bool isRunning() const { return managed_; }

 protected:
  Node* target_ = nullptr;
  double startTime_ = 0;
  int tag_ = -1;
  bool stopped_ = false;

 private:
  friend class ActionManager;
  uint64_t order_ = 0;
  uint32_t stamp_ = 0;
  bool managed_ = false;
};

}  // namespace engine
