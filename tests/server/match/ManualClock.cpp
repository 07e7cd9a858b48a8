/*
 * Keeps pending waits in a list and runs them on the thread that advances the clock. One mutex
 * guards the time and the list, and the condition variable lets fire wait for another thread to
 * add a wait.
 */
#include "tests/server/match/ManualClock.h"

#include <algorithm>

ManualClock::TimePoint ManualClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

std::shared_ptr<void> ManualClock::after(Millis delay, std::function<void()> due) {
  // The list holds only a weak pointer, so dropping the returned handle cancels the wait.
  auto alive = std::make_shared<int>(0);
  {
    std::lock_guard lock(mutex_);
    std::erase_if(waits_, [](const Wait& w) { return w.alive.expired(); });
    waits_.push_back({now_ + delay, delay, next_++, alive, std::move(due)});
  }
  added_.notify_all();
  return alive;
}

void ManualClock::advance(Millis delay) {
  advanceTo(now() + delay);
}

bool ManualClock::fire(Millis delay) {
  TimePoint at;
  {
    std::unique_lock lock(mutex_);
    auto pending = [&] {
      auto found = waits_.end();
      for (auto it = waits_.begin(); it != waits_.end(); ++it)
        if (it->delay == delay && !it->alive.expired() &&
            (found == waits_.end() || it->at < found->at))
          found = it;
      if (found != waits_.end())
        at = found->at;
      return found != waits_.end();
    };
    if (!added_.wait_for(lock, std::chrono::seconds(10), pending))
      return false;
  }
  advanceTo(at);
  return true;
}

void ManualClock::advanceTo(TimePoint target) {
  for (;;) {
    std::function<void()> due;
    {
      std::lock_guard lock(mutex_);
      std::erase_if(waits_, [](const Wait& w) { return w.alive.expired(); });
      auto next = std::min_element(waits_.begin(), waits_.end(), [](const Wait& a, const Wait& b) {
        return a.at != b.at ? a.at < b.at : a.order < b.order;
      });
      if (next == waits_.end() || next->at > target) {
        now_ = std::max(now_, target);
        return;
      }
      // Time stops at each wait in turn. Advancing 10 s past a 3 s wait whose callback adds a 5 s
      // one runs that too, at 8 s.
      now_ = std::max(now_, next->at);
      due = std::move(next->due);
      waits_.erase(next);
    }
    // Called unlocked, because callbacks may call now or after.
    due();
  }
}
