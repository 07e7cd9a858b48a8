/*
 * Runs actions from a heap of due times and interpolates the motion between them on request.
 * Adding an action binds it, brings it to the current time and queues its next boundary; advanceTo
 * pops each due entry, runs the step and queues the following one. Removing an action leaves its
 * entry in the heap but changes the action's stamp, so the mismatch marks the entry as stale. The
 * syncingActions_ flag on a node stops syncTarget from nesting while an action works on it.
 */
#include "platform/engine/scene/ActionManager.h"

#include <algorithm>

#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/scene/Node.h"

namespace engine {
namespace {

double gameTime() {
  return Director::getInstance()->getTime();
}

}  // namespace

ActionManager::~ActionManager() {
  removeAll();
}

Action* ActionManager::addAction(Action* action, Node* target, double now) {
  if (!action || !target)
    return nullptr;
  RefPtr<Action> run(action);
  if (action->managed_)
    run = action->clone();
  RefPtr<Node> keep(target);
  syncTarget(target, now);
  run->order_ = ++nextOrder_;
  run->managed_ = true;
  ++run->stamp_;
  if (target->actions_.empty()) {
    target->activeIndex_ = activeNodes_.size();
    activeNodes_.emplace_back(target);
    target->actionsSyncedTo_ = now;
  }
  target->actions_.push_back(run);
  target->actionAffects_ |= run->affects();
  ++running_;
  // The old value is put back rather than false, since a call-back may add an action while
  // advanceTo is still working on this node.
  bool wasSyncing = target->syncingActions_;
  target->syncingActions_ = true;
  run->startWithTarget(target, now);
  // Not inclusive: a step due exactly at `now` is queued and left to advanceTo.
  run->advance(now, false);
  target->syncingActions_ = wasSyncing;
  push(run.get(), run->nextBoundary(now));
  return run.get();
}

void ActionManager::push(Action* action, double time) {
  if (time == Action::kNever)
    return;
  // With 65 stale entries a heap of 129 is swept and one of 130 is not. stale_ is an estimate,
  // because removing an action that had no entry counts too; the stamps decide what is erased.
  // Erasing breaks the heap order, hence the rebuild.
  if (stale_ > 64 && stale_ * 2 > queue_.size()) {
    std::erase_if(queue_,
                  [](const Due& d) { return d.stamp != d.action->stamp_ || !d.action->managed_; });
    std::make_heap(queue_.begin(), queue_.end(), Later());
    stale_ = 0;
  }
  queue_.push_back(Due{time, action->order_, RefPtr<Action>(action), action->stamp_});
  std::push_heap(queue_.begin(), queue_.end(), Later());
}

// Clears only the front, which is all its callers read; stale entries deeper down stay until they
// surface or are swept.
void ActionManager::dropStale() const {
  while (!queue_.empty()) {
    const Due& top = queue_.front();
    if (top.stamp == top.action->stamp_ && top.action->managed_)
      return;
    std::pop_heap(queue_.begin(), queue_.end(), Later());
    queue_.pop_back();
    if (stale_ > 0)
      --stale_;
  }
}

// The time may equal the current one, when a step was queued for the moment its action was added;
// Director::tick then runs it without moving time on.
double ActionManager::nextBoundary(double) const {
  dropStale();
  return queue_.empty() ? Action::kNever : queue_.front().time;
}

void ActionManager::advanceTo(double now) {
  for (;;) {
    dropStale();
    if (queue_.empty() || queue_.front().time > now)
      return;
    // The entry leaves the heap before the step runs, because call-backs may push entries or sweep
    // it. `due` keeps the action alive meanwhile.
    std::pop_heap(queue_.begin(), queue_.end(), Later());
    Due due = std::move(queue_.back());
    queue_.pop_back();
    Action* action = due.action.get();
    RefPtr<Node> target(action->target_);
    // The target's other actions are brought to this moment first, so the step sees the node
    // as it is now; this one gets there by its own inclusive advance.
    if (target->actionsSyncedTo_ != now && !target->syncingActions_) {
      target->syncingActions_ = true;
      auto& list = target->actions_;
      for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() != action)
          list[i]->advance(now, false);
      }
      target->actionsSyncedTo_ = now;
      target->syncingActions_ = false;
    }
    bool wasSyncing = target->syncingActions_;
    target->syncingActions_ = true;
    action->advance(now, true);
    target->syncingActions_ = wasSyncing;
    // Its own call-backs may have stopped or restarted it.
    if (due.stamp != action->stamp_ || !action->managed_)
      continue;
    if (action->isDone()) {
      finish(action);
      continue;
    }
    double next = action->nextBoundary(now);
    // Queued again, such an entry would be popped at once and this loop would not end.
    if (next <= now) {
      log("ActionManager: an action stopped advancing at %.6f s and was ended", now);
      finish(action);
      continue;
    }
    push(action, next);
  }
}

