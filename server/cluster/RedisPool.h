// A pool of blocking connections to one Redis server (hiredis), shared by a process's threads.
// Each command borrows a connection for its round trip; a connection that failed is closed and a
// fresh one is opened for the next command. Lua scripts go by their SHA-1 (EVALSHA), and are sent
// whole once when the server does not know them yet (after a restart, say).
//
// A command whose connection fails throws RedisError and is not sent again: the server may have
// run it before the answer was lost, and only the caller knows whether running it twice is safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct redisContext;

namespace ludo::cluster {

using Millis = std::chrono::milliseconds;

// Where the server is: redis://[:PASSWORD@]HOST[:PORT][/DB]. The password is never logged.
struct RedisAddress {
  std::string host = "127.0.0.1";
  int port = 6379;
  std::string password;
  int database = 0;

  // Throws std::invalid_argument for a text that is no such URL.
  static RedisAddress parse(const std::string& url);
  // The URL without its password, for messages.
  std::string describe() const;
};

// The connection failed, or the server answered a command with an error.
class RedisError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One answer, as RESP2 gives it. An error answer appears only among the answers of a batch
// (a single command throws it as a RedisError).
struct RedisReply {
  enum class Type { Nil, Integer, Text, Status, Array, Error };
  Type type = Type::Nil;
  long long integer = 0;
  std::string text;
  std::vector<RedisReply> elements;

  bool isNil() const { return type == Type::Nil; }
  std::optional<std::string> textOrNone() const {
    if (type == Type::Text || type == Type::Status)
      return text;
    return std::nullopt;
  }
};

// A Lua script with its SHA-1, made once and run many times.
class RedisScript {
 public:
  explicit RedisScript(std::string source);
  const std::string& source() const { return source_; }
  const std::string& sha1() const { return sha1_; }

 private:
  std::string source_;
  std::string sha1_;
};

class RedisPool {
 public:
  struct Options {
    int connections = 8;
    Millis connectTimeout{1000};
    Millis commandTimeout{2000};
  };

  RedisPool(RedisAddress address, Options options);
  explicit RedisPool(RedisAddress address) : RedisPool(std::move(address), Options{}) {}
  ~RedisPool();
  RedisPool(const RedisPool&) = delete;
  RedisPool& operator=(const RedisPool&) = delete;

  // Runs one command; its arguments go as they are (binary-safe, never parsed or quoted).
  // Throws RedisError on a failed connection or an error answer.
  RedisReply command(const std::vector<std::string>& args);
  // Runs a script with its keys and arguments, atomically on the server.
  RedisReply run(const RedisScript& script, const std::vector<std::string>& keys,
                 const std::vector<std::string>& args);

  // Runs a script once per call, all in one round trip on one connection (a pipeline), in order.
  // One answer per call; a call that Redis refused answers Type::Error. Throws RedisError when
  // the connection fails (then any of the calls may or may not have run).
  struct ScriptCall {
    std::vector<std::string> keys;
    std::vector<std::string> args;
  };
  std::vector<RedisReply> runBatch(const RedisScript& script, const std::vector<ScriptCall>& calls);

  const RedisAddress& address() const { return address_; }

 private:
  redisContext* borrow();
  void giveBack(redisContext* context, bool healthy);
  redisContext* open();
  std::vector<RedisReply> pipeline(const std::vector<std::vector<std::string>>& commands);

  const RedisAddress address_;
  const Options options_;
  std::mutex lock_;
  std::condition_variable freed_;
  std::vector<redisContext*> idle_;
  int open_ = 0;
};

}  // namespace ludo::cluster
