// The match server over real sockets: whole matches message by message, the money in the store,
// the fairness commitment, and every way a seat is refused, freed, lost or kept.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <set>
#include <thread>

#include "server/match/Fairness.h"
#include "tests/server/match/MatchFixture.h"

using ludo::match::Millis;

namespace {

class WholeMatch : public MatchTest, public testing::WithParamInterface<int> {};

TEST_P(WholeMatch, PlaysToTheEndWithExactMessagesPrizesAndAVerifiableRecord) {
  const int n = GetParam();
  const int fee = 100;
  startServer();
  std::vector<TestSeat> seats = seatTable(n, fee);
  ASSERT_FALSE(HasFailure());
  for (const TestSeat& s : seats)
    EXPECT_EQ(coins(s.account), 1000 - fee);  // the fee is taken when the seat is taken

  const PlayedMatch m = playToEnd(seats, fee);
  ASSERT_FALSE(HasFailure());
  EXPECT_GT(m.sixes, 0);
  EXPECT_GT(m.extraRolls, 0);
  if (n == 4) {
    EXPECT_GT(m.captures, 0);
  }

  // Prizes by place: 2 players 2x the fee; 3 players 2x and 1x; 4 players 3x and 1x. The sum paid
  // is the fees taken, and only the paid places count a win; the last player counts a loss.
  const std::vector<std::int64_t> prizes = n == 2   ? std::vector<std::int64_t>{200}
                                           : n == 3 ? std::vector<std::int64_t>{200, 100}
                                                    : std::vector<std::int64_t>{300, 100};
  std::int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    const auto a = *store().account(seats[i].account);
    total += a.coins;
    const auto place = std::find(m.finishers.begin(), m.finishers.end(), i) - m.finishers.begin();
    const std::int64_t prize = place < static_cast<long>(prizes.size()) ? prizes[place] : 0;
    EXPECT_EQ(a.coins, 1000 - fee + prize) << "seat " << i;
    EXPECT_EQ(a.wins, prize > 0 ? 1 : 0) << "seat " << i;
    EXPECT_EQ(a.losses, i == m.loser ? 1 : 0) << "seat " << i;
    // A finisher's device asks for its totals as soon as it hears it won, while the others play
    // on: its prize and win are in the store by then.
    if (place < static_cast<long>(m.atWin.size())) {
      EXPECT_EQ(m.atWin[place].coins, a.coins) << "place " << place;
      EXPECT_EQ(m.atWin[place].wins, a.wins) << "place " << place;
    }
  }
  EXPECT_EQ(m.atWin.size(), static_cast<std::size_t>(n - 1));
  EXPECT_EQ(total, 1000 * n);
  // The end released every fee the table held: nothing is left for a stop to give back.
  EXPECT_TRUE(booksBalance());
  EXPECT_EQ(store().ledgerTotals().house, 0);

  // The seed revealed at the end is the one committed to at the start, and it gives every roll.
  EXPECT_EQ(m.seed, kTestSeed);
  rapidjson::Document start;
  start.Parse(seats[0].frames[0].c_str());
  const auto record = store().matchRecord(m.matchId);
  ASSERT_TRUE(record);
  const auto check = ludo::match::verifyRecord(*record);
  EXPECT_TRUE(check.ok) << check.problem;
  EXPECT_EQ(check.rolls, m.rolls);

  // No device ever saw another player's account id.
  for (int v = 0; v < n; ++v)
    for (int s = 0; s < n; ++s)
      if (s != v) {
        for (const std::string& f : seats[v].frames)
          ASSERT_EQ(f.find(seats[s].account), std::string::npos) << f;
      }
}

INSTANTIATE_TEST_SUITE_P(Players, WholeMatch, testing::Values(2, 3, 4));

