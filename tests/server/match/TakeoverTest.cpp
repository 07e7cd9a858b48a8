// A match that outlives its server: the state a table hands out after every event, read back as
// it was written, and a second server over the same store that goes on with the match where the
// first one stopped, with the same dice, the players resuming with their tokens.
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "server/match/Fairness.h"
#include "server/match/TableState.h"
#include "tests/server/match/MatchFixture.h"
#include "tests/support/PostgresServer.h"

using ludo::match::Adoption;
using ludo::match::Millis;
using ludo::match::TableState;

namespace {

// The states one server handed out, as a process would pass them on to another.
struct StateLog {
  std::mutex mutex;
  std::map<std::string, std::vector<std::pair<std::uint64_t, std::string>>> byTable;

  ludo::match::TableStateHandler handler() {
    return [this](const std::string& table, std::uint64_t version, std::string state) {
      std::lock_guard lock(mutex);
      byTable[table].emplace_back(version, std::move(state));
    };
  }
  std::vector<std::pair<std::uint64_t, std::string>> of(const std::string& table) {
    std::lock_guard lock(mutex);
    return byTable[table];
  }
  std::string onlyTable() {
    std::lock_guard lock(mutex);
    EXPECT_EQ(byTable.size(), 1u);
    return byTable.empty() ? std::string() : byTable.begin()->first;
  }
  std::string last(const std::string& table) {
    std::lock_guard lock(mutex);
    return byTable[table].empty() ? std::string() : byTable[table].back().second;
  }
};

}  // namespace

class TableStateTest : public MatchTest {};

// Every state of a whole match reads back to the same text, versions only grow, and the states
// at the start, in the middle and at the end say what the match was then.
TEST_F(TableStateTest, EveryStateOfAMatchReadsBackAsItWasWritten) {
  StateLog states;
  config.onTableState = states.handler();
  startServer();
  std::vector<TestSeat> seats = seatTable(3, 100);
  ASSERT_FALSE(HasFailure());
  const std::string table = states.onlyTable();
  std::map<int, TableState> atRoll;  // the state at a turn's start, by the rolls made so far
  const PlayedMatch m = playToEnd(seats, 100, [&](int rolls) {
    if (rolls != 0 && rolls != 25)
      return;
    std::optional<TableState> s = ludo::match::readTableState(states.last(table));
    ASSERT_TRUE(s);
    atRoll[rolls] = *s;
  });
  ASSERT_FALSE(HasFailure());

  std::uint64_t version = 0;
  for (const auto& [v, text] : states.of(table)) {
    EXPECT_GT(v, version);
    version = v;
    std::optional<TableState> s = ludo::match::readTableState(text);
    ASSERT_TRUE(s) << text;
    EXPECT_EQ(s->version, v);
    EXPECT_EQ(ludo::match::writeTableState(*s), text);
  }
  ASSERT_EQ(atRoll.size(), 2u);
  const TableState& first = atRoll[0];
  EXPECT_EQ(first.phase, "roll");
  EXPECT_EQ(first.rollCount, 0u);
  EXPECT_EQ(first.seed, kTestSeed);
  EXPECT_EQ(first.seedHash, ludo::match::seedCommitment(kTestSeed));
  EXPECT_EQ(first.pot, 300);
  ASSERT_EQ(first.seats.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(first.seats[i].accountId, seats[i].account);
    EXPECT_EQ(first.seats[i].tokenHash, ludo::match::sha256Hex(seats[i].client->token));
    EXPECT_EQ(first.seats[i].fee, 100);
  }
  // The turn's limit and the record so far are there as the table kept them.
  EXPECT_EQ(first.turnDue - first.writtenAt, config.turnLimit.count());
  const TableState& middle = atRoll[25];
  EXPECT_EQ(middle.rollCount, 25u);
  EXPECT_EQ(middle.rolls.size(), 50u);
  EXPECT_TRUE(middle.started);

  const TableState last = *ludo::match::readTableState(states.last(table));
  EXPECT_TRUE(last.closed);
  EXPECT_EQ(last.rollCount, static_cast<std::uint64_t>(m.rolls));
  EXPECT_EQ(last.winners.size(), 2u);
  EXPECT_EQ(last.potLeft, 0);
}

