/*
 * Gives tests a PostgreSQL server of their own: it finds the installed programs, builds a cluster
 * in a scratch folder and starts it on a loopback port with a random password. Each
 * PostgresDatabase gets the server from sharedPostgres(), which starts one for this process or
 * reads the address of one already prepared, then creates a database there and drops it when
 * destroyed. Failures are passed on as text in `problem`. Under root the server's programs run as
 * another user, who must therefore own the folder and the files in it.
 */
#include "tests/support/PostgresServer.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/support/ServerStart.h"

namespace testing_support {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUser = "ludo";

// The newest installed PostgreSQL's program folder (Debian keeps them out of PATH).
std::string findBinDir() {
  std::vector<fs::path> candidates;
  std::error_code error;
  // The error_code makes a missing folder yield no entries where the plain form would throw.
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
    if (fs::exists(entry.path() / "bin" / "initdb"))
      candidates.push_back(entry.path() / "bin");
  }
  // Versions are compared as numbers: as text "9.6" sorts after "16", but atoi gives 9 and 16,
  // which leaves 16 last.
  std::sort(candidates.begin(), candidates.end(), [](const fs::path& a, const fs::path& b) {
    return std::atoi(a.parent_path().filename().c_str()) <
           std::atoi(b.parent_path().filename().c_str());
  });
  if (!candidates.empty())
    return candidates.back().string();
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/usr/local/pgsql/bin"}) {
    if (fs::exists(fs::path(dir) / "initdb"))
      return dir;
  }
  return "";
}

// Who runs the server: PostgreSQL refuses to run as root, so a root test run hands it to the
// system's postgres user, or to nobody.
struct RunAs {
  bool change = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// For an ordinary user `who` keeps change = false, and run() then leaves the identity alone.
bool findUser(RunAs& who, std::string& problem) {
  if (geteuid() != 0)
    return true;
  for (const char* name : {"postgres", "nobody"}) {
    if (passwd* entry = getpwnam(name)) {
      who = {true, entry->pw_uid, entry->pw_gid};
      return true;
    }
  }
  problem = "no unprivileged user (postgres or nobody) to run PostgreSQL as";
  return false;
}

// Runs a program as `who` with its output in `log`, and waits for it. Every inherited descriptor
// is closed, so that a server it leaves running holds none of the test runner's pipes.
int run(const RunAs& who, const std::vector<std::string>& args, const std::string& log) {
  // Built before fork(), so that the child allocates nothing: another thread may hold the
  // allocator's lock at that moment, and in the child it would never be released. The first
  // argument must be a full path, because execv() does not search PATH.
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0)
    return -1;
  if (pid == 0) {
    // Opened before the change of user, so the log need not be writable by `who`.
    int in = open("/dev/null", O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0)
      _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    close_range(3, ~0U, 0);
    // Groups and gid have to change first: after setuid() the process no longer has the right to
    // change them.
    if (who.change &&
        (setgroups(0, nullptr) != 0 || setgid(who.gid) != 0 || setuid(who.uid) != 0)) {
      _exit(126);
    }
    execv(argv[0], argv.data());
    // 127 says the program could not be executed, 126 that the child could not be prepared.
    // _exit() skips the exit handlers and buffered output copied from the test process.
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return -1;
  }
  // A program ended by a signal gives -1, so callers need only compare with 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writePrivateFile(const fs::path& path, const std::string& text, const RunAs& who) {
  {
    std::ofstream out(path, std::ios::trunc);
    out << text;
  }
  chmod(path.c_str(), 0600);
  if (who.change && chown(path.c_str(), who.uid, who.gid) != 0) {
    // Left to the server's start to report.
  }
}

bool runSql(const std::string& url, const std::string& sql, std::string& problem) {
  PGconn* conn = PQconnectdb(url.c_str());
  bool ok = PQstatus(conn) == CONNECTION_OK;
  if (ok) {
    PGresult* result = PQexec(conn, sql.c_str());
    // Fits commands that return no rows, such as CREATE DATABASE; a SELECT would count as a
    // failure.
    ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
  }
  // The message belongs to the connection, so it is copied before PQfinish() frees it.
  if (!ok)
    problem = PQerrorMessage(conn);
  PQfinish(conn);
  return ok;
}

}  // namespace

