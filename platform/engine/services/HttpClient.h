// Runs HTTP requests on a small pool of worker threads and delivers each answer on the engine
// thread through the main-thread task queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/base/Ref.h"
#include "platform/engine/services/HttpRequest.h"
#include "platform/engine/services/HttpResponse.h"

namespace engine {

// Only http and https are spoken, redirects included. An answer is succeeded when the transfer
// completed, whatever the status; a refused connection, a time-out, an unsupported scheme or a
// body over kMaxResponseBytes give succeeded false with code 0 (or the status already received).
// send() and the callbacks belong to the engine thread; the workers never touch a Ref.
class HttpClient {
 public:
  static constexpr size_t kMaxResponseBytes = 32u << 20;

  static HttpClient& shared();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Queued; the time-outs in force now apply to this request.
  void send(RefPtr<HttpRequest> request);

  // Seconds, at least 1 (smaller values are raised to 1 so that no transfer can hang a worker).
  void setTimeoutForConnect(int seconds);
  int getTimeoutForConnect() const { return connectTimeout_; }
  // The longest a whole transfer may take once started.
  void setTimeoutForRead(int seconds);
  int getTimeoutForRead() const { return readTimeout_; }

  // Requests sent whose answer has not been delivered yet.
  int pendingCount() const { return *pending_; }

  struct Record {
    std::string method, url, body, tag;
    std::vector<std::string> headers;
  };
  // The most recent requests (up to kMaxRecords), oldest first.
  static constexpr size_t kMaxRecords = 256;
  std::vector<Record> sentRequests() const;
  void clearSentRequests();

 private:
  struct Job;
  struct Result;

  HttpClient();
  void workerLoop();
  Result perform(const Job& job) const;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Job>> jobs_;
  std::vector<std::unique_ptr<Job>> abandoned_;  // cut short at exit; released on this thread
  std::vector<std::thread> workers_;
  bool stopping_ = false;
  std::atomic<bool> abort_{false};

  std::shared_ptr<std::atomic<int>> pending_;
  std::atomic<int> connectTimeout_{30};
  std::atomic<int> readTimeout_{60};

  mutable std::mutex recordMutex_;
  std::deque<Record> records_;
};

}  // namespace engine
