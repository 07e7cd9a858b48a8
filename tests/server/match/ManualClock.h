// A clock for the match server that moves only when a test moves it, so that countdowns, turn
// limits and resume windows run out in no real time and exactly when the test says.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "server/match/Clock.h"

class ManualClock : public ludo::match::Clock {
 public:
  using Millis = std::chrono::milliseconds;

  TimePoint now() override;
  std::shared_ptr<void> after(Millis delay, std::function<void()> due) override;

  // Moves the clock on by `delay`, calling every wait due by then in the order they fall due.
  void advance(Millis delay);
  // Waits (a few seconds of real time at most) until a wait of exactly `delay` is pending, then
  // moves the clock to its end. False when none came.
  bool fire(Millis delay);

 private:
  struct Wait {
    TimePoint at;
    Millis delay;
    std::uint64_t order;
    std::weak_ptr<void> alive;
    std::function<void()> due;
  };
  void advanceTo(TimePoint target);

  std::mutex mutex_;
  std::condition_variable added_;
  TimePoint now_{std::chrono::hours(1)};
  std::uint64_t next_ = 0;
  std::vector<Wait> waits_;
};