TEST_F(TableStateTest, AStateThatDoesNotHoldTogetherIsRefused) {
  startServer();
  TableState good;
  good.tableId = "t1";
  good.limit = 2;
  good.phase = "waiting";
  ASSERT_TRUE(ludo::match::readTableState(ludo::match::writeTableState(good)));
  const auto change = [&](auto edit) {
    TableState s = good;
    edit(s);
    return ludo::match::writeTableState(s);
  };
  std::string wrongPhase = ludo::match::writeTableState(good);
  wrongPhase.replace(wrongPhase.find("\"waiting\""), 9, "\"dancing\"");
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "{{"},
      {"another format", change([](TableState& s) { s.format = 2; })},
      {"no table id", change([](TableState& s) { s.tableId.clear(); })},
      {"a table of five", change([](TableState& s) { s.limit = 5; })},
      {"more seats than the table has", change([](TableState& s) { s.seats.resize(3); })},
      {"a winner who has no seat", change([](TableState& s) { s.winners = {0}; })},
      {"more rolls drawn than recorded", change([](TableState& s) { s.rollCount = 1; })},
      {"a die of seven", change([](TableState& s) {
         s.rollCount = 1;
         s.rolls = "07";
       })},
      {"a fifth token", change([](TableState& s) { s.moves = "043"; })},
      {"started without its seats", change([](TableState& s) { s.started = true; })},
      {"an unknown phase", wrongPhase},
  };
  for (const auto& [what, text] : cases) {
    EXPECT_FALSE(ludo::match::readTableState(text)) << what;
    EXPECT_EQ(server->adopt(text), Adoption::Refused) << what;
  }
}

// Two servers over one store, as two processes: A plays, stops the table at once, B goes on.
class TakeoverTest : public MatchTest, public testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    MatchTest::SetUp();
    std::string location = folder + "/shared.sqlite";
    if (std::string(GetParam()) == "PostgreSQL") {
      database.emplace();
      if (!database->available())
        GTEST_SKIP() << database->problem();
      location = database->url();
    }
    storage = std::make_unique<FlakyStore>(ludo::server::openStore(location));
    secondStore = ludo::server::openStore(location);
    config.holder = "match-a";
    config.onTableState = statesA.handler();
  }
  void TearDown() override {
    if (second)
      second->stop();
    MatchTest::TearDown();
  }

  void startSecond() {
    ludo::match::MatchConfig b = config;
    b.holder = "match-b";
    b.fixedSeed.clear();  // the dice come from the state's seed
    b.onTableState = statesB.handler();
    second = std::make_unique<ludo::match::MatchServer>(*secondStore, b);
    second->start();
  }

  // A stops the table; B takes it over from A's last state; the players named in `back` resume
  // on B with their tokens (the others never come back).
  void takeOver(std::vector<TestSeat>& seats, const std::vector<int>& back) {
    const std::string table = statesA.onlyTable();
    ASSERT_TRUE(server->fence(table));
    EXPECT_FALSE(server->fence(table));  // gone from A's lists
    // A let go of every connection without another frame, and of the match.
    for (TestSeat& s : seats)
      EXPECT_EQ(s.client->next().event, "");
    EXPECT_EQ(server->stats().matchesRunning, 0u);
    const std::string last = statesA.last(table);
    const std::uint64_t version = ludo::match::readTableState(last)->version;
    ASSERT_EQ(second->adopt(last), Adoption::Adopted);
    EXPECT_EQ(second->adopt(last), Adoption::Refused);  // it runs on B already
    // A's restart would give back nothing of it.
    EXPECT_TRUE(store().heldTables("match-a").empty());
    EXPECT_EQ(store().heldTables("match-b"), std::vector<std::string>{table});
    for (int i : back) {
      const std::string token = seats[i].client->token;
      seats[i].client = std::make_unique<MatchClient>(second->port());
      seats[i].client->open();
      seats[i].client->resume(token);
      EXPECT_EQ(seats[i].client->next().event, "Session");
      rapidjson::Document state = seats[i].client->expect("Resumed").json();
      ASSERT_TRUE(state.IsObject());
      EXPECT_EQ(std::string(state["matchId"].GetString()), table);
      EXPECT_EQ(std::string(state["details"][i]["userId"].GetString()), seats[i].account);
    }
    // B's states go on from A's version.
    const auto b = statesB.of(table);
    ASSERT_FALSE(b.empty());
    EXPECT_GT(b.front().first, version);
  }

  std::optional<testing_support::PostgresDatabase> database;
  std::unique_ptr<ludo::server::Store> secondStore;
  StateLog statesA, statesB;
  std::unique_ptr<ludo::match::MatchServer> second;
};

