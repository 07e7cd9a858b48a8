// A timer of the match server on an executor (a table's strand): it waits on the steady clock,
// or on the server's own clock when it has one. A new wait takes the place of the pending one;
// a wait that is cancelled, replaced or whose timer is gone never runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "server/match/Clock.h"
#include "server/match/Net.h"

namespace ludo::match {

class Timer {
 public:
  // `clock` null: the steady clock. Used only on `executor`.
  Timer(const net::any_io_executor& executor, Clock* clock);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Runs `then` on the executor once `delay` has gone by.
  void wait(std::chrono::milliseconds delay, std::function<void()> then);
  void cancel();

 private:
  struct Shared {
    explicit Shared(const net::any_io_executor& executor) : executor(executor), timer(executor) {}
    net::any_io_executor executor;
    net::steady_timer timer;
    // On the executor, but a timer may be let go of on another thread.
    std::atomic<std::uint64_t> armed{0};  // the wait now pending
    std::atomic<std::uint64_t> due{0};    // the wait the server's clock says is due
  };
  Clock* clock_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<void> registration_;
};

}  // namespace ludo::match