TEST(Fairness, ATamperedRecordOrSeedFailsTheCheck) {
  const std::string seed = ludo::match::randomHex(32);
  std::string rolls;
  for (int i = 0; i < 20; ++i)
    rolls += std::string(i ? "," : "") + R"({"seat":0,"val":)" +
             std::to_string(ludo::match::rollFromSeed(seed, i)) + "}";
  const std::string hash = ludo::match::seedCommitment(seed);
  auto record = [&](const std::string& s, const std::string& r) {
    return R"({"seedHash":")" + hash + R"(","seed":")" + s + R"(","rolls":[)" + r + "]}";
  };
  EXPECT_TRUE(ludo::match::verifyRecord(record(seed, rolls)).ok);
  std::string changed = rolls;
  const auto at = changed.rfind("\"val\":") + 6;
  changed[at] = changed[at] == '6' ? '1' : static_cast<char>(changed[at] + 1);
  EXPECT_FALSE(ludo::match::verifyRecord(record(seed, changed)).ok);
  EXPECT_FALSE(ludo::match::verifyRecord(record(ludo::match::randomHex(32), rolls)).ok);
  EXPECT_FALSE(ludo::match::verifyRecord("not json").ok);

  // The dice are fair: every face about a sixth of the time.
  int counts[7] = {};
  for (int i = 0; i < 60000; ++i)
    counts[ludo::match::rollFromSeed(seed, i)]++;
  for (int f = 1; f <= 6; ++f)
    EXPECT_NEAR(counts[f], 10000, 400) << f;
}

TEST(TimeScale, DividesThePaceButKeepsTheTurnMarginAndTheWallClockWindows) {
  ludo::match::MatchConfig c;
  c.timeScale = 10;
  const ludo::match::MatchConfig s = ludo::match::scaledTimings(c);
  EXPECT_EQ(s.countdown, Millis(1000));
  EXPECT_EQ(s.startDelay, Millis(200));
  EXPECT_EQ(s.noMoveDelay, Millis(100));
  EXPECT_EQ(s.stepDelay, Millis(31));
  EXPECT_EQ(s.botRollDelay, Millis(100));
  EXPECT_EQ(s.botMoveDelay, Millis(50));
  // The device's 16 s turn lasts 1.6 s at ten times the pace; the margin for the round trip
  // stays whole.
  EXPECT_EQ(s.turnLimit, Millis(1600) + (c.turnLimit - ludo::match::kDeviceTurn));
  EXPECT_EQ(s.resumeWindow, c.resumeWindow);
  EXPECT_EQ(s.idleTimeout, c.idleTimeout);
  EXPECT_EQ(s.roomWait, c.roomWait);
  c.timeScale = 1;
  EXPECT_EQ(ludo::match::scaledTimings(c).turnLimit, c.turnLimit);
}

TEST_F(MatchTest, ATableNotFullWhenTheCountdownEndsRefundsEverySeat) {
  config.countdown = Millis(150);
  startServer();
  const std::string a = newAccount("Ann"), b = newAccount("Bob");
  auto ca = connect(), cb = connect();
  ca->join(a, 4, 500);
  ca->expect("JoinResponse");
  cb->join(b, 4, 500);
  cb->expect("JoinResponse");
  EXPECT_EQ(coins(a), 500);
  ASSERT_TRUE(clock->fire(config.countdown));
  // Each device hears the balance the server holds for it now, the fee given back.
  EXPECT_EQ(ca->expect("NoUserResponse").data, R"({"coin":1000})");
  EXPECT_EQ(cb->expect("NoUserResponse").data, R"({"coin":1000})");
  EXPECT_TRUE(booksBalance());
  EXPECT_EQ(coins(a), 1000);
  EXPECT_EQ(coins(b), 1000);
  // The freed players may ask again on the same connection.
  ca->join(a, 2, 50);
  ServerEvent e = ca->expect("JoinResponse");
  EXPECT_EQ(coins(a), 950);
}

