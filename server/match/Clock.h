// The time the match server's timers go by. By default the steady clock; a test or a replay
// hands the server a clock of its own, which it moves by hand.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace ludo::match {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  // Calls `due` once the clock has moved `delay` past now, unless the registration it returns
  // is let go first. `due` may be called on any thread and only hands work on.
  virtual std::shared_ptr<void> after(std::chrono::milliseconds delay,
                                      std::function<void()> due) = 0;
};

}  // namespace ludo::match
