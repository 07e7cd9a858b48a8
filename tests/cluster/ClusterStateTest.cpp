// The cluster's shared state against a real Redis server: each primitive, and the races between
// processes that it must settle (several pools stand for several processes: each has its own
// connections, which is all Redis sees of a process).
#include "server/cluster/ClusterState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/RedisServer.h"

namespace {

using ludo::cluster::ClusterState;
using ludo::cluster::Millis;
using ludo::cluster::RedisAddress;
using ludo::cluster::RedisError;
using ludo::cluster::RedisPool;

// Far longer than a test runs, so nothing given this lifetime expires halfway through. Tests about
// expiry pass 20 to 40 milliseconds instead, well inside the five seconds that `eventually` waits.
constexpr Millis kLong{60000};

// Nothing deletes the keys after a test, so tests are kept apart by the random key prefix alone: a
// ClusterState built without `prefix_` could meet the leases and queues of another test or an
// earlier run.
class ClusterStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& redis = testing_support::sharedRedis();
    // A skip inside SetUp also keeps the test body from running, so `process()` never has to parse
    // an empty URL.
    if (redis.url.empty())
      GTEST_SKIP() << "Redis is not available: " << redis.problem;
    std::random_device device;
    prefix_ = "test" + std::to_string(device()) + ":";
  }

  // A process of the cluster: its own connections, the same keys.
  struct Process {
    // `state` is built on `*pool`, so the order of these members matters: they are destroyed in
    // reverse, state first. Holding the pool by pointer also keeps its address unchanged when a
    // Process is moved into a vector.
    std::unique_ptr<RedisPool> pool;
    std::unique_ptr<ClusterState> state;
  };
  // `connections` is the size of the pool. Tests that run one thread per process pass 2, and the
  // one with eight writers on a single process passes 8, one connection for each writer.
  Process process(int connections = 4) {
    Process p;
    RedisPool::Options options;
    options.connections = connections;
    p.pool = std::make_unique<RedisPool>(RedisAddress::parse(testing_support::sharedRedis().url),
                                         options);
    p.state = std::make_unique<ClusterState>(*p.pool, prefix_);
    return p;
  }

  // Waits (for Redis's clock, not ours) until `done` holds, for at most a few seconds.
  template <typename Condition>
  static bool eventually(Condition done) {
    // The steady clock cannot be set back or forward, so a change of the system time neither cuts
    // the wait short nor stretches it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last look after the deadline, for a condition that came true during the final sleep.
    return done();
  }

  std::string prefix_;
};

