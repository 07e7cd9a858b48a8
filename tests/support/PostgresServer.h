// A real PostgreSQL server for the tests and benchmarks of the servers' store: the system's
// initdb and pg_ctl in a fresh temporary folder, listening on a loopback port only, with a random
// password, run by an unprivileged user when the tests run as root.
//
// A test run starts one server for all test programs (the CTest fixture runs
// ludo_postgres_server start/stop and names its state folder in LUDO_TEST_POSTGRES); a test
// program run on its own starts its own server once. Tests then take a fresh database each.
#pragma once

#include <memory>
#include <string>

namespace testing_support {

class PostgresServer {
 public:
  // Starts a server; on failure the result is empty and `problem` says why. Tests run it without
  // flushing to disk (a test never needs the server's own crash safety); `durable` keeps every
  // flush, for benchmarks whose figures must hold for a real deployment.
  static std::unique_ptr<PostgresServer> start(std::string& problem, bool durable = false);
  // Stops the server and removes its folder, unless it was detached.
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // The superuser's connection URL for the maintenance database "postgres".
  const std::string& adminUrl() const { return adminUrl_; }
  const std::string& folder() const { return folder_; }
  // Leaves the server running when this object ends (for the CTest fixture's start step).
  void detach() { detached_ = true; }

  // Stops the server whose folder is `folder` and removes the folder.
  static void stop(const std::string& folder);

 private:
  PostgresServer() = default;
  std::string folder_;
  std::string adminUrl_;
  bool detached_ = false;
};

// The server this test program shares. Empty admin URL when none could be started; then
// `problem` says why, for GTEST_SKIP.
struct SharedPostgres {
  std::string adminUrl;
  std::string problem;
};
const SharedPostgres& sharedPostgres();
// Makes the server that sharedPostgres() starts for this program keep every flush; call it before
// the first use (benchmarks do, so that a PostgreSQL commit costs what it costs in production).
void shareDurablePostgres();

// A fresh, empty database on the shared server, dropped again when the object ends.
class PostgresDatabase {
 public:
  PostgresDatabase();
  ~PostgresDatabase();
  PostgresDatabase(const PostgresDatabase&) = delete;
  PostgresDatabase& operator=(const PostgresDatabase&) = delete;

  bool available() const { return !url_.empty(); }
  const std::string& problem() const { return problem_; }
  // The connection URL of this database.
  const std::string& url() const { return url_; }

 private:
  std::string adminUrl_;
  std::string name_;
  std::string url_;
  std::string problem_;
};

}  // namespace testing_support