// The match goes on on B from where A stopped: every roll is the one the seed gives for its
// number, as in a match that never moved, every prize is paid once, the record verifies, and
// nothing stays held.
TEST_P(TakeoverTest, TheMatchGoesOnWithTheSameDiceAndTheBooksBalance) {
  startServer();
  startSecond();
  std::vector<TestSeat> seats = seatTable(4, 100);
  ASSERT_FALSE(HasFailure());
  bool movedOver = false;
  const PlayedMatch m = playToEnd(seats, 100, [&](int rolls) {
    // Mid-game, once a finisher's prize is paid.
    if (movedOver || rolls < 30 ||
        ludo::match::readTableState(statesA.last(statesA.onlyTable()))->winners.empty())
      return;
    movedOver = true;
    takeOver(seats, {0, 1, 2, 3});
  });
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(movedOver);
  const std::optional<std::string> record = store().matchRecord(m.matchId);
  ASSERT_TRUE(record);
  const ludo::match::Verification check = ludo::match::verifyRecord(*record);
  EXPECT_TRUE(check.ok) << check.problem;
  EXPECT_EQ(check.rolls, m.rolls);
  EXPECT_EQ(m.seed, kTestSeed);
  second->stop();
  EXPECT_TRUE(booksBalance());
}

// A seat whose player does not come back to B is dropped at the end of its resume window, as
// on one server; the one who came back plays on and the books balance.
TEST_P(TakeoverTest, ASeatNobodyResumesIsDroppedAtTheEndOfItsWindow) {
  config.turnLimit = Millis(120000);
  startServer();
  startSecond();
  std::vector<TestSeat> seats = seatTable(2, 100);
  ASSERT_FALSE(HasFailure());
  for (TestSeat& s : seats)
    s.client->expect("TurnResponse");
  takeOver(seats, {0});
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(clock->fire(config.resumeWindow));
  seats[0].client->expect("LeftResponse");
  EXPECT_EQ(seats[0].client->expect("WinResponse").json()["winAmount"].GetInt(), 100);
  seats[0].client->expect("MatchEnd");
  second->stop();
  EXPECT_TRUE(booksBalance());
  // Nobody had rolled: the match is called off, the one who stayed gets the fee back and the
  // one who left pays the house, as on one server.
  EXPECT_EQ(coins(seats[0].account), 1000);
  EXPECT_EQ(coins(seats[1].account), 900);
}

namespace {

// A person at a table with three computers: rolls on their turn and moves their first movable
// token. True for a computer's turn.
bool playAlong(TestSeat& person, const ServerEvent& e) {
  rapidjson::Document d = e.json();
  const bool mine = d.IsObject() && d.HasMember("userId") &&
                    std::string(d["userId"].GetString()) == person.account;
  if (e.event == "TurnResponse" && mine) {
    person.client->roll();
  } else if (e.event == "DiceResponse" && mine) {
    for (const char* k : {"first", "secound", "third", "four"})
      if (d["moveAbleCoockie"][k].GetBool()) {
        person.client->move(k, d["val"].GetInt());
        break;
      }
  }
  return e.event == "TurnResponse" && !mine;
}

// Plays along to the end; the rolls and moves of the match's record.
std::string playOut(TestSeat& person, ludo::server::Store& store) {
  for (;;) {
    const ServerEvent e = person.client->next();
    EXPECT_FALSE(e.event.empty()) << "the match stalled";
    if (e.event.empty())
      return {};
    playAlong(person, e);
    if (e.event != "MatchEnd")
      continue;
    rapidjson::Document end;
    end.Parse(e.frame.c_str());
    const std::string record = store.matchRecord(end["matchId"].GetString()).value_or("");
    const ludo::match::Verification check = ludo::match::verifyRecord(record);
    EXPECT_TRUE(check.ok) << check.problem;
    rapidjson::Document d;
    d.Parse(record.c_str());
    std::string both;
    for (const char* part : {"rolls", "moves"}) {
      rapidjson::StringBuffer out;
      rapidjson::Writer<rapidjson::StringBuffer> w(out);
      d[part].Accept(w);
      both += out.GetString();
    }
    return both;
  }
}

}  // namespace