void ActionManager::finish(Action* action) {
  RefPtr<Action> keep(action);
  RefPtr<Node> target(action->target_);
  action->managed_ = false;
  ++action->stamp_;
  auto& list = target->actions_;
  auto it = std::find_if(list.begin(), list.end(),
                         [action](const RefPtr<Action>& a) { return a.get() == action; });
  if (it != list.end()) {
    list.erase(it);
    --running_;
    // Bits may be shared, so the mask is rebuilt: when one of two moves ends, kAffectsPosition has
    // to stay.
    target->actionAffects_ = kAffectsNothing;
    for (const auto& other : list)
      target->actionAffects_ |= other->affects();
  }
  action->stop();
  if (list.empty())
    forget(target.get());
}

// Fills the gap with the last node, so removal takes constant time: dropping A from A, B, C gives
// C, B, and C's activeIndex_ becomes 0. The order of activeNodes_ therefore means nothing.
void ActionManager::forget(Node* target) {
  size_t i = target->activeIndex_;
  if (i >= activeNodes_.size() || activeNodes_[i].get() != target)
    return;
  RefPtr<Node> keep = std::move(activeNodes_[i]);
  if (i + 1 != activeNodes_.size()) {
    activeNodes_[i] = std::move(activeNodes_.back());
    activeNodes_[i]->activeIndex_ = i;
  }
  activeNodes_.pop_back();
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
  if (!target || target->actions_.empty())
    return;
  RefPtr<Node> keep(target);
  // Motion is lazy, so without this the node would keep the state of its last sync instead of the
  // present one.
  syncTarget(target, gameTime());
  std::vector<RefPtr<Action>> stopped;
  stopped.swap(target->actions_);
  target->actionAffects_ = kAffectsNothing;
  running_ -= stopped.size();
  stale_ += stopped.size();
  forget(target);
  for (auto& action : stopped) {
    action->managed_ = false;
    ++action->stamp_;
    action->stop();
  }
}

void ActionManager::removeAction(Action* action) {
  if (!action || !action->managed_)
    return;
  RefPtr<Action> keep(action);
  RefPtr<Node> target(action->target_);
  syncTarget(target.get(), gameTime());
  // Counted here and not in finish, because advanceTo has already popped the entry when it calls
  // finish.
  ++stale_;
  finish(action);
}

void ActionManager::removeActionByTag(int tag, Node* target) {
  if (!target)
    return;
  if (Action* action = getActionByTag(tag, target))
    removeAction(action);
}

Action* ActionManager::getActionByTag(int tag, Node* target) const {
  return target ? target->getActionByTag(tag) : nullptr;
}

int ActionManager::getNumberOfRunningActionsInTarget(Node* target) const {
  return target ? target->getNumberOfRunningActions() : 0;
}

// Unlike the other removals this does not sync first, so nodes keep the state they were last
// brought to. Lists and queue are emptied before the first stop() runs.
void ActionManager::removeAll() {
  std::vector<RefPtr<Node>> nodes;
  nodes.swap(activeNodes_);
  std::vector<RefPtr<Action>> stopped;
  for (auto& node : nodes) {
    for (auto& action : node->actions_)
      stopped.push_back(std::move(action));
    node->actions_.clear();
    node->actionAffects_ = kAffectsNothing;
  }
  queue_.clear();
  stale_ = 0;
  running_ = 0;
  for (auto& action : stopped) {
    action->managed_ = false;
    ++action->stamp_;
    action->stop();
  }
}

void ActionManager::syncTarget(Node* target, double now) {
  if (target->syncingActions_ || target->actionsSyncedTo_ == now)
    return;
  target->syncingActions_ = true;
  auto& list = target->actions_;
  // By index, with the size read again each time, as the list may grow and move in memory during
  // an advance.
  for (size_t i = 0; i < list.size(); ++i)
    list[i]->advance(now, false);
  target->actionsSyncedTo_ = now;
  target->syncingActions_ = false;
}

void ActionManager::syncAll(double now) {
  for (size_t i = 0; i < activeNodes_.size(); ++i)
    syncTarget(activeNodes_[i].get(), now);
}

}  // namespace engine
