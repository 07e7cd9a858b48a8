// A real Redis server for the cluster's tests: the system's redis-server in a fresh temporary
// folder, listening on a free loopback port only, with a random password, keeping nothing on
// disk. It ends with the object, or with the test program if that dies first.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace testing_support {

class RedisServer {
 public:
  // Starts a server; on failure the result is empty and `problem` says why (for GTEST_SKIP when
  // redis-server is not installed).
  static std::unique_ptr<RedisServer> start(std::string& problem);
  ~RedisServer();
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  // redis://:PASSWORD@127.0.0.1:PORT/0
  const std::string& url() const { return url_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Ends the server at once, as a crash would.
  void kill();

 private:
  RedisServer() = default;
  std::string folder_;
  std::string url_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// The server this test program shares, started on first use. Empty url when none could be
// started; then `problem` says why.
struct SharedRedis {
  std::string url;
  std::string problem;
};
const SharedRedis& sharedRedis();

// The first program of that name on PATH (or in /usr/sbin, /usr/bin), or empty.
std::string findProgram(const std::string& name);

}  // namespace testing_support
