// The game server on HTTP: POST / with a JSON body runs one operation, GET /health answers
// whether the server is up. Connections are served asynchronously, so an open connection costs
// memory, not a thread; they are capped per client address and in all when they are accepted,
// before a byte is read, and each request has a deadline for its head and body. The operations
// run on a bounded set of threads of their own, never on the threads that read sockets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/store/Store.h"

namespace ludo::server {

struct GameServerOptions {
  std::string bind = "127.0.0.1";
  int port = 5001;  // 0 picks a free port
  size_t maxBodyBytes = 16 * 1024;
  size_t maxHeadBytes = 8 * 1024;     // request line and header fields
  int maxConnectionsPerAddress = 32;  // 0 for no limit
  int maxConnections = 10000;         // open connections in all, 0 for no limit
  double requestsPerSecond = 100;     // per address, 0 for no limit
  double requestBurst = 200;          // requests an address may make at once
  int newGuestsPerHour = 5;           // new guest accounts per address, 0 for no limit
  int threads = 64;                   // operations (store calls) run at the same time
  int queuedRequests = 1024;          // requests waiting for an operation thread; beyond: 503
  int ioThreads = 4;                  // threads that read and write the sockets
  int idleSeconds = 5;                // a keep-alive connection closes after this long idle
  int requestMilliseconds = 10000;    // most a request's head and body may take to arrive
  int writeMilliseconds = 5000;       // most an answer may take to go out
  std::string socialProviderUrl;      // empty: social sign-in is refused
  bool logRequests = false;
  std::function<std::int64_t()> clock;  // Unix seconds; the system clock when empty
};

class GameServer {
 public:
  GameServer(Store& store, GameServerOptions options);
  ~GameServer();
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  // Binds the address; throws std::runtime_error with a readable message when it is taken.
  void bind();
  int port() const;
  // Serves on threads of its own until stop().
  void start();
  // Stops taking connections, finishes the requests under way and returns when all are done.
  void stop();

  // Figures for operators and tests.
  struct Stats {
    std::uint64_t openConnections = 0;     // admitted and not yet closed
    std::uint64_t refusedConnections = 0;  // turned away at accept, since the start
  };
  Stats stats() const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ludo::server