std::unique_ptr<PostgresServer> PostgresServer::start(std::string& problem, bool durable) {
  std::string bin = findBinDir();
  if (bin.empty()) {
    problem = "PostgreSQL is not installed (no initdb found)";
    return nullptr;
  }
  RunAs who;
  if (!findUser(who, problem))
    return nullptr;

  const std::string scratch = makeScratchFolder("ludo-pg-");
  if (scratch.empty()) {
    problem = "cannot create a folder for PostgreSQL";
    return nullptr;
  }
  std::unique_ptr<PostgresServer> server(new PostgresServer);
  // From here on an early return destroys `server`, whose destructor stops what is running and
  // removes the folder.
  server->folder_ = scratch;
  fs::path folder = scratch;
  if (who.change && chown(folder.c_str(), who.uid, who.gid) != 0) {
    problem = "cannot hand the PostgreSQL folder to its user";
    return nullptr;
  }

  std::string password = randomHex(16);
  writePrivateFile(folder / "password", password + "\n", who);
  std::string log = (folder / "server.log").string();
  // Created in advance so that it belongs to `who`, since pg_ctl opens it as that user.
  writePrivateFile(log, "", who);
  if (run(who,
          {bin + "/initdb", "-D", (folder / "data").string(), "-U", kUser,
           "--pwfile=" + (folder / "password").string(), "-A", "scram-sha-256", "-E", "UTF8",
           "--locale=C", "-N"},
          log) != 0) {
    problem = "initdb failed: " + readFile(log);
    return nullptr;
  }
  fs::remove(folder / "password");

  std::ofstream conf(folder / "data" / "postgresql.conf", std::ios::app);
  conf << "listen_addresses = '127.0.0.1'\n"
       << "unix_socket_directories = '" << folder.string() << "'\n"
       << "max_connections = 300\n";
  // Skipping the forced flushes saves time, but the data may not survive a crash of the machine.
  if (!durable)
    conf << "fsync = off\nfull_page_writes = off\n";
  conf.close();

  const bool started = startOnFreePort(5, [&](int port) {
    // A repeated call appends another port line; PostgreSQL uses the last value of a repeated
    // setting, so the newest port counts.
    std::ofstream portConf(folder / "data" / "postgresql.conf", std::ios::app);
    portConf << "port = " << port << "\n";
    portConf.close();
    // With -w, pg_ctl succeeds only once the server is ready, within 60 seconds, so adminUrl_ is
    // set only for a running server.
    if (run(who,
            {bin + "/pg_ctl", "-D", (folder / "data").string(), "-l", log, "-w", "-t", "60",
             "start"},
            log) != 0)
      return false;
    server->adminUrl_ = "postgresql://" + std::string(kUser) + ":" + password +
                        "@127.0.0.1:" + std::to_string(port) + "/postgres";
    return true;
  });
  if (started)
    return server;
  problem = "PostgreSQL did not start: " + readFile(log);
  return nullptr;
}

PostgresServer::~PostgresServer() {
  if (!detached_ && !folder_.empty())
    stop(folder_);
}

void PostgresServer::stop(const std::string& folder) {
  fs::path data = fs::path(folder) / "data";
  // The pid file is there while a server runs; without it the folder is simply removed. The
  // immediate mode skips an orderly shutdown, which is no loss as the data is deleted next.
  if (fs::exists(data / "postmaster.pid")) {
    RunAs who;
    std::string problem;
    std::string bin = findBinDir();
    if (findUser(who, problem) && !bin.empty()) {
      run(who, {bin + "/pg_ctl", "-D", data.string(), "-m", "immediate", "-w", "stop"},
          "/dev/null");
    }
  }
  std::error_code error;
  fs::remove_all(folder, error);
}

namespace {
std::atomic<bool> durableShared{false};
}  // namespace

// Has an effect only before the first call of sharedPostgres(), and only when this process starts
// the server itself.
void shareDurablePostgres() {
  durableShared = true;
}

const SharedPostgres& sharedPostgres() {
  // Keeps a server started here alive until the program exits, when its destructor stops it.
  static std::unique_ptr<PostgresServer> own;
  static const SharedPostgres shared = [] {
    SharedPostgres found;
    const char* state = std::getenv("LUDO_TEST_POSTGRES");
    if (!state || !*state) {
      own = PostgresServer::start(found.problem, durableShared);
      if (own)
        found.adminUrl = own->adminUrl();
      return found;
    }
    fs::path folder = state;
    if (fs::exists(folder / "url")) {
      found.adminUrl = readFile(folder / "url");
      while (!found.adminUrl.empty() && found.adminUrl.back() == '\n')
        found.adminUrl.pop_back();
    } else if (fs::exists(folder / "problem")) {
      found.problem = readFile(folder / "problem");
    } else {
      found.problem = "the test run's PostgreSQL server was not started";
    }
    return found;
  }();
  return shared;
}

PostgresDatabase::PostgresDatabase() {
  const SharedPostgres& server = sharedPostgres();
  if (server.adminUrl.empty()) {
    problem_ = "PostgreSQL is not available: " + server.problem;
    return;
  }
  adminUrl_ = server.adminUrl;
  name_ = "test_" + randomHex(8);
  // The name goes into the SQL unquoted, so it must stay a plain identifier.
  if (!runSql(server.adminUrl, "CREATE DATABASE " + name_, problem_)) {
    problem_ = "cannot create a test database: " + problem_;
    name_.clear();
    return;
  }
  // Replaces the part after the last slash: ".../postgres" becomes ".../test_" and the random
  // digits.
  std::string base = server.adminUrl.substr(0, server.adminUrl.rfind('/') + 1);
  url_ = base + name_;
}

PostgresDatabase::~PostgresDatabase() {
  if (name_.empty())
    return;
  std::string problem;
  // FORCE ends sessions still connected, which would otherwise make the drop fail.
  runSql(adminUrl_, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)", problem);
}

}  // namespace testing_support
