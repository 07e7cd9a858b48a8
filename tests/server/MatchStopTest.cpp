// The server program with seats taken at a table counting down and at matches under way, stopped
// by SIGKILL or by SIGTERM: after it, and after a start on the same store, every fee is back in
// its account and nothing is held.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/server/StoreBackends.h"
#include "tests/server/match/MatchClient.h"

namespace server_test {
namespace {

class MatchStopTest : public testing::TestWithParam<StoreBackend> {};

constexpr std::int64_t kCoins = 1000;

struct Seated {
  std::string account;
  std::unique_ptr<MatchClient> client;
};

// Two at a four-seat table still counting down, two at a started two-seat match, three at a
// started three-seat match.
std::vector<Seated> takeSeats(ServerProcess& server, const std::vector<std::string>& accounts) {
  std::vector<Seated> seated;
  const struct { int limit, fee, players; } tables[] = {{4, 100, 2}, {2, 200, 2}, {3, 500, 3}};
  std::size_t next = 0;
  for (const auto& t : tables) {
    for (int i = 0; i < t.players; ++i) {
      Seated s{accounts[next++], std::make_unique<MatchClient>(server.matchPort())};
      s.client->open();
      s.client->join(s.account, t.limit, t.fee);
      s.client->expect("JoinResponse");
      seated.push_back(std::move(s));
    }
    if (t.players == t.limit)
      for (std::size_t i = seated.size() - t.players; i < seated.size(); ++i)
        seated[i].client->expect("StartResponse");
  }
  return seated;
}

TEST_P(MatchStopTest, EveryHeldFeeComesBackAfterAKillOrACleanStop) {
  for (int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal == SIGKILL ? "SIGKILL" : "SIGTERM");
    const std::string location = GetParam().freshLocation();
    std::vector<std::string> accounts;
    {
      auto store = ludo::server::openStore(location);
      for (int i = 0; i < 7; ++i) {
        accounts.push_back("acct" + std::to_string(i) + std::string(20, 'a' + i));
        ASSERT_TRUE(store->createAccount(guestAccount(accounts.back(), kCoins)));
      }
    }
    {
      ServerProcess server(location, {"--countdown", "600", "--no-computers", "--grace", "1"});
      std::vector<Seated> seated = takeSeats(server, accounts);
      {
        auto store = ludo::server::openStore(location);
        const ludo::server::LedgerTotals t = store->ledgerTotals();
        EXPECT_EQ(t.held, 2 * 100 + 2 * 200 + 3 * 500);
        EXPECT_EQ(t.holds, 7);
        EXPECT_EQ(store->account(accounts[0])->coins, kCoins - 100);
      }
      server.signal(signal);
      if (signal == SIGTERM) {
        // The table counting down is refunded at once, and its players hear their balance.
        for (int i = 0; i < 2; ++i)
          EXPECT_EQ(seated[i].client->expect("NoUserResponse").data,
                    R"({"coin":1000,"reason":"the server is stopping"})");
      }
      const int status = server.stop(0);
      if (signal == SIGTERM) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << server.errors();
        EXPECT_NE(server.errors().find("gave back 5 held fees (1900 coins to players) on stopping"),
                  std::string::npos)
            << server.errors();
      }
    }
    ServerProcess again(location);
    if (signal == SIGKILL) {
      EXPECT_NE(again.errors().find("gave back 7 held fees (2100 coins to players) of tables "
                                    "from the server's last run"),
                std::string::npos)
          << again.errors();
    }
    for (const std::string& id : accounts)
      EXPECT_EQ(again.errors().find(id), std::string::npos) << "an account id in the log";
    auto store = ludo::server::openStore(location);
    for (const std::string& id : accounts)
      EXPECT_EQ(store->account(id)->coins, kCoins);
    const ludo::server::LedgerTotals t = store->ledgerTotals();
    EXPECT_EQ(t.holds, 0);
    EXPECT_EQ(t.house, 0);
    EXPECT_EQ(t.accounts, 7 * kCoins);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, MatchStopTest, testing::ValuesIn(storeBackends()), backendName);

}  // namespace
}  // namespace server_test
