/*
 * Runs a match server in the test process and plays against it through real client connections,
 * checking what the server sends against an independent run of the rules. A test may change the
 * settings after SetUp, then starts the server, seats players and plays; TearDown stops the server
 * and checks the coins. The server and the test work on one store, so balances can be read while a
 * match runs. The full playthrough predicts each message from the fixed seed and a local game,
 * which must stay in step with the server.
 */
#include "tests/server/match/MatchFixture.h"

#include "server/match/Fairness.h"
#include "tests/support/TestPaths.h"

using ludo::match::Millis;
namespace rules = ludo::rules;
namespace protocol = ludo::protocol;

void MatchTest::SetUp() {
  folder = testing_support::makeTempDir("match");
  storage = std::make_unique<FlakyStore>(ludo::server::openStore(folder + "/ludo.sqlite"));
  // Port 0 lets the system pick a free port; connect() asks the server which one it got.
  config.port = 0;
  config.countdown = Millis(60000);
  config.roomWait = Millis(60000);
  config.startDelay = Millis(0);
  config.noMoveDelay = Millis(0);
  config.stepDelay = Millis(0);
  config.botRollDelay = Millis(0);
  config.botMoveDelay = Millis(0);
  config.turnLimit = Millis(60000);
  config.resumeWindow = Millis(60000);
  config.fillWithComputers = false;
  // playToEnd works out the dice from this same seed, so a test that sets another cannot use it.
  config.fixedSeed = kTestSeed;
  config.clock = clock;
  // Scripted players answer at once; the flood limit has a test of its own.
  config.floodRate = 1e9;
  config.floodBurst = 1e9;
}

void MatchTest::TearDown() {
  storage->slowDown("");  // a failed test leaves no store call hanging
  if (server)
    server->stop();
  // Whatever the scenario, a stopped server holds nothing and has lost or made no coin.
  EXPECT_TRUE(booksBalance());
}

// Example: two accounts of 1000 sit down at a fee of 100, so accounts 1800 + house 0 + held 200 =
// 2000 given. Only newAccount raises coinsGiven; coins added to the store in another way would
// upset the sum.
testing::AssertionResult MatchTest::booksBalance(bool nothingHeld) {
  const ludo::server::LedgerTotals t = store().ledgerTotals();
  if (t.accounts + t.house + t.held != coinsGiven)
    return testing::AssertionFailure() << "accounts " << t.accounts << " + house " << t.house
                                       << " + held " << t.held << " != " << coinsGiven << " given";
  if (nothingHeld && t.holds != 0)
    return testing::AssertionFailure() << t.holds << " fees still held";
  return testing::AssertionSuccess();
}

ludo::server::Store& MatchTest::store() {
  return *storage;
}

void MatchTest::startServer() {
  server = std::make_unique<ludo::match::MatchServer>(store(), config);
  server->start();
}

// The counter keeps ids distinct within a test, and the image stays in 1 to 30: the 29th account
// gets 30, the 30th gets 1.
std::string MatchTest::newAccount(const std::string& name, std::int64_t coins) {
  ludo::server::Account a;
  a.id = "acct" + std::to_string(++accountCount) + ludo::match::randomHex(6);
  a.name = name;
  a.image = accountCount % 30 + 1;
  a.coins = coins;
  EXPECT_TRUE(store().createAccount(a));
  coinsGiven += coins;
  return a.id;
}

std::unique_ptr<MatchClient> MatchTest::connect() {
  auto c = std::make_unique<MatchClient>(server->port());
  c->open();
  return c;
}

std::int64_t MatchTest::coins(const std::string& account) {
  // The account must exist, since the result is dereferenced unchecked.
  return store().account(account)->coins;
}

// Frames read straight from the client bypass this record, and a timeout adds an empty frame.
ServerEvent MatchTest::nextOf(TestSeat& seat) {
  ServerEvent e = seat.client->next();
  seat.frames.push_back(e.frame);
  return e;
}

// A mismatch does not stop the caller, so long runs of these checks need a HasFailure() test after
// them.
ServerEvent MatchTest::expectExact(TestSeat& seat, const std::string& name,
                                   const std::string& data) {
  ServerEvent e = nextOf(seat);
  EXPECT_EQ(e.event, name);
  EXPECT_EQ(e.data, data) << name;
  return e;
}

namespace {

// The text is compared letter by letter, so the key order matters, and the name is not escaped.
std::string playerJson(const std::string& id, const std::string& name, int image) {
  return R"({"userId":")" + id + R"(","userName":")" + name + R"(","fbId":"","image":)" +
         std::to_string(image) + "}";
}

}  // namespace

