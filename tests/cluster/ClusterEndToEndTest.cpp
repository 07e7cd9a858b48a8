// The whole cluster of server/cluster/cluster.sh (PostgreSQL, Redis, two game servers, three
// match servers, HAProxy), started once for this program, reached through HAProxy's two fronts as
// a player's device reaches it, and stopped with SIGTERM as Ctrl-C stops it. The cases run in the
// order written: the request-rate case leaves this address limited, so it comes last but one.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

// Boost 1.74 uses std::exchange without including <utility> itself.
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/Httplib.h"
#include "tests/support/RedisServer.h"
#include "tests/support/ServerStart.h"
#include "tests/support/TestPaths.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;

// What the cluster is started with: limits small enough to reach in a few requests.
constexpr int kRateLimit = 20;
// The request-rate case sends three times this many, 120 requests, and accepts at most 40 answers.
constexpr int kBurst = 40;
// The connection case opens two more than this, 8 in all, and expects exactly 2 refusals.
constexpr int kMaxConnections = 6;

// State shared by the environment, which fills it once, and the tests, which read it. An empty
// problem means the cluster came up.
struct Cluster {
  std::string problem;  // why there is none
  // Above 0 while there is a child to signal and wait for. It goes back to -1 once waitpid has
  // collected the process, because the system may then give that number to another one.
  pid_t launcher = -1;
  std::string scratch;  // the launcher's log and its state folder
  std::string state;
  std::string log;
  int gamePort = 0;
  int matchPort = 0;
  std::map<std::string, std::string> env;
  std::vector<std::pair<std::string, pid_t>> processes;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
Cluster& cluster() {
  static Cluster c;
  return c;
}

// The port of "scheme://127.0.0.1:PORT/".
int portOf(const std::string& url) {
  const size_t colon = url.rfind(':');
  return colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
}

// Asks HAProxy's admin socket one command; its whole answer.
std::string askHaProxy(const std::string& command) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = cluster().state + "/haproxy.sock";
  // sun_path is a short fixed array; snprintf keeps the copy within it and terminated.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // The newline ends the command on the admin socket.
    const std::string line = command + "\n";
    if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
      char buffer[4096];
      // Reads until HAProxy closes its side, so an answer longer than one buffer is still
      // collected whole.
      for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<size_t>(got));
    }
  }
  close(fd);
  return answer;
}

// googletest runs SetUp before the first test and TearDown after the last. Startup trouble is
// stored in problem instead of being asserted, so that the tests are skipped with the reason.
class ClusterEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Cluster& c = cluster();
    // Returning here leaves scratch empty and launcher at -1, so TearDown has nothing to stop or
    // remove.
    for (const char* program : {"redis-server", "haproxy"}) {
      if (testing_support::findProgram(program).empty()) {
        c.problem = std::string(program) + " is not installed";
        return;
      }
    }
    c.scratch = testing_support::makeTempDir("ludo-cluster-test");
    c.state = c.scratch + "/state";
    c.log = c.scratch + "/launcher.log";
    // The limits handed to the script are the same constants the limit cases count with; changing
    // one side alone would break those cases.
    const std::vector<std::string> args = {"/bin/bash",
                                           LUDO_CLUSTER_SCRIPT,
                                           "run",
                                           "--state",
                                           c.state,
                                           "--server",
                                           LUDO_SERVER_BINARY,
                                           "--rate-limit",
                                           std::to_string(kRateLimit),
                                           "--burst",
                                           std::to_string(kBurst),
                                           "--max-connections",
                                           std::to_string(kMaxConnections)};
    c.launcher = testing_support::spawnWithLog(args, c.log);
    // Ready once the launcher wrote the fronts' addresses; it writes them last.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(c.state + "/env")) {
      int status = 0;
      // WNOHANG makes this a poll: the launcher's pid comes back only if it has already ended. It
      // is collected by this very call, hence the -1.
      if (waitpid(c.launcher, &status, WNOHANG) == c.launcher) {
        c.launcher = -1;
        c.problem = "the launcher failed:\n" + readFile(c.log);
        return;
      }
      // On a timeout the launcher keeps its pid, so TearDown still stops it.
      if (std::chrono::steady_clock::now() > deadline) {
        c.problem = "the cluster did not start in 120 s:\n" + readFile(c.log);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::istringstream lines(readFile(c.state + "/env"));
    for (std::string line; std::getline(lines, line);) {
      // Splits at the first equals sign, so a value may contain more of them; a line without one
      // is skipped.
      const size_t equals = line.find('=');
      if (equals != std::string::npos)
        c.env[line.substr(0, equals)] = line.substr(equals + 1);
    }
    std::istringstream pids(readFile(c.state + "/pids"));
    std::string name;
    pid_t pid = 0;
    // Reads pairs of name and pid separated by white space, until a pair cannot be read.
    while (pids >> name >> pid)
      c.processes.emplace_back(name, pid);
    // A missing key yields an empty string and so port 0, which then fails in ClusterTest::SetUp
    // rather than here.
    c.gamePort = portOf(c.env["LUDO_GAME_SERVER_URL"]);
    c.matchPort = portOf(c.env["LUDO_MATCH_SERVER_URL"]);
  }

  void TearDown() override {
    Cluster& c = cluster();
    // Not the case when SigtermStopsEveryProcess has already stopped and collected the launcher.
    if (c.launcher > 0) {
      kill(c.launcher, SIGTERM);
      // Waits for the launcher to finish before its folder is removed below.
      waitpid(c.launcher, nullptr, 0);
    }
    // The launcher's log stays for a run that failed.
    std::error_code error;
    if (!c.scratch.empty() && ::testing::UnitTest::GetInstance()->Passed())
      fs::remove_all(c.scratch, error);
  }
};

