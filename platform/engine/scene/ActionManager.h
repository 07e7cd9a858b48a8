// Keeps the running actions of every node, in the order they were started.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/engine/scene/Action.h"

namespace engine {

// Motion is interpolated lazily, when a node is looked at; only the discrete steps of actions
// sit in a queue ordered by (time, start order), so a split of a long frame costs a queue
// look-up, not a walk over every running action, and a node nobody looks at costs nothing.
class ActionManager {
 public:
  ActionManager() = default;
  ActionManager(const ActionManager&) = delete;
  ActionManager& operator=(const ActionManager&) = delete;
  ~ActionManager();

  // Returns the action that runs: `action` itself, or a copy when it already runs elsewhere.
  Action* addAction(Action* action, Node* target, double now);
  void removeAllActionsFromTarget(Node* target);
  void removeAction(Action* action);
  void removeActionByTag(int tag, Node* target);
  Action* getActionByTag(int tag, Node* target) const;
  int getNumberOfRunningActionsInTarget(Node* target) const;
  void removeAll();

  // Driven by the director.
  // The earliest time at which a running action has a discrete step or ends (+infinity: none).
  double nextBoundary(double now) const;
  // Runs every discrete step due at or before `now`, in (time, start order). Steps that the
  // call-backs start for `now` run in the same call.
  void advanceTo(double now);
  // Interpolates every running action to `now` without running discrete steps at `now`.
  void syncAll(double now);
  // The same for one node; a no-op when it is already there.
  void syncTarget(Node* target, double now);
  size_t runningCount() const { return running_; }

 private:
  struct Due {
    double time;
    uint64_t order;
    RefPtr<Action> action;
    uint32_t stamp;
  };
  // Heap order (a function object, so the heap operations inline it).
  struct Later {
    bool operator()(const Due& a, const Due& b) const {
      return a.time != b.time ? a.time > b.time : a.order > b.order;
    }
  };
  void push(Action* action, double time);
  void dropStale() const;
  void finish(Action* action);
  void forget(Node* target);

  mutable std::vector<Due> queue_;  // a min-heap by (time, order)
  std::vector<RefPtr<Node>> activeNodes_;
  uint64_t nextOrder_ = 0;
  size_t running_ = 0;
  mutable size_t stale_ = 0;
};

}  // namespace engine
