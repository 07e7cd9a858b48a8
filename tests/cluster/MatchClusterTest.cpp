// Match servers of one cluster in this test process, over a real Redis and one PostgreSQL
// store, reached over real sockets: players who reach different processes meet at one table
// (the process that runs it seats them, the others send them there), private rooms by code
// across processes, and a player sent to a table that starts before it arrives.
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "server/cluster/ClusterState.h"
#include "server/cluster/RedisPool.h"
#include "server/match/Fairness.h"
#include "tests/server/match/MatchFixture.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/RedisServer.h"

namespace {

using ludo::match::Millis;

class MatchClusterTest : public MatchTest {
 protected:
  void SetUp() override {
    MatchTest::SetUp();
    const testing_support::SharedRedis& redis = testing_support::sharedRedis();
    if (redis.url.empty())
      GTEST_SKIP() << redis.problem;
    if (!database.available())
      GTEST_SKIP() << database.problem();
    storage = std::make_unique<FlakyStore>(ludo::server::openStore(database.url()));
    config.clusterRedis = redis.url;
    config.clusterPrefix = "t" + ludo::match::randomHex(6) + ":";
    pool =
        std::make_unique<ludo::cluster::RedisPool>(ludo::cluster::RedisAddress::parse(redis.url));
    shared = std::make_unique<ludo::cluster::ClusterState>(*pool, config.clusterPrefix);
  }

  void TearDown() override {
    for (auto& other : others)
      other->stop();
    MatchTest::TearDown();
    others.clear();
    server.reset();
    storage.reset();
  }

  // Processes "n0", "n1", ... of one cluster, each with a holder name of its own; `server` is n0.
  void startCluster(int processes) {
    for (int i = 0; i < processes; ++i) {
      ludo::match::MatchConfig c = config;
      c.node = "n" + std::to_string(i);
      c.holder = "holder-" + c.node;
      auto s = std::make_unique<ludo::match::MatchServer>(store(), c);
      s->start();
      ports[c.node] = s->port();
      if (i == 0)
        server = std::move(s);
      else
        others.push_back(std::move(s));
    }
  }

  // A player who asks for a seat at process `at` as the host does, following a redirect: the
  // first event its seat gives ("JoinResponse" or "NoUserResponse", past the reason of a
  // refusal); `redirectedTo` names the process it was sent to, if any.
  ServerEvent arrive(TestSeat& seat, int at, const std::function<void(MatchClient&)>& ask,
                     std::string* redirectedTo = nullptr) {
    seat.client = std::make_unique<MatchClient>(ports.at("n" + std::to_string(at)));
    seat.client->open();
    ask(*seat.client);
    ServerEvent e = seat.client->next();
    if (e.event == "Error")  // the reason of a refusal, before its "NoUserResponse"
      e = seat.client->next();
    if (e.event != "Redirect")
      return e;
    rapidjson::Document d;
    d.Parse(e.frame.c_str());
    const std::string node = d["node"].GetString();
    if (redirectedTo)
      *redirectedTo = node;
    // The server closes the connection after a Redirect.
    EXPECT_TRUE(seat.client->closedByServer());
    seat.client = std::make_unique<MatchClient>(ports.at(node));
    seat.client->open();
    seat.client->resume(d["token"].GetString());
    seat.client->expect("Resumed");
    e = seat.client->next();
    return e.event == "Error" ? seat.client->next() : e;
  }

  // Seats players at processes `at` (in that order) at one table for their number, each seat
  // heard by everybody seated, and reads the start; the process that runs the table is the first
  // player's, and every other player is sent there. `ask` sends a player's seat request.
  using Ask = std::function<void(MatchClient&, const std::string& account)>;
  std::vector<TestSeat> seatAcross(const std::vector<int>& at, const Ask& ask) {
    const int n = static_cast<int>(at.size());
    std::vector<TestSeat> seats(n);
    for (int i = 0; i < n; ++i) {
      seats[i].account = newAccount("P" + std::to_string(i));
      std::string to;
      ServerEvent first = arrive(
          seats[i], at[i], [&](MatchClient& c) { ask(c, seats[i].account); }, &to);
      EXPECT_EQ(to, at[i] == at[0] ? "" : "n" + std::to_string(at[0])) << "player " << i;
      EXPECT_EQ(first.event, "JoinResponse") << first.frame;
      if (first.event != "JoinResponse")
        return seats;
      EXPECT_EQ(first.json()["details"].Size(), static_cast<unsigned>(i + 1));
      for (int v = 0; v < i; ++v) {
        ServerEvent e = nextOf(seats[v]);
        EXPECT_EQ(e.event, "JoinResponse") << e.frame;
      }
    }
    for (int v = 0; v < n; ++v) {
      ServerEvent e = nextOf(seats[v]);
      EXPECT_EQ(e.event, "StartResponse") << e.frame;
      rapidjson::Document d = e.json();
      if (!d.IsObject())
        return seats;
      for (int s = 0; s < n; ++s)
        seats[v].ids.push_back(d["details"][s]["userId"].GetString());
    }
    return seats;
  }