// Initialising this variable registers the environment before the tests run. googletest owns the
// object and deletes it, so it must not be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ClusterEnvironment);

class ClusterTest : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT in SetUp keeps the test body from running, so the bodies can rely on
  // a running cluster and two usable ports.
  void SetUp() override {
    if (!cluster().problem.empty())
      GTEST_SKIP() << "no cluster: " << cluster().problem;
    ASSERT_GT(cluster().gamePort, 0);
    ASSERT_GT(cluster().matchPort, 0);
  }

  // A status of 0 means that no HTTP response came at all. The body is then a JSON null, so
  // callers check the status or IsObject before reading members.
  struct Answer {
    int status = 0;
    std::string node;  // the game server that answered
    rapidjson::Document body;
  };
  static Answer post(httplib::Client& client, const std::string& body) {
    Answer answer;
    auto result = client.Post("/", body, "application/json");
    if (!result)
      return answer;
    answer.status = result->status;
    answer.node = result->get_header_value("X-Ludo-Node");
    answer.body.Parse(result->body.c_str());
    return answer;
  }
  static httplib::Client game() {
    httplib::Client client("127.0.0.1", cluster().gamePort);
    // Keeps one connection for all requests of a client, so a case with many requests takes up one
    // of the connections allowed per address.
    client.set_keep_alive(true);
    client.set_read_timeout(10, 0);
    return client;
  }
};

TEST_F(ClusterTest, TheEnvironmentNamesBothFronts) {
  const auto& env = cluster().env;
  const std::string game = "http://127.0.0.1:" + std::to_string(cluster().gamePort) + "/";
  // at() throws on a missing name, where operator[] would quietly add an empty one.
  EXPECT_EQ(env.at("LUDO_GAME_SERVER_URL"), game);
  EXPECT_EQ(env.at("LUDO_PROBE_URL"), game + "health");
  EXPECT_EQ(env.at("LUDO_MATCH_SERVER_URL"),
            "ws://127.0.0.1:" + std::to_string(cluster().matchPort) + "/");
  std::set<std::string> names;
  for (const auto& [name, pid] : cluster().processes)
    names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"redis", "game1", "game2", "match1", "match2", "match3",
                                          "haproxy"}));
}

