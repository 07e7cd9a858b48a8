// Frames as the devices' connections could send them to the match server, over real WebSocket
// connections on loopback: two players whose calls (seat requests, private rooms, rolls, moves,
// leaving, resuming) are built from the input with the names the server reads, raw frames
// among them, and the server's answers read as they come. After each input a fresh connection
// must still be served.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "server/match/MatchServer.h"
#include "server/store/Store.h"
#include "tests/server/match/MatchClient.h"
#include "tests/support/TestPaths.h"

namespace {

using ludo::match::Millis;

struct Running {
  std::unique_ptr<ludo::server::Store> store;
  std::unique_ptr<ludo::match::MatchServer> server;
};

// One server for the whole run, with short timers so that tables start, computers play and
// turns run out within an input.
Running& running() {
  static Running* r = [] {
    auto* made = new Running;
    made->store =
        ludo::server::openStore(testing_support::makeTempDir("fuzz-match") + "/ludo.sqlite");
    // Accounts with coins, so that seat requests for them are taken.
    for (const char* id : {"u-1", "u-2", "u-3"}) {
      ludo::server::Account account;
      account.id = id;
      account.name = id;
      account.image = 3;
      account.coins = 1000000000;
      made->store->createAccount(account);
    }
    ludo::match::MatchConfig config;
    config.port = 0;
    config.countdown = Millis(20);
    config.roomWait = Millis(50);
    config.startDelay = Millis(0);
    config.noMoveDelay = Millis(0);
    config.stepDelay = Millis(0);
    config.botRollDelay = Millis(0);
    config.botMoveDelay = Millis(0);
    config.turnLimit = Millis(30);
    config.resumeWindow = Millis(50);
    config.fillWithComputers = true;
    config.fixedSeed = std::string(64, 'a');
    config.floodRate = 1e9;
    config.floodBurst = 1e9;
    made->server = std::make_unique<ludo::match::MatchServer>(*made->store, config);
    made->server->start();
    return made;
  }();
  return *r;
}

// Opens a connection; libFuzzer's time-out alarm may interrupt the blocking handshake, which
// is then tried again. False when the server does not take the connection.
bool openConnection(std::unique_ptr<MatchClient>& client, unsigned short port) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    try {
      client = std::make_unique<MatchClient>(port);
      client->open();
      return !client->token.empty();
    } catch (const boost::system::system_error& e) {
      if (e.code() != boost::asio::error::interrupted)
        return false;
    }
  }
  return false;
}

const std::vector<std::string> kUsers = {"u-1", "u-2", "u-3", "", "../x' OR 1=1"};
const std::vector<std::string> kTokens = {"first", "secound", "third", "four", "second", ""};
const std::vector<std::string> kCodes = {"R42ABC", "ZZZZZZ", "", "r42abc"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Running& r = running();
  const unsigned short port = r.server->port();
  FuzzedDataProvider in(data, size);
  auto pick = [&](const std::vector<std::string>& from) {
    return from[in.ConsumeIntegralInRange<size_t>(0, from.size() - 1)];
  };
  std::unique_ptr<MatchClient> players[2];
  for (auto& p : players) {
    if (!openConnection(p, port))
      __builtin_trap();
  }
  for (int steps = 0; steps < 24 && in.remaining_bytes() > 0; ++steps) {
    MatchClient& p = *players[in.ConsumeIntegralInRange(0, 1)];
    switch (in.ConsumeIntegralInRange(0, 9)) {
      case 0:
        p.join(pick(kUsers), in.ConsumeIntegralInRange(0, 5),
               in.ConsumeIntegralInRange(-1, 3) * 100, in.ConsumeRandomLengthString(40));
        break;
      case 1:
        p.createRoom(pick(kUsers), pick(kCodes), in.ConsumeIntegralInRange(1, 5));
        break;
      case 2:
        p.joinRoom(pick(kUsers), pick(kCodes));
        break;
      case 3:
        p.roll(in.ConsumeIntegralInRange(-1, 7));
        break;
      case 4:
        p.move(pick(kTokens), in.ConsumeIntegralInRange(-1, 7));
        break;
      case 5:
        p.leave();
        break;
      case 6:
        p.resume(in.ConsumeBool() ? players[0]->token : in.ConsumeRandomLengthString(64));
        break;
      case 7:
        p.sendRaw(in.ConsumeRandomLengthString(600));
        break;
      case 8:
        for (int n = in.ConsumeIntegralInRange(1, 6); n > 0; --n)
          p.next(std::chrono::milliseconds(in.ConsumeIntegralInRange(0, 40)));
        break;
      default:
        if (in.ConsumeBool())
          p.drop();
        else
          p.close();
        break;
    }
  }
  for (auto& p : players)
    p->drop();
  // Whatever the frames did, the server still takes a new connection.
  std::unique_ptr<MatchClient> probe;
  if (!openConnection(probe, port))
    __builtin_trap();
  probe->close();
  return 0;
}