TEST_F(MatchTest, ComputerPlayersFillAPublicTableAndPlayItToTheEnd) {
  config.countdown = Millis(50);
  config.fillWithComputers = true;
  startServer();
  const std::string a = newAccount("Ann");
  auto c = connect();
  c->join(a, 4, 100);
  c->expect("JoinResponse");
  ASSERT_TRUE(clock->fire(config.countdown));
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    rapidjson::Document d = c->expect("JoinResponse").json();
    ASSERT_TRUE(d.IsObject());
    EXPECT_EQ(d["details"].Size(), static_cast<unsigned>(i + 2));
    names.insert(d["details"][i + 1]["userName"].GetString());
    EXPECT_GE(d["details"][i + 1]["image"].GetInt(), 1);
  }
  EXPECT_EQ(names.size(), 3u);
  c->expect("StartResponse");
  // The house pays the computers' fees: the pot is the table's four fees.
  EXPECT_EQ(store().ledgerTotals().held, 400);
  // The person plays the first movable token whenever it is their turn; the computers play on.
  std::string lastDice;
  std::int64_t won = 0;
  int place = -1;
  for (;;) {
    ServerEvent e = c->next();
    ASSERT_FALSE(e.event.empty()) << "the match stalled";
    rapidjson::Document d = e.json();
    if (e.event == "TurnResponse" && std::string(d["userId"].GetString()) == a) {
      c->roll();
    } else if (e.event == "DiceResponse" && std::string(d["userId"].GetString()) == a) {
      for (const char* k : {"first", "secound", "third", "four"})
        if (d["moveAbleCoockie"][k].GetBool()) {
          c->move(k, d["val"].GetInt());
          break;
        }
    } else if (e.event == "WinResponse") {
      won = d["winAmount"].GetInt64();
      place = static_cast<int>(d["allWinner"].Size()) - 1;
    } else if (e.event == "MatchEnd") {
      break;
    }
  }
  // The prize is the one the table shows for the place (3x and 1x the fee), and it is paid.
  EXPECT_EQ(won, place == 0 ? 300 : place == 1 ? 100 : 0);
  EXPECT_EQ(coins(a), 900 + won);
  EXPECT_EQ(store().account(a)->wins, won > 0 ? 1 : 0);
  EXPECT_TRUE(booksBalance());
  EXPECT_EQ(store().ledgerTotals().house, 100 - won);
}

TEST_F(MatchTest, APrivateRoomSeatsFriendsByCodeWithoutAFee) {
  startServer();
  const std::string owner = newAccount("Ann"), friend1 = newAccount("Bob"),
                    stranger = newAccount("Cid");
  store().createRoomCode("ROOM42", owner, std::time(nullptr) + 3600, std::time(nullptr));
  auto co = connect(), cf = connect(), cs = connect(), cx = connect();

  cx->createRoom(stranger, "ROOM42", 2);  // only the player the code was issued to opens the room
  cx->expect("NoUserResponse");
  cf->joinRoom(friend1, "NOPE");
  cf->expect("NoUserResponse");

  co->createRoom(owner, "ROOM42", 2);
  co->expect("JoinResponse");
  cf->joinRoom(friend1, "ROOM42");
  cf->expect("JoinResponse");
  co->expect("StartResponse");
  cf->expect("StartResponse");
  cs->joinRoom(stranger, "ROOM42");  // full, and started
  cs->expect("NoUserResponse");
  EXPECT_EQ(coins(owner), 1000);
  EXPECT_EQ(coins(friend1), 1000);
}

// The player dropped never rolled: the match never really began, so the one left gets the fee
// back instead of a prize and counts no win; the dropped player's fee goes to the house.
TEST_F(MatchTest, ThreeMissedTurnsDropThePlayerAndTheOtherWins) {
  config.turnLimit = Millis(60);
  startServer();
  std::vector<TestSeat> seats = seatTable(2, 100);
  ASSERT_FALSE(HasFailure());
  // Seat 1 plays its turns by giving up at once, as a device does when its own timer runs out
  // before a roll; seat 0 never answers.
  for (int turn = 0; turn < 5; ++turn) {
    const int cur = turn % 2;
    seats[0].client->expect("TurnResponse");
    seats[1].client->expect("TurnResponse");
    if (cur == 1)
      seats[1].client->roll(0);
    else
      ASSERT_TRUE(clock->fire(config.turnLimit));
    for (TestSeat& s : seats)
      expectExact(s, "TimeOverResponse", R"({"userId":")" + s.ids[cur] + R"("})");
  }
  seats[0].client->expect("MoveMissResponse");
  expectExact(seats[1], "LeftResponse", R"({"userId":")" + seats[1].ids[0] + R"("})");
  expectExact(seats[1], "WinResponse",
              R"({"userId":")" + seats[1].account + R"(","allWinner":[")" + seats[1].account +
                  R"("],"winAmount":100})");
  seats[1].client->expect("MatchEnd");
  EXPECT_EQ(coins(seats[0].account), 900);
  EXPECT_EQ(coins(seats[1].account), 1000);
  EXPECT_EQ(store().account(seats[0].account)->losses, 0);
  EXPECT_EQ(store().account(seats[1].account)->wins, 0);
  EXPECT_EQ(store().ledgerTotals().house, 100);
}

