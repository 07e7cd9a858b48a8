// The server program: opens the store, starts its services, and stops them cleanly on SIGTERM
// or SIGINT.
#include <signal.h>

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
