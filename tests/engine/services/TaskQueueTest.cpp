/*
 * Exercises the shared task queue: posting order across threads, the boundary between frames, and
 * tasks that throw. The tests work on the same process-wide queue, so they clear it before
 * posting. Each runPending() call plays the part of one frame on the test's own thread, and its
 * return value or the recorded effects show which tasks ran.
 */
#include "platform/engine/services/TaskQueue.h"

#include <gtest/gtest.h>

#include "platform/engine/base/Log.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using engine::TaskQueue;

TEST(TaskQueueTest, TasksFromManyThreadsAllRunInTheirPostingOrder) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  TaskQueue& queue = TaskQueue::shared();
  queue.clear();

  // Only the engine (this) thread runs tasks, so the record needs no lock.
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> finished{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop variable moves on while the thread
    // is still running.
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        queue.post([&seen, t, i] { seen[t].push_back(i); });
      // Counted after the thread's last post, so once the loop below sees all eight, every task is
      // already queued.
      ++finished;
    });
  }
  // Frames keep running while the others post.
  while (finished < kThreads)
    queue.runPending();
  for (std::thread& p : posters)
    p.join();
  // Tasks posted while the loop's last pass was running may still be waiting. No poster is left to
  // add more, so one call takes the rest.
  queue.runPending();

  for (int t = 0; t < kThreads; ++t) {
    // An assertion that ends the test, since a short record would make the element checks below
    // read past its end.
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread)) << "thread " << t;
    for (int i = 0; i < kPerThread; ++i)
      ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST(TaskQueueTest, TaskPostedByATaskWaitsForTheNextFrame) {
  TaskQueue& queue = TaskQueue::shared();
  queue.clear();
  std::vector<int> order;
  queue.post([&] {
    order.push_back(1);
    queue.post([&] { order.push_back(3); });
  });
  queue.post([&] { order.push_back(2); });
  // The inner post happens during this run and is not counted: two tasks now, the third on the
  // next call.
  EXPECT_EQ(queue.runPending(), 2);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(queue.runPending(), 1);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(TaskQueueTest, ATaskThatThrowsIsLoggedAndTheOthersOfTheFrameStillRun) {
  TaskQueue& queue = TaskQueue::shared();
  queue.clear();
  engine::setLogRecording(true);
  engine::clearRecordedLog();
  std::vector<int> order;
  queue.post([&] { order.push_back(1); });
  queue.post([] { throw std::runtime_error("bad message"); });
  queue.post([&] { order.push_back(2); });
  // An int is no std::exception, so it reaches a different kind of handler and carries no message
  // text to look for.
  queue.post([] { throw 7; });
  queue.post([&] { order.push_back(3); });
  // Failed tasks count as run: three that record a number and two that throw.
  EXPECT_EQ(queue.runPending(), 5);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  const std::vector<std::string> lines = engine::recordedLogLines();
  engine::setLogRecording(false);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("task queue: a task failed") != std::string::npos;
                          }),
            2);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("bad message") != std::string::npos;
  }));
  EXPECT_EQ(queue.pendingCount(), 0u);
}

}  // namespace