// Players join one at a time, so the index here is also the seat number. After join i, seats 0 to
// i each have one JoinResponse to read: 1 + 2 + 3 = 6 in all for three players. Works for up to
// four players and expects nobody else at the table.
std::vector<TestSeat> MatchTest::seatTable(int n, int fee) {
  static const char* names[] = {"Ann", "Bob", "Cid", "Dee"};
  std::vector<TestSeat> seats(n);
  std::vector<int> images(n);
  for (int i = 0; i < n; ++i) {
    seats[i].account = newAccount(names[i]);
    images[i] = store().account(seats[i].account)->image;
    seats[i].client = connect();
    seats[i].client->join(seats[i].account, n, fee, names[i]);
    // Every seated player hears of the newcomer, with every seat so far in seat order.
    for (int v = 0; v <= i; ++v) {
      ServerEvent e = nextOf(seats[v]);
      EXPECT_EQ(e.event, "JoinResponse");
      rapidjson::Document d = e.json();
      EXPECT_TRUE(d.IsObject()) << e.frame;
      // Indexing into something that is not an object would abort inside rapidjson, so the seating
      // ends here.
      if (!d.IsObject())
        return seats;
      EXPECT_EQ(d["details"].Size(), static_cast<unsigned>(i + 1));
      std::string details = "[";
      for (int s = 0; s <= i; ++s) {
        // Aliases can't be predicted, so the ids come from the message itself; only the reader's
        // own is known beforehand.
        const std::string id = d["details"][s]["userId"].GetString();
        if (s == v) {
          EXPECT_EQ(id, seats[v].account);
        }
        details += (s ? "," : "") + playerJson(id, names[s], images[s]);
      }
      details += "]";
      const std::string newcomer = d["details"][i]["userId"].GetString();
      EXPECT_EQ(e.data, R"({"limit":)" + std::to_string(n) + R"(,"details":)" + details +
                            R"(,"userId":")" + newcomer + R"(","time":0})");
    }
  }
  for (int v = 0; v < n; ++v) {
    ServerEvent e = nextOf(seats[v]);
    EXPECT_EQ(e.event, "StartResponse");
    rapidjson::Document d = e.json();
    for (int s = 0; s < n; ++s)
      seats[v].ids.push_back(d["details"][s]["userId"].GetString());
    EXPECT_EQ(seats[v].ids[v], seats[v].account);
    EXPECT_TRUE(d.HasMember("seedHash") && d.HasMember("matchId"));
  }
  // Another player's id is an alias, the same on every device, and never an account id.
  for (int s = 0; s < n; ++s) {
    // The next seat's view serves as the reference; for two or more players it is never the seat's
    // own view, which holds the account id.
    const std::string alias = seats[(s + 1) % n].ids[s];
    for (int v = 0; v < n; ++v) {
      if (v == s)
        continue;
      EXPECT_EQ(seats[v].ids[s], alias);
      for (const TestSeat& other : seats)
        EXPECT_NE(seats[v].ids[s], other.account);
    }
  }
  return seats;
}