TEST_F(MatchTest, APlayerWhoLeavesIsSkippedAndTheOthersPlayOn) {
  startServer();
  std::vector<TestSeat> seats = seatTable(3, 50);
  ASSERT_FALSE(HasFailure());
  for (TestSeat& s : seats)
    s.client->expect("TurnResponse");
  seats[1].client->leave();
  for (int v : {0, 2})
    expectExact(seats[v], "LeftResponse", R"({"userId":")" + seats[v].ids[1] + R"("})");
  // The two left play on (each rolls on its turn and moves its first movable token); the turn
  // never comes to the seat that left.
  seats[0].client->roll();
  int turns = 0;
  while (turns < 12) {
    ServerEvent e0 = seats[0].client->next(), e2 = seats[2].client->next();
    ASSERT_EQ(e0.event, e2.event);
    ASSERT_FALSE(e0.event.empty());
    rapidjson::Document d0 = e0.json(), d2 = e2.json();
    for (auto [seat, d] : {std::pair{0, &d0}, std::pair{2, &d2}}) {
      TestSeat& me = seats[seat];
      const bool mine =
          d->IsObject() && d->HasMember("userId") && me.account == (*d)["userId"].GetString();
      if (e0.event == "TurnResponse") {
        EXPECT_NE(std::string((*d)["userId"].GetString()), me.ids[1]);
        if (mine)
          me.client->roll();
      } else if (e0.event == "DiceResponse" && mine) {
        for (const char* k : {"first", "secound", "third", "four"})
          if ((*d)["moveAbleCoockie"][k].GetBool()) {
            me.client->move(k, (*d)["val"].GetInt());
            break;
          }
      }
    }
    turns += e0.event == "TurnResponse";
  }
  // A clean close also leaves at once, and the last one playing wins.
  seats[2].client->close();
  seats[0].client->expect("LeftResponse");
  seats[0].client->expect("WinResponse");
}