TEST_F(ClusterStateTest, OneHolderPerLeaseWhateverHowManyClaimAtOnce) {
  constexpr int kProcesses = 6;
  constexpr int kTables = 150;
  std::vector<Process> processes;
  for (int i = 0; i < kProcesses; ++i)
    processes.push_back(process(2));
  // Each thread appends to its own inner vector and the outer one is never resized, so no lock is
  // needed. The main thread reads them after the joins.
  std::vector<std::vector<int>> won(kProcesses);
  std::vector<std::thread> threads;
  for (int i = 0; i < kProcesses; ++i) {
    // `i` is copied because the loop goes on changing it while the thread runs. The rest can be
    // captured by reference since the threads are joined before those variables go away.
    threads.emplace_back([&, i] {
      // The processes walk through the tables in the same order, which makes them compete for the
      // same lease at about the same moment.
      for (int t = 0; t < kTables; ++t) {
        if (processes[i].state->acquireLease("t" + std::to_string(t), "m" + std::to_string(i),
                                             kLong))
          won[i].push_back(t);
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  std::map<int, int> winners;
  for (int i = 0; i < kProcesses; ++i) {
    for (int t : won[i]) {
      EXPECT_EQ(winners.count(t), 0u) << "table " << t << " has two holders";
      winners[t] = i;
    }
  }
  // Together with the check for double holders this proves exactly one winner per table: 150
  // distinct tables were won and none of them twice.
  EXPECT_EQ(winners.size(), static_cast<size_t>(kTables));

  ClusterState& a = *processes[winners[0]].state;
  // Some process other than the winner of t0. The remainder wraps the last one round: if process 5
  // won, the other is (5 + 1) % 6 = 0.
  ClusterState& b = *processes[(winners[0] + 1) % kProcesses].state;
  const std::string holder = "m" + std::to_string(winners[0]);
  const std::string other = "m" + std::to_string((winners[0] + 1) % kProcesses);
  EXPECT_EQ(a.leaseHolder("t0"), holder);
  EXPECT_TRUE(a.acquireLease("t0", holder, kLong)) << "the holder takes its own lease again";
  EXPECT_TRUE(a.renewLease("t0", holder, kLong));
  EXPECT_FALSE(b.renewLease("t0", other, kLong));
  EXPECT_FALSE(b.releaseLease("t0", other));
  EXPECT_EQ(b.leaseHolder("t0"), holder);
  EXPECT_TRUE(a.releaseLease("t0", holder));
  EXPECT_FALSE(a.leaseHolder("t0"));
  // The lease had up to a minute left, so this succeeds because of the release and not because
  // time ran out.
  EXPECT_TRUE(b.acquireLease("t0", other, kLong));
}

TEST_F(ClusterStateTest, AnExpiredLeaseGoesToTheNextProcessAndFencesOffTheOldOne) {
  Process old = process(), next = process();
  // Short enough to run out while `eventually` waits, but the save and the refused claim just
  // below must both happen while it is still held.
  ASSERT_TRUE(old.state->acquireLease("t", "m1", Millis(40)));
  ASSERT_EQ(old.state->saveSnapshot("t", "m1", 1, "one", kLong).outcome,
            ClusterState::Write::Written);
  EXPECT_FALSE(next.state->acquireLease("t", "m2", kLong));

  // m1 stops renewing (it hangs, or died): its lease runs out on Redis's clock.
  ASSERT_TRUE(eventually([&] { return !next.state->leaseHolder("t"); }));
  ASSERT_TRUE(next.state->acquireLease("t", "m2", kLong));
  // The snapshot was saved with a lifetime of its own, so it outlives the lease of the process
  // that wrote it. That is what lets the next holder carry on from version 1.
  auto taken = next.state->loadSnapshot("t");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->version, 1u);
  EXPECT_EQ(taken->state, "one");
  ASSERT_EQ(next.state->saveSnapshot("t", "m2", 2, "two", kLong).outcome,
            ClusterState::Write::Written);

  // m1 wakes up and carries on as if it still ran the table: all of it is refused.
  EXPECT_FALSE(old.state->renewLease("t", "m1", kLong));
  EXPECT_FALSE(old.state->releaseLease("t", "m1"));
  // Version 3 is newer than the stored 2, so the version rule would let it through. The refusal
  // can come only from m1 no longer holding the lease, and the answer still reports the stored
  // version.
  auto write = old.state->saveSnapshot("t", "m1", 3, "m1's idea", kLong);
  EXPECT_EQ(write.outcome, ClusterState::Write::NotHolder);
  EXPECT_EQ(write.stored, 2u);
  EXPECT_FALSE(old.state->dropSnapshot("t", "m1"));
  EXPECT_EQ(next.state->loadSnapshot("t")->state, "two");
  EXPECT_EQ(next.state->leaseHolder("t"), "m2");
}

TEST_F(ClusterStateTest, ASnapshotOnlyMovesForward) {
  Process p = process(8);
  ClusterState& state = *p.state;
  EXPECT_FALSE(state.loadSnapshot("t"));
  EXPECT_EQ(state.saveSnapshot("t", "m1", 1, "x", kLong).outcome, ClusterState::Write::NotHolder)
      << "no lease, no write";
  ASSERT_TRUE(state.acquireLease("t", "m1", kLong));

  // The explicit length is needed because the text contains a null byte: without it the string
  // would end after "a". The line break and quotes check that the state comes back byte for byte.
  const std::string binary("a\0b\r\n\"c'", 8);
  EXPECT_EQ(state.saveSnapshot("t", "m1", 2, binary, kLong).outcome, ClusterState::Write::Written);
  auto stale = state.saveSnapshot("t", "m1", 1, "older", kLong);
  EXPECT_EQ(stale.outcome, ClusterState::Write::Stale);
  EXPECT_EQ(stale.stored, 2u);
  // An equal version counts as stale too, so a holder must raise the number for each state it
  // wants kept. The load below shows that neither refused write touched the stored bytes.
  EXPECT_EQ(state.saveSnapshot("t", "m1", 2, "same version", kLong).outcome,
            ClusterState::Write::Stale);
  EXPECT_EQ(state.loadSnapshot("t")->state, binary);

  // One holder writing on several connections at once: whatever order the writes land in,
  // the newest state is the one kept.
  std::vector<std::thread> writers;
  // The writers share out versions 3 to 200 without overlap: writer 0 takes 3, 11, 19 and so on,
  // while writer 5 takes 8, 16, up to 200.
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&, w] {
      // The outcome is ignored on purpose: a write that lands after a newer one is rightly
      // answered Stale, and which ones do depends on the scheduling.
      for (int v = 3 + w; v <= 200; v += 8)
        state.saveSnapshot("t", "m1", v, "state " + std::to_string(v), kLong);
    });
  }
  for (auto& writer : writers)
    writer.join();
  auto last = state.loadSnapshot("t");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->version, 200u);
  EXPECT_EQ(last->state, "state 200");

  EXPECT_TRUE(state.dropSnapshot("t", "m1"));
  EXPECT_FALSE(state.loadSnapshot("t"));
}

