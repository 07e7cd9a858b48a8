#include "server/match/Timer.h"

namespace ludo::match {

Timer::Timer(const net::any_io_executor& executor, Clock* clock)
    : clock_(clock), shared_(std::make_shared<Shared>(executor)) {}

Timer::~Timer() {
  cancel();
}

void Timer::wait(std::chrono::milliseconds delay, std::function<void()> then) {
  const std::uint64_t wait = ++shared_->armed;
  registration_.reset();
  if (!clock_) {
    shared_->timer.expires_after(delay);
    shared_->timer.async_wait([then = std::move(then)](beast::error_code ec) {
      if (!ec)
        then();
    });
    return;
  }
  // The wait is the asio timer's, so that it lives and ends with the executor like any other
  // handler; the server's clock wakes it when it is due.
  shared_->timer.expires_at(net::steady_timer::time_point::max());
  shared_->timer.async_wait(
      [weak = std::weak_ptr<Shared>(shared_), wait, then = std::move(then)](beast::error_code) {
        const std::shared_ptr<Shared> shared = weak.lock();
        if (shared && shared->armed == wait && shared->due == wait)
          then();
      });
  registration_ = clock_->after(delay, [weak = std::weak_ptr<Shared>(shared_), wait] {
    if (const std::shared_ptr<Shared> shared = weak.lock())
      net::post(shared->executor, [weak, wait] {
        const std::shared_ptr<Shared> shared = weak.lock();
        if (!shared || shared->armed != wait)
          return;
        shared->due = wait;
        shared->timer.cancel();
      });
  });
}

void Timer::cancel() {
  ++shared_->armed;
  registration_.reset();
  shared_->timer.cancel();
}

}  // namespace ludo::match