  // Waits (a few seconds at most) until `done` holds: the cluster's state is written by the
  // processes' own threads, a moment after the players hear of what changed it.
  static bool eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  testing_support::PostgresDatabase database;
  std::unique_ptr<ludo::cluster::RedisPool> pool;
  std::unique_ptr<ludo::cluster::ClusterState> shared;
  std::vector<std::unique_ptr<ludo::match::MatchServer>> others;
  std::map<std::string, unsigned short> ports;
};

TEST_F(MatchClusterTest, PlayersWhoReachedDifferentProcessesPlayOneMatchWhereTheFirstArrived) {
  struct Case {
    std::vector<int> at;  // the process each player reached, in order
    int fee;
  };
  const Case cases[] = {{{0, 1}, 100}, {{2, 0, 1}, 50}, {{1, 0, 2, 0}, 200}};
  startCluster(3);
  for (const Case& c : cases) {
    SCOPED_TRACE("players at " + testing::PrintToString(c.at));
    const int n = static_cast<int>(c.at.size());
    std::vector<TestSeat> seats = seatAcross(
        c.at,
        [&](MatchClient& client, const std::string& account) { client.join(account, n, c.fee); });
    ASSERT_FALSE(HasFailure());
    // Every fee is held by the process that runs the table, whichever process the player reached.
    for (int p = 0; p < 3; ++p)
      EXPECT_EQ(store().heldTables("holder-n" + std::to_string(p)).size(), p == c.at[0] ? 1u : 0u)
          << "process " << p;
    for (const TestSeat& seat : seats)
      EXPECT_EQ(coins(seat.account), 1000 - c.fee);
    const PlayedMatch m = playToEnd(seats, c.fee);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(store().matchRecord(m.matchId).has_value());
    EXPECT_TRUE(booksBalance());
    // The table is let go in Redis, and its players may sit anywhere again.
    EXPECT_TRUE(eventually([&] { return !shared->leaseHolder(m.matchId); }));
    for (const TestSeat& seat : seats)
      EXPECT_TRUE(eventually([&] { return !shared->tableOf(seat.account); })) << seat.account;
  }
}

TEST_F(MatchClusterTest, APrivateRoomIsJoinedFromEveryProcessAndItsCodeLetGoWithIt) {
  startCluster(3);
  const std::string code = "R" + ludo::match::randomHex(3);
  std::string owner;
  std::vector<TestSeat> seats =
      seatAcross({1, 0, 2}, [&](MatchClient& client, const std::string& account) {
        if (owner.empty()) {
          owner = account;
          ASSERT_TRUE(
              store().createRoomCode(code, owner, std::time(nullptr) + 600, std::time(nullptr)));
          client.createRoom(account, code, 3);
        } else {
          client.joinRoom(account, code);
        }
      });
  ASSERT_FALSE(HasFailure());
  // Once the room is full the code leads nowhere: a latecomer anywhere hears of no such room.
  EXPECT_TRUE(eventually([&] { return !shared->roomTable(code); }));
  TestSeat late;
  late.account = newAccount("Late");
  EXPECT_EQ(arrive(late, 2, [&](MatchClient& c) { c.joinRoom(late.account, code); }).event,
            "NoUserResponse");
  const PlayedMatch m = playToEnd(seats, 0);
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(store().matchRecord(m.matchId).has_value());
}

TEST_F(MatchClusterTest, APlayerSentToATableThatStartedWithoutItPaysNothingAndMayAskAgain) {
  config.fillWithComputers = true;
  startCluster(2);
  TestSeat first, second;
  first.account = newAccount("First");
  second.account = newAccount("Second");
  EXPECT_EQ(arrive(first, 0, [&](MatchClient& c) { c.join(first.account, 2, 500); }).event,
            "JoinResponse");
  second.client = std::make_unique<MatchClient>(ports.at("n1"));
  second.client->open();
  second.client->join(second.account, 2, 500);
  ServerEvent redirect = second.client->next();
  ASSERT_EQ(redirect.event, "Redirect");
  // The countdown ends before the second player arrives: a computer takes the seat.
  ASSERT_TRUE(clock->fire(config.countdown));
  EXPECT_EQ(first.client->expect("StartResponse").event, "StartResponse");
  rapidjson::Document d;
  d.Parse(redirect.frame.c_str());
  second.client = std::make_unique<MatchClient>(ports.at(d["node"].GetString()));
  second.client->open();
  second.client->resume(d["token"].GetString());
  second.client->expect("Resumed");
  EXPECT_EQ(second.client->next().event, "NoUserResponse");
  EXPECT_EQ(coins(second.account), 1000);
  // The seat promised there is free again: the next request opens a table where it is asked.
  std::string to;
  EXPECT_EQ(arrive(
                second, 1, [&](MatchClient& c) { c.join(second.account, 2, 500); }, &to)
                .event,
            "JoinResponse");
  EXPECT_EQ(to, "");
  EXPECT_EQ(coins(second.account), 500);
}

// A process told to stop while another runs hands its matches over instead of letting them play
// out its grace period and refunding the rest: each stops acting at once, its players resume on
// the other process, which takes it over from its last state, and it plays to the end there with
// the same dice and nothing given back on the way.
TEST_F(MatchClusterTest, AStoppingProcessHandsItsMatchesOverAndTheyPlayOnElsewhere) {
  startCluster(2);
  std::vector<TestSeat> seats = seatAcross(
      {0, 1},
      [&](MatchClient& client, const std::string& account) { client.join(account, 2, 100); });
  ASSERT_FALSE(HasFailure());
  bool movedOver = false;
  const PlayedMatch m = playToEnd(seats, 100, [&](int rolls) {
    if (movedOver || rolls < 6)
      return;
    movedOver = true;
    std::thread stopping([&] { server->drain(); });
    // n0 closes their connections without another frame once the lease is let go.
    for (TestSeat& seat : seats)
      EXPECT_EQ(seat.client->next().event, "");
    for (TestSeat& seat : seats) {
      const std::string token = seat.client->token;
      seat.client = std::make_unique<MatchClient>(ports.at("n1"));
      seat.client->open();
      seat.client->resume(token);
      EXPECT_EQ(seat.client->next().event, "Session");
      seat.client->expect("Resumed");
    }
    stopping.join();
    EXPECT_TRUE(store().heldTables("holder-n0").empty());
    EXPECT_EQ(store().heldTables("holder-n1").size(), 1u);
  });
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(movedOver);
  const std::optional<std::string> record = store().matchRecord(m.matchId);
  ASSERT_TRUE(record);
  const ludo::match::Verification check = ludo::match::verifyRecord(*record);
  EXPECT_TRUE(check.ok) << check.problem;
  EXPECT_TRUE(booksBalance());
}

}  // namespace

TEST_F(MatchClusterTest, FeesHeldForATableThatNoProcessRunsGoBackAfterTheWindow) {
  config.orphanAfter = Millis(300);
  startCluster(2);
  // A table that runs: its fee stays held however long it waits.
  TestSeat waiting;
  waiting.account = newAccount("Waiting");
  EXPECT_EQ(arrive(waiting, 0, [&](MatchClient& c) { c.join(waiting.account, 2, 100); }).event,
            "JoinResponse");
  // A table whose process died: held under that process's name, with no lease in Redis.
  const std::string orphan = newAccount("Orphan");
  ASSERT_TRUE(store().holdFee({"orphaned-table", 0, orphan, 300, "holder-gone"}));
  shared->addHolder("holder-gone");
  EXPECT_EQ(coins(orphan), 700);
  EXPECT_TRUE(eventually([&] { return coins(orphan) == 1000; }));
  EXPECT_TRUE(store().heldTables("holder-gone").empty());
  EXPECT_EQ(coins(waiting.account), 900);
  EXPECT_EQ(store().heldTables("holder-n0").size(), 1u);
  EXPECT_TRUE(booksBalance(false));
}