TEST_F(ClusterStateTest, ProcessesClaimingOneQueueNeverShareATicket) {
  Process a = process(), b = process();
  constexpr int kTickets = 400;
  for (int i = 0; i < kTickets; ++i)
    ASSERT_TRUE(a.state->enqueue(4, 100, "ticket" + std::to_string(i)));
  EXPECT_FALSE(b.state->enqueue(4, 100, "ticket0")) << "a ticket waits once";
  EXPECT_EQ(b.state->queueLength(4, 100), kTickets);
  EXPECT_EQ(b.state->queueLength(4, 50), 0) << "each size and fee has its own queue";

  // One list of groups per claimer, so the threads share no container. They are read after both
  // joins.
  std::vector<std::vector<std::string>> groups[2];
  // Each takes a first group before either goes on, so that both are sure to be claiming while
  // the queue still holds most of its tickets, however the threads are scheduled.
  std::latch bothStarted(2);
  auto claimer = [&](ClusterState& state, std::vector<std::vector<std::string>>& mine) {
    auto first = state.claimGroup(4, 100, 4);
    if (!first.empty())
      mine.push_back(first);
    // Reached even if the first claim came back empty. Returning before this point would leave the
    // other thread waiting at the latch forever.
    bothStarted.arrive_and_wait();
    for (;;) {
      // An empty group means fewer than four tickets are left. As 400 divides by 4, the queue is
      // drained to nothing, in 100 groups.
      auto group = state.claimGroup(4, 100, 4);
      if (group.empty())
        return;
      mine.push_back(group);
    }
  };
  std::thread first([&] { claimer(*a.state, groups[0]); });
  std::thread second([&] { claimer(*b.state, groups[1]); });
  first.join();
  second.join();

  std::set<std::string> seen;
  for (const auto& mine : groups) {
    for (const auto& group : mine) {
      EXPECT_EQ(group.size(), 4u);
      for (const auto& ticket : group)
        EXPECT_TRUE(seen.insert(ticket).second) << ticket << " claimed twice";
    }
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kTickets));
  // Neither list can be empty: when the slower claimer makes its first claim, the other is held at
  // the latch with at most four of the 400 tickets.
  EXPECT_FALSE(groups[0].empty());
  EXPECT_FALSE(groups[1].empty());

  // Too few waiting: nothing is taken. Oldest first; a ticket that left is not claimed.
  for (const char* ticket : {"p", "q", "r"})
    a.state->enqueue(3, 0, ticket);
  EXPECT_TRUE(b.state->claimGroup(3, 0, 4).empty());
  EXPECT_EQ(a.state->queueLength(3, 0), 3);
  EXPECT_TRUE(a.state->dequeue(3, 0, "q"));
  EXPECT_FALSE(a.state->dequeue(3, 0, "q"));
  a.state->enqueue(3, 0, "s");
  // The group skips "q", which left, and takes "s", which joined behind "r". It is claimed by a
  // process that enqueued none of them.
  EXPECT_EQ(b.state->claimGroup(3, 0, 3), (std::vector<std::string>{"p", "r", "s"}));
  EXPECT_FALSE(b.state->dequeue(3, 0, "p")) << "a claimed ticket has left the queue";
}

