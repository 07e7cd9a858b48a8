/*
 * Runs callbacks in game time from a slot table of timers. Timers with a due time wait in a heap
 * that fireDue empties up to now, while repeating ones with no interval sit in everyFrame_ and run
 * in runUpdates after the nodes' own updates. Releasing a waiting timer leaves its heap or frame
 * entry behind; the stamp stored there no longer matches and marks it as stale. runUpdates reads
 * now_, so fireDue or setNow has to set the time earlier in the frame.
 */
#include "platform/engine/scene/Scheduler.h"

#include <algorithm>
#include <limits>

#include "platform/engine/base/Ref.h"
#include "platform/engine/scene/Node.h"

namespace engine {
namespace {

// A callback may remove its own node; the node stays alive until the callback returns.
RefPtr<Node> hold(Node* node) {
  return node && node->referenceCount() > 0 ? RefPtr<Node>(node) : RefPtr<Node>();
}

}  // namespace

Scheduler::~Scheduler() {
  // Also resets the flags in the nodes, so those destroyed later do not call a scheduler that is
  // gone.
  unscheduleAll();
}

void Scheduler::schedule(Callback callback, Node* target, std::string_view key, float interval,
                         unsigned repeat, float delay) {
  if (!callback)
    return;
  // Declared first and so destroyed last: objects captured by the old callback may schedule again
  // as they die, and by then the new timer is complete.
  Callback replaced;
  auto& keys = byTarget_[target];
  if (target)
    target->hasTimers_ = true;
  auto existing = keys.find(key);
  if (existing != keys.end())
    replaced = release(existing->second);

  uint32_t slot;
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    slot = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Timer& t = slots_[slot];
  double iv = std::max(0.0f, interval);
  double dl = std::max(0.0f, delay);
  t.target = target;
  indexKey(keys, key, t, slot);
  t.callback = std::move(callback);
  t.start = now_;
  // Delay 0 and interval 2 give runs at 2, 4, 6 after the start; delay 5 gives 5, 7, 9.
  t.first = dl > 0 ? dl : iv;
  t.interval = iv;
  t.repeat = repeat;
  t.fired = 0;
  t.lastRun = now_;
  t.order = ++nextOrder_;
  // Slots are reused, so a new stamp keeps old entries for this slot from firing the new timer.
  ++t.stamp;
  t.active = true;
  t.firing = false;
  // In the heap such a timer's due time would not advance, and fireDue could loop on it without
  // end.
  t.everyFrame = iv <= 0 && repeat > 0;
  ++active_;
  if (t.everyFrame) {
    everyFrame_.push_back(Due{0, t.order, slot, t.stamp});
  } else {
    push(slot);
  }
}

void Scheduler::indexKey(KeyIndex& keys, std::string_view key, Timer& timer, uint32_t slot) {
  KeyIndex::iterator entry;
  if (spareKeys_.empty()) {
    entry = keys.emplace(std::string(key), slot).first;
  } else {
    KeyIndex::node_type spare = std::move(spareKeys_.back());
    spareKeys_.pop_back();
    spare.key().assign(key);
    spare.mapped() = slot;
    entry = keys.insert(std::move(spare)).position;
  }
  timer.key = &entry->first;
}

int Scheduler::findSlot(Node* target, std::string_view key) const {
  auto it = byTarget_.find(target);
  if (it == byTarget_.end())
    return -1;
  auto found = it->second.find(key);
  return found == it->second.end() ? -1 : static_cast<int>(found->second);
}

Scheduler::Callback Scheduler::release(uint32_t slot) {
  Timer& t = slots_[slot];
  if (!t.active)
    return nullptr;
  t.active = false;
  ++t.stamp;
  --active_;
  // An estimate that steers the sweep in push: a timer released while it runs has already left the
  // heap but is counted too.
  if (!t.everyFrame)
    ++stale_;
  auto it = byTarget_.find(t.target);
  if (it != byTarget_.end() && t.key) {
    auto found = it->second.find(*t.key);
    if (found != it->second.end() && found->second == slot)
      spareKeys_.push_back(it->second.extract(found));
  }
  t.key = nullptr;
  // A callback must not be moved or destroyed while it runs, so fireDue or runUpdates frees the
  // slot once it returns.
  if (t.firing)
    return nullptr;
  Callback callback = std::move(t.callback);
  freeSlot(slot);
  return callback;
}

void Scheduler::freeSlot(uint32_t slot) {
  Timer& t = slots_[slot];
  t.callback = nullptr;
  t.target = nullptr;
  t.firing = false;
  freeSlots_.push_back(slot);
}

void Scheduler::unschedule(Node* target, std::string_view key) {
  int slot = findSlot(target, key);
  if (slot < 0)
    return;
  Callback released = release(static_cast<uint32_t>(slot));
}

void Scheduler::unscheduleAllForTarget(Node* target) {
  auto it = byTarget_.find(target);
  if (it == byTarget_.end())
    return;
  // Moved out first, so release finds no entry for the target and leaves the map under the loop
  // below alone.
  auto keys = std::move(it->second);
  byTarget_.erase(it);
  if (target)
    target->hasTimers_ = false;
  std::vector<Callback> graveyard;
  for (const auto& [key, slot] : keys)
    graveyard.push_back(release(slot));
}

bool Scheduler::isScheduled(Node* target, std::string_view key) const {
  return findSlot(target, key) >= 0;
}

void Scheduler::scheduleUpdate(Node* target) {
  if (!target || target->updateScheduled_)
    return;
  target->updateScheduled_ = true;
  updateTargets_.push_back(target);
}

void Scheduler::unscheduleUpdate(Node* target) {
  if (!target || !target->updateScheduled_)
    return;
  target->updateScheduled_ = false;
  auto it = std::find(updateTargets_.begin(), updateTargets_.end(), target);
  if (it == updateTargets_.end())
    return;
  // runUpdates walks this list by index, so the entry is only blanked; erasing it would make the
  // loop skip a node.
  if (updatesRunning_) {
    *it = nullptr;
    updatesRemoved_ = true;
  } else {
    updateTargets_.erase(it);
  }
}

void Scheduler::unscheduleAll() {
  std::vector<Callback> graveyard;
  for (uint32_t slot = 0; slot < slots_.size(); ++slot)
    graveyard.push_back(release(slot));
  for (auto& [target, keys] : byTarget_) {
    if (target)
      target->hasTimers_ = false;
  }
  byTarget_.clear();
  queue_.clear();
  stale_ = 0;
  if (!updatesRunning_)
    everyFrame_.clear();
  for (Node*& node : updateTargets_) {
    if (node)
      node->updateScheduled_ = false;
    if (updatesRunning_) {
      node = nullptr;
      updatesRemoved_ = true;
    }
  }
  if (!updatesRunning_)
    updateTargets_.clear();
}

void Scheduler::push(uint32_t slot) {
  const Timer& t = slots_[slot];
  // With 100 entries, 65 stale ones trigger the sweep (130 > 100), which keeps leftovers from
  // filling the heap.
  if (stale_ > 64 && stale_ * 2 > queue_.size()) {
    std::erase_if(queue_, [this](const Due& d) {
      const Timer& x = slots_[d.slot];
      return !x.active || x.stamp != d.stamp;
    });
    std::make_heap(queue_.begin(), queue_.end(), Later());
    stale_ = 0;
  }
  queue_.push_back(Due{dueTime(t, t.fired), t.order, slot, t.stamp});
  std::push_heap(queue_.begin(), queue_.end(), Later());
}

void Scheduler::dropStale() const {
  while (!queue_.empty()) {
    const Due& top = queue_.front();
    const Timer& t = slots_[top.slot];
    if (t.active && t.stamp == top.stamp)
      return;
    std::pop_heap(queue_.begin(), queue_.end(), Later());
    queue_.pop_back();
    if (stale_ > 0)
      --stale_;
  }
}

double Scheduler::nextDueTime() const {
  dropStale();
  return queue_.empty() ? std::numeric_limits<double>::infinity() : queue_.front().time;
}

void Scheduler::fireDue(double now) {
  now_ = now;
  for (;;) {
    dropStale();
    if (queue_.empty() || queue_.front().time > now)
      return;
    std::pop_heap(queue_.begin(), queue_.end(), Later());
    Due due = queue_.back();
    queue_.pop_back();
    Timer& t = slots_[due.slot];
    // Measured between due times, not frames: a timer started at 0 with interval 2 fires three
    // times on a jump to 7, for 2, 4 and 6, each with dt 2.
    float dt = static_cast<float>(due.time - t.lastRun);
    t.lastRun = due.time;
    RefPtr<Node> keep = hold(t.target);
    // With repeat 2, fired is 0, 1 and 2 at this point, so the third run is the last.
    bool last = t.repeat != kRepeatForever && t.fired >= t.repeat;
    ++t.fired;
    if (last) {
      // Unregistered before it runs, so the callback may schedule the same key afresh.
      Callback callback = release(due.slot);
      callback(dt);
      continue;
    }
    t.firing = true;
    t.callback(dt);
    Timer& after = slots_[due.slot];
    after.firing = false;
    // A timer unscheduled or replaced while it ran is freed here instead of queued again; its
    // replacement took another slot, as this one was not free yet.
    if (after.active && after.stamp == due.stamp) {
      push(due.slot);
    } else {
      Callback finished = std::move(after.callback);
      freeSlot(due.slot);
    }
  }
}

void Scheduler::runUpdates(float dt) {
  updatesRunning_ = true;
  // Nodes added by an update wait for the next frame. Removed ones are blanked, so the list does
  // not shrink during the loop.
  size_t count = updateTargets_.size();
  for (size_t i = 0; i < count; ++i) {
    Node* node = updateTargets_[i];
    if (!node || !node->isRunning())
      continue;
    RefPtr<Node> keep = hold(node);
    node->update(dt);
  }
  // Counted after the node updates, so a frame timer they schedule without delay can run this
  // frame, while one scheduled by another frame timer waits for the next.
  size_t frameTimers = everyFrame_.size();
  for (size_t i = 0; i < frameTimers && i < everyFrame_.size(); ++i) {
    Due entry = everyFrame_[i];
    Timer& t = slots_[entry.slot];
    if (!t.active || t.stamp != entry.stamp || now_ < t.start + t.first)
      continue;
    t.lastRun = now_;
    RefPtr<Node> keep = hold(t.target);
    bool last = t.repeat != kRepeatForever && t.fired >= t.repeat;
    ++t.fired;
    if (last) {
      Callback callback = release(entry.slot);
      callback(dt);
      continue;
    }
    t.firing = true;
    t.callback(dt);
    Timer& after = slots_[entry.slot];
    after.firing = false;
    if (!after.active || after.stamp != entry.stamp) {
      Callback finished = std::move(after.callback);
      freeSlot(entry.slot);
    }
  }
  updatesRunning_ = false;
  if (updatesRemoved_)
    std::erase(updateTargets_, nullptr);
  updatesRemoved_ = false;
  if (!everyFrame_.empty()) {
    std::erase_if(everyFrame_, [this](const Due& d) {
      const Timer& t = slots_[d.slot];
      return !t.active || t.stamp != d.stamp;
    });
  }
}

}  // namespace engine
