// The server program: opens the store, starts its services, and stops them cleanly on SIGTERM
// or SIGINT.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "server/app/Options.h"
#include "server/app/Service.h"
#include "server/game/GameServer.h"
#include "server/match/MatchServer.h"
#include "server/store/Store.h"

namespace {

using namespace ludo::server;

class GameServerService final : public Service {
 public:
  GameServerService(Store& store, const GameServerOptions& options) : server_(store, options) {}
  void start() override { server_.start(); }
  void stop() override { server_.stop(); }
  std::string description() const override {
    return "game server on " + bind_ + ":" + std::to_string(server_.port());
  }
  void setBind(std::string bind) { bind_ = std::move(bind); }

 private:
  GameServer server_;
  std::string bind_;
};

class MatchServerService final : public Service {
 public:
  MatchServerService(Store& store, const ludo::match::MatchConfig& config)
      : server_(store, config), address_(config.address) {}
  void start() override { server_.start(); }
  // Takes no more seats, refunds the tables counting down and lets the matches under way play
  // on for the grace period before what they still hold is refunded.
  void stop() override { server_.drain(); }
  std::string description() const override {
    return "match server on ws://" + address_ + ":" + std::to_string(server_.port()) + "/";
  }

 private:
  ludo::match::MatchServer server_;
  std::string address_;
};

bool isUrl(const std::string& location) {
  return location.find("://") != std::string::npos;
}

// Descriptors kept for everything but client connections: the store's files or connections, the
// social provider's, the event loops', the log's.
constexpr rlim_t kReservedDescriptors = 64;

// The connection caps within what the process may open: the soft descriptor limit is raised to
// the hard one, and caps that would not fit in it together are lowered in proportion, so that
// the servers turn clients away with an answer instead of running out of descriptors.
void fitConnectionCaps(Options& options) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised{limit.rlim_max, limit.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
      limit = raised;
  }
  const double budget = limit.rlim_cur > kReservedDescriptors
                            ? static_cast<double>(limit.rlim_cur - kReservedDescriptors)
                            : 1.0;
  int* caps[2] = {options.runGame ? &options.game.maxConnections : nullptr,
                  options.runMatch ? &options.match.maxConnections : nullptr};
  double wanted = 0;
  bool unlimited = false;
  for (int* cap : caps)
    if (cap) {
      wanted += *cap;
      unlimited = unlimited || *cap == 0;
    }
  if (unlimited || wanted <= budget)
    return;  // turned off on purpose, or within the limit
  for (int* cap : caps)
    if (cap)
      *cap = std::max(1, static_cast<int>(*cap * budget / wanted));
  std::fprintf(stderr,
               "ludo_server: the descriptor limit (%llu) holds %d game server and %d match server "
               "connections\n",
               static_cast<unsigned long long>(limit.rlim_cur),
               options.runGame ? options.game.maxConnections : 0,
               options.runMatch ? options.match.maxConnections : 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> options;
  try {
    options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "ludo_server: %s\n", e.what());
    return 2;
  }
  if (!options) {
    std::fputs(usage().c_str(), stdout);
    return 0;
  }

  // Signals are taken by sigwait below; every thread started from here on has them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  fitConnectionCaps(*options);

  std::unique_ptr<Store> store;
  std::vector<std::unique_ptr<Service>> services;
  try {
    if (!isUrl(options->store)) {
      std::filesystem::path folder = std::filesystem::path(options->store).parent_path();
      if (!folder.empty())
        std::filesystem::create_directories(folder);
    }
    store = openStore(options->store);
    if (options->runGame) {
      auto game = std::make_unique<GameServerService>(*store, options->game);
      game->setBind(options->game.bind);
      services.push_back(std::move(game));
    }
    if (options->runMatch)
      services.push_back(std::make_unique<MatchServerService>(*store, options->match));
    for (auto& service : services) {
      service->start();
      std::fprintf(stderr, "ludo_server: %s\n", service->description().c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ludo_server: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "ludo_server: ready\n");

  int signal = 0;
  sigwait(&stopSignals, &signal);
  std::fprintf(stderr, "ludo_server: stopping\n");
  for (auto it = services.rbegin(); it != services.rend(); ++it)
    (*it)->stop();
  services.clear();
  store.reset();
  std::fprintf(stderr, "ludo_server: stopped\n");
  return 0;
}
