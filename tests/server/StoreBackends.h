// The store back ends every store and game server suite runs over, and ways to run the game
// server on one of them: in this process, or as the server program in a child process.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/game/GameServer.h"
#include "server/store/Store.h"
#include "tests/support/Httplib.h"

namespace server_test {

struct StoreBackend {
  std::string name;
  // The location (for openStore and --store) of a fresh, empty store.
  std::function<std::string()> freshLocation;
};

inline void PrintTo(const StoreBackend& backend, std::ostream* out) {
  *out << backend.name;
}

// A guest account as the store suites create it: named after its id, avatar 7.
inline ludo::server::Account guestAccount(const std::string& id, std::int64_t coins,
                                          const std::string& fbId = "") {
  ludo::server::Account account;
  account.id = id;
  account.name = "guest" + id;
  account.fbId = fbId;
  account.image = 7;
  account.coins = coins;
  return account;
}

// Every back end this build can test.
const std::vector<StoreBackend>& storeBackends();
std::string backendName(const testing::TestParamInfo<StoreBackend>& info);

// The game server in this process on a free loopback port, over its own store, with a clock the
// test sets.
class InProcessServer {
 public:
  explicit InProcessServer(
      const std::string& location,
      const std::function<void(ludo::server::GameServerOptions&)>& adjust = {});
  ~InProcessServer();

  ludo::server::Store& store() { return *store_; }
  int port() const { return server_->port(); }
  ludo::server::GameServer::Stats stats() const { return server_->stats(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }
  std::atomic<std::int64_t>& now() { return *now_; }

 private:
  std::shared_ptr<std::atomic<std::int64_t>> now_;
  std::unique_ptr<ludo::server::Store> store_;
  std::unique_ptr<ludo::server::GameServer> server_;
};

// The server program in a child process, started with --game-port 0 on the given store (an empty
// location leaves the choice to the program's environment and defaults).
class ServerProcess {
 public:
  explicit ServerProcess(const std::string& location, std::vector<std::string> extraArgs = {});
  ~ServerProcess();  // SIGKILL when still running

  int port() const { return port_; }
  int matchPort() const { return matchPort_; }
  // Sends the signal and waits for the end; the exit status (as waitpid gives it). Signal 0
  // only waits.
  int stop(int signal);
  // Sends the signal without waiting.
  void signal(int signal);
  // Everything the program wrote to its standard error until it ended.
  const std::string& errors() const { return errors_; }

 private:
  pid_t pid_ = -1;
  int errFd_ = -1;
  int port_ = 0;
  int matchPort_ = 0;
  std::string errors_;
};

// A POST of `body` to "/"; status and body of the answer (status 0 when none arrived).
struct Reply {
  int status = 0;
  std::string body;
};
Reply post(httplib::Client& client, const std::string& body);

}  // namespace server_test