TEST_F(ClusterTest, GuestsJoinThroughBothGameServersAndShareOneStore) {
  httplib::Client client = game();
  std::map<std::string, std::string> accountByNode;
  for (int i = 0; i < 4; ++i) {
    // Each guest asks for a different number of coins, 100 to 103, so an answer belonging to
    // another guest would be noticed.
    Answer joined = post(client, R"({"flag":"guestJoin","userName":"guest)" + std::to_string(i) +
                                     R"(","image":3,"coin":)" + std::to_string(100 + i) + "}");
    ASSERT_EQ(joined.status, 200);
    ASSERT_TRUE(joined.body.IsObject() && joined.body.HasMember("userId"));
    EXPECT_EQ(joined.body["coin"].GetInt(), 100 + i);
    // A later account from the same server replaces the earlier one, which leaves one account per
    // server for the read-back.
    accountByNode[joined.node] = joined.body["userId"].GetString();
  }
  ASSERT_EQ(accountByNode.size(), 2u) << "round robin reaches both game servers";
  EXPECT_TRUE(accountByNode.count("game1") && accountByNode.count("game2"));

  // Each account read back through the other process: a prize the wheel cannot land on pays
  // nothing and answers the balance as the store has it.
  for (const auto& [madeBy, account] : accountByNode) {
    Answer read;
    // read.node starts empty, so at least one request is sent. If that one lands on the server
    // that made the account, the second try should reach the other by round robin.
    for (int attempt = 0; attempt < 2 && read.node != (madeBy == "game1" ? "game2" : "game1");
         ++attempt)
      read = post(client, R"({"flag":"bonus","userId":")" + account + R"(","coin":7})");
    ASSERT_EQ(read.status, 200);
    EXPECT_NE(read.node, madeBy);
    // The accounts began with 100 to 103 coins; a server that did not know the account could not
    // answer such a balance.
    EXPECT_GE(read.body["coin"].GetInt(), 100);
  }
}

TEST_F(ClusterTest, HaProxyLimitsOpenConnectionsPerAddress) {
  // The connections of the cases before are closed; HAProxy counts them out as it sees them go.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Matches a count whose first digit is not zero, so 1 and 12 match and 0 does not. The wait ends
  // when no entry matches or after 10 seconds.
  const std::regex counted("conn_cur=[1-9]");
  while (std::regex_search(askHaProxy("show table game"), counted) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Holds the clients until the end of the test. If each died at the end of its loop pass, its
  // connection would close and the limit would not be reached.
  std::vector<std::unique_ptr<httplib::Client>> open;
  int refused = 0;
  std::string refusal;
  for (int i = 0; i < kMaxConnections + 2; ++i) {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", cluster().gamePort);
    client->set_keep_alive(true);
    auto result = client->Get("/health");
    // A refusal is also a complete HTTP answer, with status 429, so a missing result is a failure
    // for all 8 connections.
    ASSERT_TRUE(result) << "connection " << i;
    if (result->status == 429) {
      ++refused;
      refusal = result->body;
    } else {
      EXPECT_EQ(result->status, 200);
    }
    open.push_back(std::move(client));
  }
  EXPECT_EQ(refused, 2) << "the game servers run with their own limits off; HAProxy's hold";
  EXPECT_EQ(refusal, R"({"error":"too many connections from this host"})");
}

TEST_F(ClusterTest, TheMatchFrontAnswersHealthAndRoutesAWebSocketByNode) {
  httplib::Client client("127.0.0.1", cluster().matchPort);
  auto health = client.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, R"({"status":"ok"})");

  namespace beast = boost::beast;
  namespace websocket = beast::websocket;
  using tcp = boost::asio::ip::tcp;
  // Starts with match3, so simply handing out the servers in the order 1, 2, 3 would not pass; the
  // node in the query has to decide.
  for (const char* node : {"match3", "match1", "match2"}) {
    SCOPED_TRACE(node);
    boost::asio::io_context io;
    websocket::stream<tcp::socket> ws(io);
    ws.next_layer().connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"),
                                          static_cast<unsigned short>(cluster().matchPort)));
    websocket::response_type response;
    // Keeps the upgrade response, whose header names the server that took the connection.
    ws.handshake(response, "127.0.0.1", std::string("/?node=") + node);
    EXPECT_EQ(response["X-Ludo-Node"], node);
    beast::flat_buffer buffer;
    ws.read(buffer);
    EXPECT_EQ(beast::buffers_to_string(buffer.data()),
              R"({"event":"SocketResponse","data":"{\"connected\":true}"})");
    // read appends to the buffer, so without this the second message would follow the first one in
    // the text.
    buffer.clear();
    ws.read(buffer);
    EXPECT_NE(beast::buffers_to_string(buffer.data()).find(R"("event":"Session")"),
              std::string::npos);
    ws.close(websocket::close_code::normal);
  }
}