// Computers play on after the takeover: a computer's roll pending on A when it stopped comes
// when it was due on B, and the match is the one an uninterrupted table plays with that seed,
// roll for roll and move for move, the computers' choices included.
TEST_P(TakeoverTest, ComputersPlayOnAsIfTheTableNeverMoved) {
  config.countdown = Millis(50);
  config.fillWithComputers = true;
  config.botRollDelay = Millis(700);
  startServer();
  config.botRollDelay = Millis(0);  // B's own steps come at once
  startSecond();
  std::vector<TestSeat> seats(1);
  TestSeat& person = seats[0];
  person.account = newAccount("Ann");
  person.client = connect();
  person.client->join(person.account, 4, 100, "Ann");
  person.client->expect("JoinResponse");
  ASSERT_TRUE(clock->fire(config.countdown));
  person.client->expect("StartResponse");
  // The person plays until a computer's turn waits for its roll on A.
  while (!playAlong(person, person.client->next()))
    ASSERT_FALSE(HasFailure());
  const std::optional<TableState> waited =
      ludo::match::readTableState(statesA.last(statesA.onlyTable()));
  ASSERT_TRUE(waited);
  EXPECT_EQ(waited->step.kind, ludo::match::TableStepState::Kind::BotRoll);
  EXPECT_EQ(waited->stepDue - waited->writtenAt, 700);
  takeOver(seats, {0});
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(clock->fire(Millis(700)));
  const std::string movedOver = playOut(person, store());

  // The same seed on a table that stays where it is.
  ludo::match::MatchConfig c = config;
  c.holder = "match-c";
  ludo::match::MatchServer third(*secondStore, c);
  third.start();
  TestSeat again;
  again.account = newAccount("Bea");
  again.client = std::make_unique<MatchClient>(third.port());
  again.client->open();
  again.client->join(again.account, 4, 100, "Bea");
  again.client->expect("JoinResponse");
  ASSERT_TRUE(clock->fire(config.countdown));
  EXPECT_EQ(playOut(again, store()), movedOver);
  third.stop();
  second->stop();
  EXPECT_TRUE(booksBalance());
}

// A table still counting down is not rebuilt: its fees go back at once. A closed one has
// nothing left to go on with.
TEST_P(TakeoverTest, ATableBeforeItsStartIsRefundedAndAClosedOneIsLeftAlone) {
  startServer();
  startSecond();
  TestSeat waiting;
  waiting.account = newAccount("Ann");
  waiting.client = connect();
  waiting.client->join(waiting.account, 4, 100, "Ann");
  waiting.client->expect("JoinResponse");
  const std::string table = statesA.onlyTable();
  ASSERT_TRUE(server->fence(table));
  EXPECT_EQ(coins(waiting.account), 900);
  EXPECT_EQ(second->adopt(statesA.last(table)), Adoption::Refunded);
  EXPECT_EQ(coins(waiting.account), 1000);
  EXPECT_TRUE(booksBalance());

  std::optional<TableState> closed = ludo::match::readTableState(statesA.last(table));
  ASSERT_TRUE(closed);
  closed->closed = true;
  EXPECT_EQ(second->adopt(ludo::match::writeTableState(*closed)), Adoption::Finished);
}

INSTANTIATE_TEST_SUITE_P(Stores, TakeoverTest, testing::Values("SQLite", "PostgreSQL"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });
