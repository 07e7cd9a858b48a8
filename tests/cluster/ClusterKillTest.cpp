// The whole cluster of server/cluster/cluster.sh with three match-server processes, bot players
// reaching it only through HAProxy's match front as a host's match connection does (following
// redirects, resuming after a drop), and one match server killed with SIGKILL in the middle of
// the matches: every match finishes, its players all end on one live process, each match's
// record replays as one game with the same dice (no move lost or doubled), nobody hears a player
// leave, and the books balance with nothing held once all is over.
//
// LUDO_KILL_BOTS sets the number of bot players (default 400, 24 under ThreadSanitizer).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

// Boost 1.74 uses std::exchange without including <utility> itself.
#include <utility>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "core/protocol/Names.h"
#include "core/rules/Rules.h"
#include "server/match/Fairness.h"
#include "server/store/Store.h"
#include "tests/support/RedisServer.h"
#include "tests/support/ServerStart.h"
#include "tests/support/TestPaths.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kCoins = 1000;
// Under ThreadSanitizer every process runs many times slower: fewer bots play.
#if defined(__SANITIZE_THREAD__)
constexpr int kDefaultBots = 24;
#else
constexpr int kDefaultBots = 400;
#endif
constexpr int kFee = 100;

std::string callFrame(
    const char* name,
    const std::function<void(rapidjson::Writer<rapidjson::StringBuffer>&)>& more) {
  rapidjson::StringBuffer b;
  rapidjson::Writer<rapidjson::StringBuffer> w(b);
  w.StartObject();
  w.Key("call");
  w.String(name);
  more(w);
  w.EndObject();
  return b.GetString();
}

std::string text(const rapidjson::Value& object, const char* key) {
  return object.IsObject() && object.HasMember(key) && object[key].IsString()
             ? object[key].GetString()
             : std::string();
}

// A player's match connection, as the host's: it seats itself, rolls and moves when its turn
// comes, follows a Redirect to the node it names, and after a drop connects to the front again
// (to its last node, which the balancer replaces when it is down) and resumes with its token.
class Bot : public std::enable_shared_from_this<Bot> {
 public:
  Bot(net::io_context& io, int port, std::string account, int limit)
      : io_(io), port_(port), account_(std::move(account)), limit_(limit) {}

  void start() { connect(); }

  // What it went through (read on its loop's thread).
  struct Summary {
    bool done = false;
    std::string problem;  // why it gave up
    std::string matchId;
    std::string endedOn;  // the process it heard the match's end from
    int drops = 0;
    int redirects = 0;
    int lefts = 0;  // "LeftResponse"s heard
  };
  Summary summary() const { return {done, problem, matchId, endedOn, drops, redirects, lefts}; }

  bool done = false;
  std::string problem;
  std::string matchId;
  std::string endedOn;
  int drops = 0;
  int redirects = 0;
  int lefts = 0;

 private:
  using Stream = websocket::stream<beast::tcp_stream>;