TEST_F(MatchTest, ADroppedConnectionResumesWithItsTokenAndGetsWhatItMissed) {
  startServer();
  std::vector<TestSeat> seats = seatTable(2, 100);
  ASSERT_FALSE(HasFailure());
  for (TestSeat& s : seats)
    s.client->expect("TurnResponse");
  const std::string token = seats[1].client->token;
  seats[1].client->drop();
  // The roll comes once the server has let the dropped connection go: a frame written to a
  // connection whose end is gone but not yet seen is lost with it (its player asks for the state
  // when it resumes).
  for (int i = 0; i < 100000 && server->stats().connections > 1; ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  ASSERT_EQ(server->stats().connections, 1u);
  seats[0].client->roll();
  seats[0].client->expect("DiceResponse");

  auto back = connect();
  back->resume(token);
  ServerEvent session = back->expect("Session");
  EXPECT_NE(session.frame.find(back->token), std::string::npos);
  rapidjson::Document state = back->expect("Resumed").json();
  ASSERT_TRUE(state.IsObject());
  EXPECT_EQ(std::string(state["details"][1]["userId"].GetString()), seats[1].account);
  EXPECT_EQ(state["tokens"].Size(), 2u);
  // What was sent while it was away comes after the state, in order.
  ServerEvent missed = back->next();
  EXPECT_EQ(missed.event, "DiceResponse");
  // The old token no longer works.
  auto again = connect();
  again->resume(token);
  EXPECT_EQ(again->next().event, "Error");
}

TEST_F(MatchTest, ADroppedConnectionThatDoesNotComeBackInTimeLosesItsSeat) {
  config.resumeWindow = Millis(100);
  startServer();
  std::vector<TestSeat> seats = seatTable(2, 100);
  ASSERT_FALSE(HasFailure());
  const std::string token = seats[1].client->token;
  seats[1].client->drop();
  ASSERT_TRUE(clock->fire(config.resumeWindow));
  seats[0].client->expect("LeftResponse");
  seats[0].client->expect("WinResponse");
  auto late = connect();
  late->resume(token);
  EXPECT_EQ(late->next().event, "Error");
}

TEST_F(MatchTest, AConnectionThatStopsAnsweringPingsLosesItsSeat) {
  config.idleTimeout = Millis(200);
  config.resumeWindow = Millis(50);
  startServer();
  std::vector<TestSeat> seats = seatTable(2, 100);
  ASSERT_FALSE(HasFailure());
  // Seat 1 no longer reads, so it answers no ping; seat 0 reads and stays. The keep-alive goes
  // by the steady clock; the resume window that follows by the server's.
  std::thread windowEnds([&] { EXPECT_TRUE(clock->fire(config.resumeWindow)); });
  seats[0].client->expect("LeftResponse", std::chrono::seconds(5));
  windowEnds.join();
  seats[0].client->expect("WinResponse");
}

TEST_F(MatchTest, AReaderThatFallsBehindIsCutOffAndTheTablePlaysOn) {
  config.maxQueuedBytes = 16 * 1024;
  startServer();
  std::vector<TestSeat> seats = seatTable(2, 100);
  ASSERT_FALSE(HasFailure());
  seats[0].client->expect("TurnResponse");
  // Seat 1 asks for the state over and over and reads none of the answers.
  for (int i = 0; i < 40000; ++i)
    seats[1].client->sendRaw(R"({"call":"FullUpdate"})");
  seats[0].client->roll();
  EXPECT_EQ(seats[0].client->next().event, "DiceResponse");
  EXPECT_TRUE(seats[1].client->closedByServer());
}

TEST_F(MatchTest, RefusedInputsChangeNothing) {
  // A seed whose first roll is a 6 and whose second is not: the first token comes out, then it
  // is the only one that may move.
  for (int i = 0;; ++i) {
    config.fixedSeed = ludo::match::sha256Hex(std::to_string(i));
    if (ludo::match::rollFromSeed(config.fixedSeed, 0) == 6 &&
        ludo::match::rollFromSeed(config.fixedSeed, 1) != 6)
      break;
  }
  const int second = ludo::match::rollFromSeed(config.fixedSeed, 1);
  startServer();
  std::vector<TestSeat> seats = seatTable(2, 100);
  ASSERT_FALSE(HasFailure());
  MatchClient& onTurn = *seats[0].client;
  MatchClient& other = *seats[1].client;
  onTurn.expect("TurnResponse");
  other.expect("TurnResponse");

  struct Case {
    const char* what;
    MatchClient* from;
    std::string frame;
  };
  auto refused = [](const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      c.from->sendRaw(c.frame);
      EXPECT_EQ(c.from->next().event, "Error") << c.what;
    }
  };
  refused({
      {"roll from the seat not on turn", &other, R"({"call":"sendDiceValue","value":3})"},
      {"move before any roll", &onTurn, R"({"call":"sendUserMoves","token":"first","value":6})"},
      {"die value out of range", &onTurn, R"({"call":"sendDiceValue","value":7})"},
      {"garbage", &onTurn, "{{{ not json"},
      {"not an object", &onTurn, "[1,2,3]"},
      {"unknown call", &onTurn, R"({"call":"GiveMeSix"})"},
      {"missing value", &onTurn, R"({"call":"sendDiceValue"})"},
      {"second seat request", &onTurn,
       R"({"call":"NewUserJoin","userId":"x","userName":"x","tableLimit":2,"entryFee":100})"},
  });
  onTurn.roll();
  EXPECT_EQ(onTurn.expect("DiceResponse").json()["val"].GetInt(), 6);
  other.expect("DiceResponse");
  refused({
      {"a second roll", &onTurn, R"({"call":"sendDiceValue","value":3})"},
      {"move from the seat not on turn", &other,
       R"({"call":"sendUserMoves","token":"first","value":6})"},
      {"a token name that is none of the four", &onTurn,
       R"({"call":"sendUserMoves","token":"second","value":6})"},
      {"a stale die value", &onTurn, R"({"call":"sendUserMoves","token":"first","value":5})"},
  });
  onTurn.move("first", 6);
  EXPECT_EQ(onTurn.next().data, R"({"userId":")" + seats[0].account +
                                    R"(","move":"first","coockieChange":6,"isFirst":true})");
  EXPECT_EQ(onTurn.next().event, "TurnResponse");  // the six rolls again
  onTurn.move("first", 6);
  EXPECT_EQ(onTurn.next().event, "Error") << "the same move repeated";
  onTurn.roll();
  EXPECT_EQ(onTurn.next().event, "DiceResponse");
  refused(
      {{"a token that may not move", &onTurn,
        R"({"call":"sendUserMoves","token":"secound","value":)" + std::to_string(second) + "}"}});
  onTurn.move("first", second);
  EXPECT_EQ(onTurn.next().data, R"({"userId":")" + seats[0].account +
                                    R"(","move":"first","coockieChange":)" +
                                    std::to_string(second) + R"(,"isFirst":false})");

  // Frames around and past the size of a first read come in whole: each is refused once, for
  // what it asks, and the next frame starts clean.
  onTurn.expect("TurnResponse");
  for (const std::size_t size : {255u, 256u, 257u, 600u, 4000u}) {
    std::string frame = R"({"call":"GiveMeSix","pad":")";
    frame += std::string(size - frame.size() - 2, 'x') + "\"}";
    onTurn.sendRaw(frame);
    const ServerEvent refusal = onTurn.next();
    EXPECT_EQ(refusal.event, "Error") << size;
    EXPECT_NE(refusal.frame.find("unknown call"), std::string::npos) << size;
  }

  // A frame over the size cap closes that connection; the seat waits for a resume.
  other.sendRaw(R"({"call":"FullUpdate","pad":")" + std::string(8000, 'x') + "\"}");
  EXPECT_TRUE(other.closedByServer());
  EXPECT_GE(server->stats().refused, 14u);
}

TEST_F(MatchTest, AFloodOfFramesIsRefusedBeyondTheBurst) {
  config.floodRate = 1;
  config.floodBurst = 5;
  startServer();
  auto c = connect();
  for (int i = 0; i < 20; ++i)
    c->sendRaw(R"({"call":"FullUpdate"})");
  int flooded = 0;
  for (int i = 0; i < 20; ++i)
    flooded += c->next().frame.find("too many frames") != std::string::npos;
  EXPECT_GE(flooded, 14);
}

TEST_F(MatchTest, SeatRequestsWithAWrongFeeSizeAccountOrBalanceAreRefused) {
  startServer();
  const std::string poor = newAccount("Ann", 40), rich = newAccount("Bob", 100000);
  struct Case {
    const char* what;
    std::string account;
    int limit;
    int fee;
  };
  const std::vector<Case> cases = {
      {"a fee not offered at any table", rich, 2, 75},
      {"a table size of 5", rich, 5, 100},
      {"an account that does not exist", "nobody", 2, 100},
      {"a balance below the fee", poor, 2, 50},
  };
  for (const Case& c : cases) {
    auto client = connect();
    client->join(c.account, c.limit, c.fee);
    EXPECT_EQ(client->next().event, "Error") << c.what;
    EXPECT_EQ(client->next().event, "NoUserResponse") << c.what;
  }
  // The refusal names the reason and the balance the server holds.
  {
    auto client = connect();
    client->join(poor, 2, 50);
    client->expect("Error");
    EXPECT_EQ(client->next().data, R"({"coin":40,"reason":"not enough coins"})");
  }
  EXPECT_EQ(coins(poor), 40);
  EXPECT_EQ(coins(rich), 100000);
  // One account holds one seat at a time.
  auto first = connect(), second = connect();
  first->join(rich, 4, 100);
  first->expect("JoinResponse");
  second->join(rich, 4, 100);
  EXPECT_EQ(second->next().event, "Error");
  EXPECT_EQ(coins(rich), 100000 - 100);
}