TEST_F(ClusterStateTest, ATablePromisesNoMoreSeatsThanItHasAndAnAccountOneSeat) {
  constexpr int kProcesses = 4;
  std::vector<Process> processes;
  for (int i = 0; i < kProcesses; ++i)
    processes.push_back(process(2));
  // Twelve accounts ask for the four seats of one table, from four processes at once.
  std::atomic<int> reserved{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kProcesses; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 3; ++k) {
        // The account numbers do not overlap: process 0 asks for acct0 to acct2, process 3 for
        // acct9 to acct11. A refusal can therefore only mean that the table is full.
        auto seat =
            processes[i].state->reserveSeat("t1", "acct" + std::to_string(i * 3 + k), 4, kLong);
        if (seat.outcome == ClusterState::Seat::Reserved)
          ++reserved;
        else
          EXPECT_EQ(seat.outcome, ClusterState::Seat::Full);
        // The count of taken seats is checked on refusals as well, so a table that briefly went
        // past four would show here.
        EXPECT_LE(seat.seats, 4);
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(reserved.load(), 4);
  ClusterState& state = *processes[0].state;
  const std::vector<std::string> seated = state.seatsAt("t1");
  ASSERT_EQ(seated.size(), 4u);

  // An account seated at one table is refused at another, and asking again where it sits is
  // harmless.
  EXPECT_EQ(state.tableOf(seated[0]), "t1");
  // Table t2 has no seats taken, so the refusal comes from the account's seat at t1 and not from a
  // lack of room.
  EXPECT_EQ(state.reserveSeat("t2", seated[0], 4, kLong).outcome,
            ClusterState::Seat::SeatedElsewhere);
  // Table t1 is full, yet its own player is answered Reserved and the count stays at 4: a seat
  // already held is confirmed, not refused or counted twice.
  auto again = state.reserveSeat("t1", seated[0], 4, kLong);
  EXPECT_EQ(again.outcome, ClusterState::Seat::Reserved);
  EXPECT_EQ(again.seats, 4);

  // One account asking two tables at once from two processes gets one seat.
  std::atomic<int> got{0};
  std::thread left([&] {
    // The comparison adds 1 or 0. Each table has two free seats, so only the rule of one seat per
    // account can turn a request down.
    got += processes[1].state->reserveSeat("t3", "solo", 2, kLong).outcome ==
           ClusterState::Seat::Reserved;
  });
  std::thread right([&] {
    got += processes[2].state->reserveSeat("t4", "solo", 2, kLong).outcome ==
           ClusterState::Seat::Reserved;
  });
  left.join();
  right.join();
  EXPECT_EQ(got.load(), 1);

  // A seat given back frees the account and the seat; a match's end frees them all.
  EXPECT_TRUE(state.releaseSeat("t1", seated[1]));
  EXPECT_FALSE(state.releaseSeat("t1", seated[1]));
  EXPECT_FALSE(state.tableOf(seated[1]));
  EXPECT_EQ(state.reserveSeat("t1", "late", 4, kLong).outcome, ClusterState::Seat::Reserved);
  // "late" fills the place that seated[1] gave up but goes to the end of the list, not into the
  // old position.
  EXPECT_EQ(state.seatsAt("t1").back(), "late") << "seats keep the order they were taken in";
  state.releaseAllSeats("t1");
  EXPECT_TRUE(state.seatsAt("t1").empty());
  EXPECT_FALSE(state.tableOf(seated[0]));
  // The same request was refused above while the account sat at t1. It passes now because freeing
  // the table's seats also freed its accounts.
  EXPECT_EQ(state.reserveSeat("t2", seated[0], 4, kLong).outcome, ClusterState::Seat::Reserved);
}

TEST_F(ClusterStateTest, PlayersFromEveryProcessFillOneOpenTableAtATime) {
  constexpr int kProcesses = 4;
  constexpr int kPlayers = 40;
  std::vector<Process> processes;
  for (int i = 0; i < kProcesses; ++i)
    processes.push_back(process(2));
  struct Asked {
    ClusterState::OpenSeat seat;
    std::string node;
  };
  // Sized before the threads start, so that each can fill its own elements without a lock and
  // without the vector moving.
  std::vector<Asked> asked(kPlayers);
  std::vector<std::thread> threads;
  for (int i = 0; i < kProcesses; ++i) {
    threads.emplace_back([&, i] {
      // Players are dealt out by remainder: process 1 asks for 1, 5, 9 and so on up to 37, ten
      // players for each process.
      for (int p = i; p < kPlayers; p += kProcesses) {
        asked[p].node = "m" + std::to_string(i);
        // Each request brings a table name of its own, which is used only if the call has to open
        // a table. Otherwise the answer names the table already open.
        asked[p].seat = processes[i].state->seatAtOpenTable(4, 100, "acct" + std::to_string(p),
                                                            "table" + std::to_string(p),
                                                            asked[p].node, kLong, kLong);
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  std::map<std::string, int> seatsByTable;
  ClusterState& state = *processes[0].state;
  for (const Asked& a : asked) {
    ASSERT_EQ(a.seat.outcome, ClusterState::Seat::Reserved);
    ++seatsByTable[a.seat.table];
    if (a.seat.opened) {
      EXPECT_EQ(a.seat.seats, 1);
      EXPECT_EQ(state.leaseHolder(a.seat.table), a.node) << "the opener runs the table";
    }
  }
  // Forty players at four seats make exactly ten tables. An eleventh would mean that two tables
  // had been open at once and one was left part empty.
  EXPECT_EQ(seatsByTable.size(), static_cast<size_t>(kPlayers / 4));
  for (const auto& [table, seats] : seatsByTable) {
    EXPECT_EQ(seats, 4) << table;
    EXPECT_EQ(state.seatsAt(table).size(), 4u) << table;
  }
  EXPECT_FALSE(state.openTable(4, 100)) << "the last table filled up";

  // Asking again where one sits changes nothing; another size and fee is another table.
  auto again = state.seatAtOpenTable(4, 100, "acct0", "x", "m0", kLong, kLong);
  EXPECT_EQ(again.outcome, ClusterState::Seat::SeatedElsewhere);
  EXPECT_EQ(again.table, asked[0].seat.table);
  auto first = state.seatAtOpenTable(2, 100, "a", "t2a", "m0", kLong, kLong);
  EXPECT_TRUE(first.opened);
  EXPECT_EQ(state.openTable(2, 100), "t2a");
  // Here the account's table is still open with one seat free. Asking again from another node with
  // another name leads back to t2a and opens nothing.
  auto same = state.seatAtOpenTable(2, 100, "a", "t2b", "m1", kLong, kLong);
  EXPECT_EQ(same.table, "t2a");
  EXPECT_FALSE(same.opened);

  // A table that started early (its countdown ended) takes no more seats; nor does one whose
  // process died, once its lease ran out.
  EXPECT_FALSE(state.closeOpenTable(2, 100, "t2b"));
  EXPECT_TRUE(state.closeOpenTable(2, 100, "t2a"));
  auto next = state.seatAtOpenTable(2, 100, "b", "t2c", "m1", kLong, kLong);
  EXPECT_TRUE(next.opened);
  EXPECT_EQ(next.table, "t2c");
  // Letting the lease go stands for the death of the process. Table t2c has a free seat and was
  // never closed, so only its missing lease can make the next request open t2d.
  ASSERT_TRUE(state.releaseLease("t2c", "m1"));
  auto afterDeath = state.seatAtOpenTable(2, 100, "c", "t2d", "m2", kLong, kLong);
  EXPECT_TRUE(afterDeath.opened);
  EXPECT_EQ(afterDeath.table, "t2d");
}

TEST_F(ClusterStateTest, PresenceLastsUntilTheHeartbeatsStop) {
  Process p = process();
  ClusterState& state = *p.state;
  state.heartbeat("m1", "ws://127.0.0.1:7001/", kLong);
  state.heartbeat("m2", "ws://127.0.0.1:7002/", Millis(30));
  state.heartbeat("m3", "ws://127.0.0.1:7003/", kLong);
  EXPECT_TRUE(state.isAlive("m2"));
  ASSERT_TRUE(eventually([&] { return !state.isAlive("m2"); }));
  // m2 must be gone from the list as well as from `isAlive`, without any call having removed it.
  EXPECT_EQ(state.liveNodes(),
            (std::map<std::string, std::string>{{"m1", "ws://127.0.0.1:7001/"},
                                                {"m3", "ws://127.0.0.1:7003/"}}));
  // Leaving takes effect at once, though m3's last heartbeat was good for a minute.
  state.leave("m3");
  EXPECT_FALSE(state.isAlive("m3"));
  state.heartbeat("m2", "ws://127.0.0.1:7012/", kLong);  // back, at another address
  EXPECT_EQ(state.liveNodes(),
            (std::map<std::string, std::string>{{"m1", "ws://127.0.0.1:7001/"},
                                                {"m2", "ws://127.0.0.1:7012/"}}));
  EXPECT_FALSE(state.isAlive("nobody"));
}

TEST_F(ClusterStateTest, TokensAndRoomCodesLeadToTheirTable) {
  Process p = process();
  ClusterState& state = *p.state;
  const std::string token(64, 'f');
  state.putResumeToken(token, "t1", kLong);
  EXPECT_EQ(state.resumeTable(token), "t1");
  EXPECT_FALSE(state.resumeTable(std::string(64, 'e')));
  // Redis holds no token in the clear, neither in a key nor in a value.
  auto keys = p.pool->command({"KEYS", prefix_ + "*"});
  for (const auto& key : keys.elements) {
    EXPECT_EQ(key.text.find(token), std::string::npos) << key.text;
    auto value = p.pool->command({"GET", key.text});
    EXPECT_NE(value.text, token);
  }
  state.dropResumeToken(token);
  EXPECT_FALSE(state.resumeTable(token));

  EXPECT_TRUE(state.bindRoom("ABC234", "t1", kLong));
  EXPECT_FALSE(state.bindRoom("ABC234", "t2", kLong)) << "one code, one table";
  EXPECT_EQ(state.roomTable("ABC234"), "t1");
  // Unbinding must name the table the code leads to, so a table cannot drop a code that belongs to
  // another.
  EXPECT_FALSE(state.unbindRoom("ABC234", "t2"));
  EXPECT_TRUE(state.unbindRoom("ABC234", "t1"));
  EXPECT_FALSE(state.roomTable("ABC234"));
  EXPECT_TRUE(state.bindRoom("ABC234", "t2", Millis(20)));
  EXPECT_TRUE(eventually([&] { return !state.roomTable("ABC234"); })) << "codes expire";
}

TEST(RedisPoolTest, AddressesAndFailures) {
  // The defaults let a row for a refused address stop after `valid`. The remaining fields are not
  // read for such rows.
  struct Case {
    const char* url;
    bool valid;
    const char* host = "";
    int port = 0;
    const char* password = "";
    int database = 0;
  };
  const Case cases[] = {
      {"redis://127.0.0.1:6380/2", true, "127.0.0.1", 6380, "", 2},
      {"redis://:s3cret@localhost", true, "localhost", 6379, "s3cret", 0},
      {"redis://:p@ss@db.internal:1/", true, "db.internal", 1, "p@ss", 0},
      {"http://127.0.0.1:6379", false},
      {"redis://", false},
      {"redis://host:0", false},
      {"redis://host:99999", false},
      {"redis://user:pw@host", false},
      {"redis://host/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    if (!c.valid) {
      EXPECT_THROW(RedisAddress::parse(c.url), std::invalid_argument);
      continue;
    }
    RedisAddress address = RedisAddress::parse(c.url);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    EXPECT_EQ(address.password, c.password);
    EXPECT_EQ(address.database, c.database);
    // Searching for an empty password would match at position 0 of whatever text is described and
    // fail the check. Rows without one look for a control character that the address does not
    // contain.
    EXPECT_EQ(address.describe().find(c.password[0] ? c.password : "\x01"), std::string::npos)
        << "a described address hides the password";
  }

  // Nobody listening: an error, not a hang; and the pool can be used again afterwards.
  RedisAddress nowhere = RedisAddress::parse("redis://127.0.0.1:1");
  // Building the pool stands outside the checks for exceptions, so it must succeed even with
  // nobody listening. The failure has to come from the command.
  RedisPool pool(nowhere);
  EXPECT_THROW(pool.command({"PING"}), RedisError);
  EXPECT_THROW(pool.command({"PING"}), RedisError);

  const auto& redis = testing_support::sharedRedis();
  // The skip comes this late because the checks above need no server and should run without one.
  if (redis.url.empty())
    GTEST_SKIP() << "Redis is not available: " << redis.problem;
  RedisAddress wrong = RedisAddress::parse(redis.url);
  wrong.password = "not the password";
  RedisPool refused(wrong);
  // Caught by hand instead of with EXPECT_THROW because the message has to be read: it must not
  // repeat the password, or logging the error would reveal it.
  try {
    refused.command({"PING"});
    ADD_FAILURE() << "a wrong password was let in";
  } catch (const RedisError& error) {
    EXPECT_EQ(std::string(error.what()).find("not the password"), std::string::npos);
  }
  RedisPool good(RedisAddress::parse(redis.url));
  EXPECT_EQ(good.command({"PING"}).text, "PONG");
  // An error reply from the server is thrown like a failed connection. The PING after it must get
  // its own answer, not something left over from the refused command.
  EXPECT_THROW(good.command({"NO-SUCH-COMMAND"}), RedisError);
  EXPECT_EQ(good.command({"PING"}).text, "PONG") << "an error answer leaves the connection usable";
}

}  // namespace
