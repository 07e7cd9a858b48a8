// A small HTTP/1.1 server on 127.0.0.1 for tests, on the same HTTP library as the game server:
// scripted replies, including those a real server never gives (garbage bodies, no answer at all,
// late answers), and recorded requests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

// Listens on an ephemeral port from construction to destruction. Each connection carries one
// request with an optional Content-Length body and is closed after the reply. The handler runs
// on a connection thread, one call at a time, so it may keep state without locking.
class LoopbackHttpServer {
 public:
  struct Request {
    std::string method;
    std::string path;                                          // without the query
    std::string query;                                         // after '?', undecoded; "" when none
    std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
    std::string body;
    // The first header of that name, compared without case; "" when absent.
    std::string header(const std::string& name) const;
  };
  struct Reply {
    Reply() = default;
    Reply(int status_, std::string body_ = "",
          std::vector<std::pair<std::string, std::string>> headers_ = {})
        : status(status_), body(std::move(body_)), headers(std::move(headers_)) {}

    int status = 200;
    std::string body;
    // Sent as given; Content-Length and "Connection: close" are added unless present.
    std::vector<std::pair<std::string, std::string>> headers;
    // Read the request, then never answer (the connection stays open until the server stops).
    bool hang = false;
    // Wait this long before answering.
    std::chrono::milliseconds delay{0};
  };
  using Handler = std::function<Reply(const Request&)>;

  // Without a handler every request gets 200 with an empty body.
  explicit LoopbackHttpServer(Handler handler = nullptr);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  void setHandler(Handler handler);
  int port() const;
  // "http://127.0.0.1:<port><path>"
  std::string url(const std::string& path = "/") const;

  // Every request read so far, in arrival order (recorded before the handler runs).
  std::vector<Request> requests() const;
  size_t requestCount() const;
  void clearRequests();
  // Blocks until at least `count` requests have arrived; false when `timeout` passes first.
  bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;

  // While held, requests are read and recorded but their handler runs and their answer goes
  // out only after releaseReplies(). A test that advances game time while a request is out
  // holds the answer, so that it arrives when the test says and not when the scheduler does.
  void holdReplies();
  void releaseReplies();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs the engine's task queue until the HTTP client has delivered every answer it owes, the
// way frames would; false when `timeout` passes first.
bool drainHttpAnswers(std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A port on 127.0.0.1 where nothing listens and nothing else can start to, for refused
// connections.
int unusedLoopbackPort();

}  // namespace testing_support
