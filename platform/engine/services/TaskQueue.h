// The main-thread task queue: any thread may post; the director runs the tasks first in,
// first out at the start of the next frame.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace engine {

class TaskQueue {
 public:
  using Task = std::function<void()>;

  static TaskQueue& shared();

  // Thread-safe.
  void post(Task task);
  // Engine thread: runs the tasks queued before this call; tasks that those tasks post wait
  // for the next call. A task that throws is logged and the rest still run. Returns how many
  // ran.
  int runPending();
  size_t pendingCount() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::deque<Task> tasks_;
};

}  // namespace engine