  void connect() {
    const int generation = ++generation_;
    ws_ = std::make_shared<Stream>(net::make_strand(io_));
    greeted_ = false;
    auto ws = ws_;
    beast::get_lowest_layer(*ws).expires_after(std::chrono::seconds(10));
    beast::get_lowest_layer(*ws).async_connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)),
        [self = shared_from_this(), ws, generation](beast::error_code ec) {
          if (ec)
            return self->retry(generation);
          beast::get_lowest_layer(*ws).expires_never();
          ws->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
          auto response = std::make_shared<websocket::response_type>();
          const std::string path = self->node_.empty() ? "/" : "/?node=" + self->node_;
          ws->async_handshake(*response, "127.0.0.1", path,
                              [self, ws, generation, response](beast::error_code ec) {
                                if (ec)
                                  return self->retry(generation);
                                self->on_ = std::string((*response)["X-Ludo-Node"]);
                                ws->text(true);
                                self->read(generation);
                              });
        });
  }

  // A connection that failed or dropped: tried again a moment later, within the resume window.
  void retry(int generation) {
    if (generation != generation_ || done || !problem.empty())
      return;
    if (attempts_++ == 0)
      since_ = Clock::now();
    if (Clock::now() - since_ > std::chrono::seconds(30)) {
      problem = "could not reach the cluster again";
      return;
    }
    auto timer = std::make_shared<net::steady_timer>(io_, std::chrono::milliseconds(100));
    timer->async_wait([self = shared_from_this(), timer](beast::error_code) { self->connect(); });
  }

  void read(int generation) {
    auto ws = ws_;
    ws->async_read(buffer_,
                   [self = shared_from_this(), ws, generation](beast::error_code ec, std::size_t) {
                     if (generation != self->generation_)
                       return;
                     if (ec) {
                       if (self->done || !self->problem.empty())
                         return;
                       // Dropped: the seat waits for a resume with the connection's token.
                       ++self->drops;
                       if (std::getenv("LUDO_KILL_VERBOSE"))
                         std::cerr << self->account_ << " on " << self->on_
                                   << " dropped: " << ec.message() << "\n";
                       if (self->seated_)
                         self->resumeWith_ = self->token_;
                       return self->retry(generation);
                     }
                     const std::string frame = beast::buffers_to_string(self->buffer_.data());
                     self->buffer_.consume(self->buffer_.size());
                     self->handle(frame);
                     if (generation == self->generation_ && !self->done)
                       self->read(generation);
                   });
  }

  void send(std::string frame) {
    outbox_.push_back(std::move(frame));
    if (!writing_)
      writeNext();
  }

  void writeNext() {
    if (outbox_.empty()) {
      writing_ = false;
      return;
    }
    writing_ = true;
    auto ws = ws_;
    auto frame = std::make_shared<std::string>(std::move(outbox_.front()));
    outbox_.pop_front();
    ws->async_write(net::buffer(*frame),
                    [self = shared_from_this(), ws, frame](beast::error_code ec, std::size_t) {
                      if (ws != self->ws_)
                        return;  // a connection given up: the new one has a queue of its own
                      if (ec) {
                        self->writing_ = false;
                        self->outbox_.clear();
                        return;
                      }
                      self->writeNext();
                    });
  }

  void closeNow() {
    ++generation_;
    outbox_.clear();
    writing_ = false;
    beast::error_code ignored;
    beast::get_lowest_layer(*ws_).socket().close(ignored);
  }

  void roll() {
    send(callFrame(ludo::protocol::kSendDiceValue.name, [](auto& w) {
      w.Key("value");
      w.Int(3);
    }));
  }

  void move(int token, int value) {
    moveValue_ = value;
    moveToken_ = token;
    send(callFrame(ludo::protocol::kSendUserMoves.name, [&](auto& w) {
      w.Key("token");
      w.String(ludo::protocol::kTokenNames[token]);
      w.Key("value");
      w.Int(value);
    }));
  }

  void handle(const std::string& frame) {
    if (std::getenv("LUDO_KILL_VERBOSE"))
      std::cerr << account_ << " "
                << std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                           .count() %
                       1000000
                << " on " << on_ << ": " << frame << "\n";
    rapidjson::Document f;
    f.Parse(frame.c_str());
    const std::string event = text(f, "event");
    rapidjson::Document d;
    d.Parse(text(f, "data").c_str());
    if (event == "Session") {
      token_ = text(f, "token");
      if (greeted_)
        return;
      greeted_ = true;
      attempts_ = 0;
      if (!resumeWith_.empty()) {
        send(callFrame(ludo::protocol::kResumeCall, [&](auto& w) {
          w.Key("token");
          w.String(resumeWith_.c_str());
        }));
      } else if (!seated_) {
        send(callFrame(ludo::protocol::kNewUserJoin.name, [&](auto& w) {
          w.Key("userId");
          w.String(account_.c_str());
          w.Key("userName");
          w.String("bot");
          w.Key("tableLimit");
          w.Int(limit_);
          w.Key("entryFee");
          w.Int(kFee);
        }));
      }
    } else if (event == ludo::protocol::kRedirectEvent) {
      ++redirects;
      node_ = text(f, "node");
      resumeWith_ = text(f, "token");
      closeNow();
      connect();
    } else if (event == ludo::protocol::kResumedEvent) {
      resumeWith_.clear();
      // The turn may have come while the connection was away.
      if (d.IsObject() && text(d, "turn") == account_) {
        if (text(d, "phase") == "roll")
          roll();
        else if (text(d, "phase") == "move" && d.HasMember("val"))
          move(0, d["val"].GetInt());
      }
    } else if (event == "JoinResponse") {
      seated_ = true;
    } else if (event == "StartResponse") {
      matchId = text(d, "matchId");
    } else if (event == "TurnResponse") {
      if (text(d, "userId") == account_)
        roll();
    } else if (event == "DiceResponse") {
      if (text(d, "userId") != account_ || d["NoOfMoveableCoockie"].GetInt() == 0)
        return;
      const rapidjson::Value& movable = d["moveAbleCoockie"];
      for (int k = 0; k < ludo::rules::kTokens; ++k)
        if (movable[ludo::protocol::kTokenNames[k]].GetBool())
          return move(k, d["val"].GetInt());
    } else if (event == "Error") {
      // A move chosen without the roll's options (after a resume): the next token is tried.
      if (text(f, "error") == "token may not move" && moveToken_ + 1 < ludo::rules::kTokens)
        move(moveToken_ + 1, moveValue_);
      else if (text(f, "error") == "unknown or expired resume token")
        problem = "its resume was refused";
    } else if (event == "LeftResponse") {
      ++lefts;
    } else if (event == "NoUserResponse") {
      problem = "no seat: " + frame;
    } else if (event == "MatchEnd") {
      done = true;
      endedOn = on_;
      closeNow();
    }
  }

  net::io_context& io_;
  const int port_;
  const std::string account_;
  const int limit_;
  std::shared_ptr<Stream> ws_;
  beast::flat_buffer buffer_;
  int generation_ = 0;
  bool greeted_ = false;
  bool seated_ = false;
  bool writing_ = false;
  std::deque<std::string> outbox_;
  std::string token_;
  std::string resumeWith_;
  std::string node_;
  std::string on_;
  int attempts_ = 0;
  Clock::time_point since_;
  int moveToken_ = 0;
  int moveValue_ = 0;
};