// Expects seats as seatTable leaves them, with StartResponse read and no turn yet. Each pass of
// the loop is one roll, and the seats' messages are read in the order the server must send them.
PlayedMatch MatchTest::playToEnd(std::vector<TestSeat>& seats, int fee,
                                 const std::function<void(int rolls)>& atTurn) {
  const int n = static_cast<int>(seats.size());
  PlayedMatch m;
  rules::Game g(n);
  const std::vector<int> board = rules::seatsFor(n);
  // The rules number seats by their place on the board; this turns such a number back into an
  // index into seats.
  auto playerAt = [&](int b) {
    return static_cast<int>(std::find(board.begin(), board.end(), b) - board.begin());
  };
  const auto firstChoice = [](int) { return 0; };
  std::int64_t potLeft = static_cast<std::int64_t>(fee) * n;
  const std::vector<std::int64_t> prizes = n == 2 ? std::vector<std::int64_t>{2LL * fee}
                                           : n == 3
                                               ? std::vector<std::int64_t>{2LL * fee, 1LL * fee}
                                               : std::vector<std::int64_t>{3LL * fee, 1LL * fee};
  int lastTurn = -1;
  // The cap keeps a game that never ends from looping forever; the check after the loop then
  // fails.
  while (!g.over() && m.rolls < 2000) {
    const int cur = playerAt(g.turn());
    if (cur == lastTurn)
      ++m.extraRolls;
    lastTurn = cur;
    for (int v = 0; v < n; ++v)
      expectExact(seats[v], "TurnResponse", R"({"userId":")" + seats[v].ids[cur] + R"("})");
    if (atTurn) {
      atTurn(m.rolls);
      if (HasFailure())
        return m;
    }
    // The roll index counts from 0 across all players, and m.rolls is already one higher on the
    // lines below.
    const int d = ludo::match::rollFromSeed(kTestSeed, m.rolls++);
    m.sixes += d == 6;
    seats[cur].client->roll(1 + m.rolls % 6);  // the value a device announces is only a request
    const rules::RollOptions o = g.options(d);
    for (int v = 0; v < n; ++v) {
      std::string movable;
      for (int k = 0; k < 4; ++k)
        movable += std::string(k ? "," : "") + "\"" + std::string(protocol::kTokenNames[k]) +
                   "\":" + (o.movable[k] ? "true" : "false");
      expectExact(seats[v], "DiceResponse",
                  R"({"userId":")" + seats[v].ids[cur] + R"(","val":)" + std::to_string(d) +
                      R"(,"NoOfMoveableCoockie":)" + std::to_string(o.count) +
                      R"(,"moveAbleCoockie":{)" + movable + "}}");
    }
    // Once a message differs, the two games may be out of step, and every further read could wait
    // its full timeout.
    if (HasFailure())
      return m;
    // With nothing to move the device sends nothing; the next TurnResponse shows that the server
    // passed the turn too.
    if (o.count == 0) {
      g.passTurn();
      continue;
    }
    int k = -1;
    if (o.count == 1) {
      for (int j = 0; j < 4; ++j)
        if (o.movable[j])
          k = j;
    } else {
      k = rules::computerChoice(g, d, firstChoice);
    }
    const std::string name(protocol::kTokenNames[k]);
    seats[cur].client->move(name, d);
    const rules::MoveOutcome out = g.move(k, d);
    for (int v = 0; v < n; ++v)
      expectExact(seats[v], "MoveResponse",
                  R"({"userId":")" + seats[v].ids[cur] + R"(","move":")" + name +
                      R"(","coockieChange":)" + std::to_string(d) + R"(,"isFirst":)" +
                      (out.fromYard ? "true" : "false") + "}");
    if (out.captured) {
      ++m.captures;
      // The capture names a board seat, which has to be mapped before it can pick an id.
      const int owner = playerAt(out.captured->first);
      for (int v = 0; v < n; ++v)
        expectExact(seats[v], "KillResponse",
                    R"({"userId":")" + seats[v].ids[owner] + R"(","Coockie":")" +
                        std::string(protocol::kTokenNames[out.captured->second]) + R"("})");
    }
    if (out.seatFinished) {
      // Taken before the push, so the first finisher has place 0. With four players and a fee of
      // 100, places 0, 1 and 2 win 300, 100 and 0.
      const std::size_t place = m.finishers.size();
      m.finishers.push_back(cur);
      const std::int64_t prize = std::min(place < prizes.size() ? prizes[place] : 0, potLeft);
      potLeft -= prize;
      std::string winners;
      // The list is written as the finisher's device sees it: its own account id, and aliases for
      // the others.
      for (std::size_t w = 0; w < m.finishers.size(); ++w)
        winners += std::string(w ? "," : "") + "\"" + seats[cur].ids[m.finishers[w]] + "\"";
      expectExact(seats[cur], "WinResponse",
                  R"({"userId":")" + seats[cur].account + R"(","allWinner":[)" + winners +
                      R"(],"winAmount":)" + std::to_string(prize) + "}");
      // Read before the next roll is sent, so it shows what was stored while the match was still
      // going on.
      m.atWin.push_back(*store().account(seats[cur].account));
    }
    if (HasFailure())
      return m;
    // An extra roll keeps the turn, unless the seat that earned it has just brought its last token
    // home.
    if (!g.over() && (!out.extraRoll || g.finished(g.turn())))
      g.passTurn();
  }
  EXPECT_TRUE(g.over());
  m.loser = playerAt(g.loser());
  for (int v = 0; v < n; ++v)
    expectExact(seats[v], "GameOverResponse", R"({"looser":")" + seats[v].ids[m.loser] + R"("})");
  for (int v = 0; v < n; ++v) {
    ServerEvent e = nextOf(seats[v]);
    EXPECT_EQ(e.event, "MatchEnd");
    rapidjson::Document d;
    // The seed and match id sit at the top level of the frame, not in its data.
    d.Parse(e.frame.c_str());
    if (d.IsObject() && d.HasMember("seed") && d.HasMember("matchId")) {
      m.seed = d["seed"].GetString();
      m.matchId = d["matchId"].GetString();
    }
  }
  m.seedHash = ludo::match::seedCommitment(m.seed);
  return m;
}
