#include "platform/engine/services/TaskQueue.h"

#include <exception>

#include "platform/engine/base/Log.h"

namespace engine {

TaskQueue& TaskQueue::shared() {
  // Never destroyed: a host thread may still post while the process exits.
  static TaskQueue* queue = new TaskQueue();
  return *queue;
}

void TaskQueue::post(Task task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
}

int TaskQueue::runPending() {
  std::deque<Task> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(tasks_);
  }
  // One task's failure is its own: the others of the frame (each perhaps a match message)
  // still run, in their order.
  for (Task& task : batch) {
    try {
      task();
    } catch (const std::exception& e) {
      log("task queue: a task failed: %s", e.what());
    } catch (...) {
      log("task queue: a task failed");
    }
  }
  return static_cast<int>(batch.size());
}

size_t TaskQueue::pendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

void TaskQueue::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.clear();
}

}  // namespace engine
