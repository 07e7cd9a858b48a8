// One network service of the server process. The process starts every service it runs, waits
// for SIGTERM or SIGINT and stops them in reverse order.
#pragma once

#include <string>

namespace ludo::server {

class Service {
 public:
  virtual ~Service() = default;
  // Binds and starts serving; throws std::runtime_error with a readable message on failure.
  virtual void start() = 0;
  // Finishes the work under way and returns when the service is idle.
  virtual void stop() = 0;
  // What the start-up line says, e.g. "game server on 127.0.0.1:5001".
  virtual std::string description() const = 0;
};

}  // namespace ludo::server