TEST_F(MatchTest, AThousandSimultaneousJoinsNeverOverfillATable) {
  config.threads = 4;
  config.maxConnectionsPerAddress = 0;  // every player comes from one address
  config.fixedSeed.clear();
  startServer();
  constexpr int kPlayers = 1000;
  std::vector<std::string> accounts;
  std::vector<std::unique_ptr<MatchClient>> clients;
  for (int i = 0; i < kPlayers; ++i) {
    accounts.push_back(newAccount("P" + std::to_string(i)));
    clients.push_back(connect());
  }
  for (int i = 0; i < kPlayers; ++i)
    clients[i]->join(accounts[i], 4, 100);
  std::map<std::string, int> playersPerMatch;
  for (int i = 0; i < kPlayers; ++i) {
    for (;;) {
      ServerEvent e = clients[i]->next();
      ASSERT_FALSE(e.event.empty()) << "player " << i << " never started";
      rapidjson::Document d = e.json();
      if (e.event == "JoinResponse") {
        ASSERT_LE(d["details"].Size(), 4u);
      } else if (e.event == "StartResponse") {
        ASSERT_EQ(d["details"].Size(), 4u);
        playersPerMatch[d["matchId"].GetString()]++;
        break;
      }
    }
  }
  EXPECT_EQ(playersPerMatch.size(), static_cast<std::size_t>(kPlayers / 4));
  for (const auto& [match, count] : playersPerMatch)
    EXPECT_EQ(count, 4) << match;
}

}  // namespace