// Plays a match record's rolls and moves through the rules: true when they make one game, each
// roll by the seat whose turn it was and each move legal, to its end.
testing::AssertionResult replays(const std::string& record) {
  rapidjson::Document r;
  r.Parse(record.c_str());
  if (!r.IsObject())
    return testing::AssertionFailure() << "not a record";
  ludo::rules::Game g(r["limit"].GetInt());
  const rapidjson::Value& rolls = r["rolls"];
  const rapidjson::Value& moves = r["moves"];
  rapidjson::SizeType next = 0;
  for (rapidjson::SizeType i = 0; i < rolls.Size(); ++i) {
    const int seat = rolls[i]["seat"].GetInt(), value = rolls[i]["val"].GetInt();
    if (g.over() || g.turn() != seat)
      return testing::AssertionFailure() << "roll " << i << " by seat " << seat << " out of turn";
    const ludo::rules::RollOptions o = g.options(value);
    if (o.count == 0) {
      g.passTurn();
      continue;
    }
    if (next >= moves.Size() || moves[next]["seat"].GetInt() != seat ||
        moves[next]["val"].GetInt() != value)
      return testing::AssertionFailure() << "roll " << i << " has no move of its own";
    const std::string name = moves[next++]["move"].GetString();
    int k = 0;
    while (k < ludo::rules::kTokens && name != ludo::protocol::kTokenNames[k])
      ++k;
    if (k == ludo::rules::kTokens || !o.movable[k])
      return testing::AssertionFailure() << "move " << next - 1 << " is not legal";
    const ludo::rules::MoveOutcome out = g.move(k, value);
    if (!g.over() && (!out.extraRoll || g.finished(g.turn())))
      g.passTurn();
  }
  if (next != moves.Size())
    return testing::AssertionFailure() << moves.Size() - next << " moves without a roll";
  if (!g.over())
    return testing::AssertionFailure() << "the game did not end";
  return testing::AssertionSuccess();
}

