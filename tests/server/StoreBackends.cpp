/*
 * Supplies the stores and servers that the suites run against. Each back end is a name paired with
 * a function that makes an empty location on demand, and that location goes to either server
 * wrapper. The in-process one opens the store itself and shares a settable clock with the server;
 * the other forks the program and learns its ports from what it prints to standard error. Both are
 * listening once their constructor returns.
 */
#include "tests/server/StoreBackends.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>

#include "tests/support/PostgresServer.h"
#include "tests/support/TestPaths.h"

namespace server_test {

namespace {

std::string freshSqliteFile() {
  return testing_support::makeTempDir("ludo-store") + "/ludo.sqlite";
}

// A fresh database on the test run's PostgreSQL server, kept until the program ends. Without a
// server the test is skipped: suites build their server in the fixture's constructor, and a skip
// recorded there keeps the test body from running (the SQLite file only lets the constructor
// finish).
std::string freshPostgresDatabase() {
  static std::vector<std::unique_ptr<testing_support::PostgresDatabase>> databases;
  auto database = std::make_unique<testing_support::PostgresDatabase>();
  if (!database->available()) {
    // GTEST_SKIP expands to a return without a value, which would not compile in a function
    // returning a string. Inside the lambda it leaves only the lambda, so a usable location is
    // still returned.
    [&] { GTEST_SKIP() << database->problem(); }();
    return freshSqliteFile();
  }
  databases.push_back(std::move(database));
  return databases.back()->url();
}

}  // namespace

const std::vector<StoreBackend>& storeBackends() {
  // Built on first call, so it is ready even for test suites instantiated during static
  // initialisation.
  static const std::vector<StoreBackend> backends = {
      {"SQLite", freshSqliteFile},
      {"PostgreSQL", freshPostgresDatabase},
  };
  return backends;
}

std::string backendName(const testing::TestParamInfo<StoreBackend>& info) {
  return info.param.name;
}

InProcessServer::InProcessServer(
    const std::string& location,
    const std::function<void(ludo::server::GameServerOptions&)>& adjust)
    : now_(std::make_shared<std::atomic<std::int64_t>>(1'800'000'000)),
      store_(ludo::server::openStore(location)) {
  ludo::server::GameServerOptions options;
  options.port = 0;
  options.threads = 24;
  options.requestsPerSecond = 0;
  options.newGuestsPerHour = 0;
  // The lambda owns a share of the counter, so a test that stores a new value through now()
  // changes what the server reads next.
  options.clock = [now = now_] { return now->load(); };
  // Runs after the defaults above, so a suite can override them, the clock included.
  if (adjust)
    adjust(options);
  server_ = std::make_unique<ludo::server::GameServer>(*store_, options);
  server_->start();
}

InProcessServer::~InProcessServer() {
  server_->stop();
}

ServerProcess::ServerProcess(const std::string& location, std::vector<std::string> extraArgs) {
  int err[2];
  // Both ends close on exec. The copy that dup2 makes on descriptor 2 lacks that flag and is what
  // the program writes to.
  if (pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  std::vector<std::string> args = {LUDO_SERVER_BINARY,
                                   "--game-port",
                                   "0",
                                   "--match-port",
                                   "0",
                                   "--rate-limit",
                                   "0",
                                   "--new-guests-per-hour",
                                   "0"};
  if (!location.empty())
    args.insert(args.end(), {"--store", location});
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  pid_ = fork();
  if (pid_ == 0) {
    dup2(err[1], 2);
    std::vector<char*> argv;
    // The pointers refer into args, which must stay unchanged until execv; the list has to end
    // with a null pointer.
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test process.
    _exit(127);
  }
  // With this end left open, read would never report end of file after the child is gone.
  close(err[1]);
  errFd_ = err[0];
  // The program names its port on the line that says it listens, then says "ready".
  try {
    std::regex listening("game server on [0-9.]+:([0-9]+)");
    char buffer[512];
    // Searches all the text so far, since a word can be split between two reads.
    while (errors_.find("ready") == std::string::npos) {
      ssize_t n = read(errFd_, buffer, sizeof buffer);
      if (n <= 0)
        throw std::runtime_error("the server did not start: " + errors_);
      errors_.append(buffer, static_cast<size_t>(n));
    }
    std::smatch match;
    if (!std::regex_search(errors_, match, listening))
      throw std::runtime_error("no port in: " + errors_);
    port_ = std::stoi(match[1]);
    std::regex matchListening("match server on ws://[0-9.]+:([0-9]+)/");
    if (std::regex_search(errors_, match, matchListening))
      matchPort_ = std::stoi(match[1]);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the child and pipe are released here.
    stop(SIGKILL);  // no child outlives a failed start
    throw;
  }
}

int ServerProcess::stop(int signal) {
  if (pid_ <= 0)
    return -1;
  if (signal != 0)
    kill(pid_, signal);
  char buffer[512];
  ssize_t n;
  // Drains until end of file before waiting: a child blocked on a full pipe could not exit.
  while ((n = read(errFd_, buffer, sizeof buffer)) > 0)
    errors_.append(buffer, static_cast<size_t>(n));
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  close(errFd_);
  errFd_ = -1;
  return status;
}

void ServerProcess::signal(int signal) {
  // After stop, pid_ is -1, and kill would take that as every process it may signal.
  if (pid_ > 0)
    kill(pid_, signal);
}

ServerProcess::~ServerProcess() {
  stop(SIGKILL);
}

Reply post(httplib::Client& client, const std::string& body) {
  httplib::Result result = client.Post("/", body, "application/json");
  if (!result)
    return {};
  return {result->status, result->body};
}

}  // namespace server_test