namespace {

// A private room charges nothing, but the device lets only a player with 100 coins in; the
// server holds every seat of a room to the same minimum.
TEST_F(MatchTest, APrivateRoomRefusesAnAccountBelowTheDevicesMinimum) {
  startServer();
  const std::string poor = newAccount("Ann", 99), owner = newAccount("Bob", 100);
  const std::int64_t now = std::time(nullptr);
  store().createRoomCode("POOR99", poor, now + 3600, now);
  store().createRoomCode("ROOM77", owner, now + 3600, now);
  auto cp = connect();
  cp->createRoom(poor, "POOR99", 2);
  EXPECT_EQ(cp->next().frame, R"({"event":"Error","error":"not enough coins"})");
  EXPECT_EQ(cp->next().data, R"({"coin":99,"reason":"not enough coins"})");
  auto co = connect();
  co->createRoom(owner, "ROOM77", 2);
  co->expect("JoinResponse");
  cp->joinRoom(poor, "ROOM77");
  EXPECT_EQ(cp->next().event, "Error");
  EXPECT_EQ(cp->next().event, "NoUserResponse");
  EXPECT_EQ(coins(poor), 99);
}

// The guest farm: a throwaway account sits down against a main account at the dearest two-seat
// table and leaves before its first roll. The match never really began: the main account gets
// its fee back and no win, the throwaway's fee goes to the house. Ten of them move nothing.
TEST_F(MatchTest, ThrowawayGuestsWhoLeaveAtOnceMoveNoCoinsToTheirOpponent) {
  startServer();
  const std::string main = newAccount("Main", 5000);
  auto cm = connect();
  for (int i = 0; i < 10; ++i) {
    const std::string guest = newAccount("Guest", 5000);
    cm->join(main, 2, 5000);
    cm->expect("JoinResponse");
    auto cg = connect();
    cg->join(guest, 2, 5000);
    cg->expect("StartResponse");
    cg->leave();
    cm->expect("LeftResponse");
    EXPECT_EQ(cm->expect("WinResponse").json()["winAmount"].GetInt(), 5000);
    cm->expect("MatchEnd");
    EXPECT_EQ(coins(main), 5000) << "round " << i;
    EXPECT_EQ(coins(guest), 0);
  }
  const auto account = *store().account(main);
  EXPECT_EQ(account.wins, 0);
  EXPECT_EQ(account.losses, 0);
  EXPECT_EQ(store().ledgerTotals().house, 10 * 5000);
  EXPECT_TRUE(booksBalance());
}

// A store that fails while a seat is taken: the player hears "Error" and nothing changes. A
// settlement that fails is tried again, and the players hear of the end once it is written.
TEST_F(MatchTest, AFailingStoreRefusesTheSeatAndRetriesTheSettlement) {
  startServer();
  const std::string a = newAccount("Ann"), b = newAccount("Bob");
  storage->failHolds = true;
  auto ca = connect();
  ca->join(a, 2, 100);
  EXPECT_EQ(ca->next().frame, R"({"event":"Error","error":"the store is not available"})");
  EXPECT_EQ(ca->next().data, R"({"reason":"the store is not available"})");
  EXPECT_EQ(coins(a), 1000);
  EXPECT_TRUE(booksBalance());
  storage->failHolds = false;

  ca->join(a, 2, 100);
  ca->expect("JoinResponse");
  auto cb = connect();
  cb->join(b, 2, 100);
  cb->expect("StartResponse");
  // Ann rolls, so the match has begun, and then leaves: Bob wins the pot.
  ca->expect("TurnResponse");
  storage->failSettlements = 1;
  ca->roll();
  ca->expect("DiceResponse");
  ca->leave();
  cb->expect("LeftResponse");
  EXPECT_EQ(cb->next().frame, R"({"event":"Error","error":"the result is not written yet"})");
  ASSERT_TRUE(clock->fire(Millis(250)));  // the first retry
  EXPECT_EQ(cb->expect("WinResponse").json()["winAmount"].GetInt(), 200);
  cb->expect("MatchEnd");
  EXPECT_EQ(coins(a), 900);
  EXPECT_EQ(coins(b), 1100);
  EXPECT_EQ(store().account(b)->wins, 1);
  EXPECT_TRUE(booksBalance());
}

// The store's calls run on threads of their own: a seat whose store write hangs holds up only
// itself, while another table seats its players and starts.
TEST_F(MatchTest, AStoreCallThatHangsDelaysOnlyTheSeatThatWaitsForIt) {
  startServer();
  const std::string slow = newAccount("Ann"), b = newAccount("Bob"), c = newAccount("Cid");
  storage->slowDown(slow);
  auto cs = connect();
  cs->join(slow, 2, 100);
  auto cb = connect(), cc = connect();
  cb->join(b, 2, 200);
  cb->expect("JoinResponse");
  cc->join(c, 2, 200);
  cc->expect("StartResponse");
  cb->expect("StartResponse");
  EXPECT_EQ(coins(slow), 1000);
  storage->slowDown("");
  cs->expect("JoinResponse");
  EXPECT_EQ(coins(slow), 900);
}

// Leavers before and during a three-seat match: a fee held before the start goes back, the
// leavers' fees during the match stay in the pot, and the books balance at the end.
TEST_F(MatchTest, LeaversBeforeAndDuringAMatchKeepTheBooksBalanced) {
  startServer();
  const std::string early = newAccount("Eve");
  auto ce = connect();
  ce->join(early, 3, 200);
  ce->expect("JoinResponse");
  ce->leave();  // before the start: the fee comes back
  std::vector<TestSeat> seats = seatTable(3, 200);
  ASSERT_FALSE(HasFailure());
  for (TestSeat& s : seats)
    s.client->expect("TurnResponse");
  seats[0].client->roll();
  seats[0].client->expect("DiceResponse");
  seats[1].client->leave();
  seats[2].client->leave();
  seats[0].client->expect("WinResponse");
  seats[0].client->expect("MatchEnd");
  // Neither opponent rolled: the one who stays gets the fee back, the leavers' fees go to the
  // house.
  EXPECT_EQ(coins(seats[0].account), 1000);
  EXPECT_EQ(store().account(seats[0].account)->wins, 0);
  EXPECT_EQ(store().ledgerTotals().house, 400);
  EXPECT_EQ(coins(early), 1000);
  EXPECT_TRUE(booksBalance());
}

}  // namespace