TEST(ClusterKillTest, MatchesGoOnWhenAMatchServerIsKilledAndTheBooksBalance) {
  for (const char* program : {"redis-server", "haproxy"})
    if (testing_support::findProgram(program).empty())
      GTEST_SKIP() << program << " is not installed";
  const char* wanted = std::getenv("LUDO_KILL_BOTS");
  const int bots = wanted ? std::max(9, std::atoi(wanted)) : kDefaultBots;

  const std::string scratch = testing_support::makeTempDir("ludo-cluster-kill");
  const std::string state = scratch + "/state";
  const std::string log = scratch + "/launcher.log";
  // Quick matches (the pauses for rolls and walks divided by 20); the countdown outlasts the
  // seating, so every table fills with bots.
  const std::vector<std::string> args = {
      "/bin/bash",        LUDO_CLUSTER_SCRIPT, "run", "--state",     state,  "--server",
      LUDO_SERVER_BINARY, "--time-scale",      "20",  "--countdown", "3600", "--no-computers"};
  const pid_t launcher = testing_support::spawnWithLog(args, log);
  // The cluster stops with the test; the logs of a failed run are kept beside the launcher's.
  struct Stop {
    pid_t pid;
    std::string state, scratch;
    ~Stop() {
      std::error_code ignored;
      if (testing::Test::HasFailure()) {
        for (const auto& entry : fs::directory_iterator(state, ignored))
          if (entry.path().extension() == ".log")
            fs::copy_file(entry.path(), scratch + "/" + entry.path().filename().string(),
                          fs::copy_options::overwrite_existing, ignored);
        std::cerr << "the cluster's logs are in " << scratch << "\n";
      }
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      if (!testing::Test::HasFailure())
        fs::remove_all(scratch, ignored);
    }
  } stop{launcher, state, scratch};
  const auto started = Clock::now();
  while (!fs::exists(state + "/env")) {
    int status = 0;
    ASSERT_NE(waitpid(launcher, &status, WNOHANG), launcher) << readFile(log);
    ASSERT_LT(Clock::now() - started, std::chrono::seconds(120)) << readFile(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::map<std::string, std::string> env;
  {
    std::istringstream lines(readFile(state + "/env"));
    for (std::string line; std::getline(lines, line);)
      if (line.find('=') != std::string::npos)
        env[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
  }
  std::map<std::string, pid_t> pids;
  {
    std::istringstream lines(readFile(state + "/pids"));
    std::string name;
    pid_t pid = 0;
    while (lines >> name >> pid)
      pids[name] = pid;
  }
  const std::string front = env["LUDO_MATCH_SERVER_URL"];
  const int port = std::atoi(front.c_str() + front.rfind(':') + 1);
  std::string storeUrl = readFile(state + "/store");
  while (!storeUrl.empty() && storeUrl.back() == '\n')
    storeUrl.pop_back();
  setenv("PGPASSFILE", (state + "/pgpass").c_str(), 1);
  std::unique_ptr<ludo::server::Store> store = ludo::server::openStore(storeUrl);

  // Tables of 2, 3 and 4 in about equal shares, each filled whole.
  std::vector<int> limits;
  for (int limit : {2, 3, 4})
    for (int i = 0; i < bots / 3 / 12 * 12; ++i)
      limits.push_back(limit);
  while (static_cast<int>(limits.size()) < bots || std::count(limits.begin(), limits.end(), 4) % 4)
    limits.push_back(4);
  std::int64_t given = 0;
  net::io_context io;
  std::vector<std::shared_ptr<Bot>> players;
  for (std::size_t i = 0; i < limits.size(); ++i) {
    ludo::server::Account a;
    a.id = "bot" + std::to_string(i) + ludo::match::randomHex(4);
    a.name = "Bot " + std::to_string(i);
    a.coins = kCoins;
    ASSERT_TRUE(store->createAccount(a));
    given += kCoins;
    players.push_back(std::make_shared<Bot>(io, port, a.id, limits[i]));
  }
  for (auto& bot : players)
    bot->start();
  std::thread loop([&io] {
    auto work = net::make_work_guard(io);
    io.run();
  });
  struct Join {
    net::io_context& io;
    std::thread& loop;
    ~Join() {
      io.stop();
      loop.join();
    }
  } join{io, loop};

  // Polls the bots on their loop's thread.
  auto count = [&](const std::function<bool(const Bot&)>& which) {
    std::promise<int> n;
    net::post(io, [&] {
      int c = 0;
      for (auto& bot : players)
        c += which(*bot);
      n.set_value(c);
    });
    return n.get_future().get();
  };
  auto waitFor = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (!done() && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
  };
  const int n = static_cast<int>(players.size());
  // Every match under way, then a match server goes in the middle of them.
  ASSERT_TRUE(waitFor([&] { return count([](const Bot& b) { return !b.matchId.empty(); }) == n; },
                      std::chrono::seconds(60)))
      << count([](const Bot& b) { return !b.matchId.empty(); }) << " of " << n << " started";
  ASSERT_EQ(kill(pids.at("match2"), SIGKILL), 0);
  ASSERT_TRUE(
      waitFor([&] { return count([](const Bot& b) { return b.done || !b.problem.empty(); }) == n; },
              std::chrono::seconds(120)))
      << count([](const Bot& b) { return b.done; }) << " of " << n << " finished";

  std::promise<void> copied;
  std::vector<Bot::Summary> seen;
  net::post(io, [&] {
    for (auto& bot : players)
      seen.push_back(bot->summary());
    copied.set_value();
  });
  copied.get_future().wait();
  std::map<std::string, std::set<std::string>> processesOf;
  int dropped = 0;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const Bot::Summary& b = seen[i];
    EXPECT_TRUE(b.problem.empty()) << "bot " << i << ": " << b.problem;
    EXPECT_TRUE(b.done) << "bot " << i;
    EXPECT_EQ(b.lefts, 0) << "bot " << i << " heard a player leave";
    EXPECT_NE(b.endedOn, "match2") << "bot " << i;
    processesOf[b.matchId].insert(b.endedOn);
    dropped += b.drops > 0;
  }
  EXPECT_GT(dropped, 0) << "the killed process ran no table";
  for (const auto& [match, processes] : processesOf) {
    SCOPED_TRACE("match " + match);
    EXPECT_EQ(processes.size(), 1u) << "its players ended on more than one process";
    const std::optional<std::string> record = store->matchRecord(match);
    ASSERT_TRUE(record.has_value());
    const ludo::match::Verification dice = ludo::match::verifyRecord(*record);
    EXPECT_TRUE(dice.ok) << dice.problem;
    EXPECT_TRUE(replays(*record));
  }
  // Every match is settled: nothing is held, and every coin is in a balance or the house.
  const ludo::server::LedgerTotals t = store->ledgerTotals();
  EXPECT_EQ(t.accounts + t.house + t.held, given);
  EXPECT_EQ(t.holds, 0);
}

}  // namespace
