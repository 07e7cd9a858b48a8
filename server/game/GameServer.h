// The game server on HTTP: POST / with a JSON body runs one operation, GET /health answers
// whether the server is up. Connections and request rates are limited per client address so
// that one client cannot starve the others.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "server/store/Store.h"

namespace ludo::server {

struct GameServerOptions {
  std::string bind = "127.0.0.1";
  int port = 5001;  // 0 picks a free port
  size_t maxBodyBytes = 16 * 1024;
  int maxConnectionsPerAddress = 32;
  double requestsPerSecond = 100;   // per address, 0 for no limit
  double requestBurst = 200;        // requests an address may make at once
  int threads = 64;                 // connections served at the same time
  int idleSeconds = 5;              // a keep-alive connection closes after this long idle
  int requestMilliseconds = 10000;  // most a request may take to arrive and be answered
  std::string socialProviderUrl;    // empty: social sign-in is refused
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
  // Serves on a thread of its own until stop().
  void start();
  // Stops taking connections, finishes the requests under way and returns when all are done.
  void stop();

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
};

}  // namespace ludo::server