#ifdef LUDO_LOADGEN_BINARY
// The match load generator plays whole tables through the front: players that HAProxy sent to
// a process other than their table's follow the redirect there, and every one of them plays on.
TEST_F(ClusterTest, TheLoadGeneratorPlaysThroughTheMatchFrontFollowingRedirects) {
  std::string store = readFile(cluster().state + "/store");
  // Drops the newlines at the end of the file, which would otherwise land inside the quoted
  // argument.
  store.erase(store.find_last_not_of('\n') + 1);
  // The closing 2>&1 puts the generator's error output into the same pipe, so a failed check
  // prints it too.
  const std::string command =
      "PGPASSFILE='" + cluster().state + "/pgpass' '" + LUDO_LOADGEN_BINARY + "' --target '" +
      cluster().env["LUDO_MATCH_SERVER_URL"] + "' --store '" + store + "' --redis '" +
      cluster().state + "/redis.url' --players 40 --warmup 3 --window 3 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    // Reads to the end before pclose, which waits for the generator; with a full pipe left unread,
    // it could not finish.
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, got);
    EXPECT_EQ(pclose(pipe), 0) << out;
  }
  EXPECT_NE(out.find("connections held      40 of 40"), std::string::npos) << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(, (\d+) samples over)"))) << out;
  EXPECT_GT(std::stoi(m[1]), 0) << out;
  // The groups are errors, dropped connections and redirects, in that order. The matches point
  // into out, so out must not change while m is in use.
  ASSERT_TRUE(std::regex_search(
      out, m, std::regex(R"(errors (\d+), dropped connections (\d+), .*redirects (\d+))")))
      << out;
  EXPECT_EQ(m[1], "0") << out;
  EXPECT_EQ(m[2], "0") << out;
  // With no redirect at all, the run would not have shown that players can follow one.
  EXPECT_GT(std::stoi(m[3]), 0) << out;
  EXPECT_NE(out.find(" commands a second"), std::string::npos) << out;
}
#endif

TEST_F(ClusterTest, HaProxyLimitsRequestsPerAddress) {
  httplib::Client client = game();
  int answered = 0, limited = 0;
  std::string refusal;
  // Sends 120 requests over one connection. With at most 40 answered, at least 80 must come back
  // as 429.
  for (int i = 0; i < 3 * kBurst; ++i) {
    auto result = client.Get("/health");
    ASSERT_TRUE(result);
    if (result->status == 429) {
      ++limited;
      refusal = result->body;
    } else {
      ++answered;
    }
  }
  EXPECT_GT(limited, 0);
  // An upper bound and not an exact count: how many requests get through may be lower.
  EXPECT_LE(answered, kBurst);
  EXPECT_EQ(refusal, R"({"error":"too many requests"})");
}

// Last: the cluster stops as on Ctrl-C, and takes every process with it.
TEST_F(ClusterTest, SigtermStopsEveryProcess) {
  Cluster& c = cluster();
  ASSERT_GT(c.launcher, 0);
  ASSERT_EQ(kill(c.launcher, SIGTERM), 0);
  int status = 0;
  // Waits for the launcher's own end, so the checks below look at the state after its shutdown is
  // complete.
  ASSERT_EQ(waitpid(c.launcher, &status, 0), c.launcher);
  // The process is collected now; this keeps TearDown from signalling its old number.
  c.launcher = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(c.log);
  // Signal 0 delivers nothing and just tests whether the process can be signalled; a result other
  // than 0 is what a process that is gone gives.
  for (const auto& [name, pid] : c.processes)
    EXPECT_NE(kill(pid, 0), 0) << name << " (process " << pid << ") still runs";
  // The launcher's log lies beside this folder, not in it, so it can still be read for the failure
  // message above.
  EXPECT_FALSE(fs::exists(c.state)) << "the state folder is removed";
  httplib::Client client("127.0.0.1", c.gamePort);
  EXPECT_FALSE(client.Get("/health")) << "nothing listens on the game front";
}

}  // namespace
