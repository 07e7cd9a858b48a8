#include "platform/engine/services/TaskQueue.h"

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
  for (Task& task : batch)
    task();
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
