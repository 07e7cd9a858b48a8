// What only the PostgreSQL store does: migrating a schema shared by several servers, and keeping
// its connection pool usable when the server ends sessions. Each test gets a fresh database.
#include "server/store/PostgresStore.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <rapidjson/document.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "tests/server/StoreBackends.h"
#include "tests/support/PostgresServer.h"

namespace ludo::server {
namespace {

using server_test::guestAccount;

// Gives each test its own database and a store opened on it. The helpers sql() and count() bypass
// that store with short-lived connections of their own, so they also work after a test has reset
// store_ or ended its sessions.
class PostgresStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body does not run, so no test sees the null
    // store_.
    if (!db_.available())
      GTEST_SKIP() << db_.problem();
    store_ = std::make_unique<PostgresStore>(db_.url());
  }

  // value() throws for an unknown id, which fails the test instead of reading an empty optional.
  std::int64_t coinsOf(const std::string& id) { return store_->account(id).value().coins; }

  // Runs SQL as the test's superuser, for what no store method can do.
  void sql(const std::string& text) {
    PGconn* conn = PQconnectdb(db_.url().c_str());
    PGresult* result = PQexec(conn, text.c_str());
    EXPECT_TRUE(PQresultStatus(result) == PGRES_COMMAND_OK ||
                PQresultStatus(result) == PGRES_TUPLES_OK)
        << PQerrorMessage(conn);
    PQclear(result);
    PQfinish(conn);
  }

  // For queries that give one row with a number in its first column; any other row count gives -1.
  std::int64_t count(const std::string& query) {
    PGconn* conn = PQconnectdb(db_.url().c_str());
    PGresult* result = PQexec(conn, query.c_str());
    std::int64_t value = PQntuples(result) == 1 ? std::stoll(PQgetvalue(result, 0, 0)) : -1;
    PQclear(result);
    PQfinish(conn);
    return value;
  }

  // Declared before store_ so that it is destroyed after it: the store's connections close while
  // the database object still exists.
  testing_support::PostgresDatabase db_;
  std::unique_ptr<PostgresStore> store_;
};

TEST_F(PostgresStoreTest, ServersStartingTogetherShareOneSchemaAndFindEarlierWrites) {
  ASSERT_TRUE(store_->createAccount(guestAccount("a1", 42)));
  // The writing store is gone before the others open, so the 42 coins they read must come from the
  // database.
  store_.reset();
  std::vector<std::thread> threads;
  std::atomic<int> opened{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      PostgresStore store(db_.url(), 1);
      if (store.account("a1")->coins == 42)
        ++opened;
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(opened, 4);

  // A fresh database migrated by several servers at once.
  testing_support::PostgresDatabase fresh;
  ASSERT_TRUE(fresh.available()) << fresh.problem();
  threads.clear();
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it; the ids n0 to n3 therefore
    // differ and no create fails as a duplicate.
    threads.emplace_back([&, t] {
      PostgresStore store(fresh.url(), 1);
      if (store.createAccount(guestAccount("n" + std::to_string(t), 1)))
        ++opened;
    });
  }
  for (auto& thread : threads)
    thread.join();
  // The counter still holds the 4 from the first half, so four more successes make 8.
  EXPECT_EQ(opened, 8);
}

TEST_F(PostgresStoreTest, PooledConnectionsThatTheServerEndedAreReplaced) {
  ASSERT_TRUE(store_->createAccount(guestAccount("a1", 5)));
  std::vector<std::thread> threads;  // several connections in the pool
  // Concurrent calls are what can make the pool open more than one connection. They also raise the
  // balance from 5 to 9, which the last loop builds on.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] { store_->addCoins("a1", 1); });
  for (auto& thread : threads)
    thread.join();

  // Ends the other sessions on this database; the pid test spares the one running the query.
  sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
      "WHERE datname = current_database() AND pid <> pg_backend_pid()");
  // Termination is only signalled, so sessions may linger for a moment. The counting connection
  // sees itself, hence the wait for a count of 1.
  while (count("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()") > 1) {
    std::this_thread::yield();
  }
  // The balance runs 10, 11, up to 15. An addition that was lost, or applied twice while a dead
  // connection was being replaced, would shift the numbers. Six calls outnumber the four threads
  // that filled the pool.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(store_->addCoins("a1", 1), 10 + i);
}

TEST_F(PostgresStoreTest, ChangesThatWouldOverflowABalanceChangeNothing) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  ASSERT_TRUE(store_->createAccount(guestAccount("a1", 100)));
  ASSERT_TRUE(store_->createAccount(guestAccount("b2", 100)));
  EXPECT_EQ(store_->addCoins("a1", kMax), std::nullopt);
  EXPECT_EQ(store_->claimBonus("a1", "2026-12-24", kMax), std::nullopt);
  // The order of seats matters: b2 comes first and would fit alone (100 + 5), then a1 overflows.
  // The checks below show that b2's prize and win were undone with it and that no record stayed.
  EXPECT_FALSE(
      store_->settleMatch({"m-1", {{"b2", 5, true, false}, {"a1", kMax, true, false}}, "{}"}));
  EXPECT_EQ(store_->matchRecord("m-1"), std::nullopt);
  for (const char* id : {"a1", "b2"}) {
    Account account = store_->account(id).value();
    EXPECT_EQ(account.coins, 100);
    EXPECT_EQ(account.wins, 0);
  }
  EXPECT_EQ(store_->claimBonus("a1", "2026-12-24", 10), 110);  // the failed claim left no trace
}

TEST_F(PostgresStoreTest, EitherUrlSchemeOpensTheDatabase) {
  ASSERT_TRUE(store_->createAccount(guestAccount("a1", 42)));
  std::string url = db_.url();
  ASSERT_EQ(url.rfind("postgresql://", 0), 0u);
  for (const std::string& location : {url, "postgres://" + url.substr(13)}) {
    EXPECT_EQ(openStore(location)->account("a1")->coins, 42) << location.substr(0, 13);
  }
}

TEST_F(PostgresStoreTest, TheServerProgramFindsItsDatabaseInTheEnvironment) {
  setenv("LUDO_STORE", db_.url().c_str(), 1);
  server_test::ServerProcess program("");
  // setenv changes this test process's own environment, so the variable is removed once the
  // program has been constructed, before later tests start theirs.
  unsetenv("LUDO_STORE");
  httplib::Client client("127.0.0.1", program.port());
  server_test::Reply joined =
      server_test::post(client, R"({"flag":"guestJoin","userName":"g1","image":3,"coin":120})");
  ASSERT_EQ(joined.status, 200) << joined.body;
  EXPECT_EQ(program.stop(SIGTERM), 0);
  EXPECT_NE(program.errors().find("ready"), std::string::npos);

  rapidjson::Document answer;
  answer.Parse(joined.body.c_str());
  // Checked first because RapidJSON asserts on a missing member or a wrong type rather than
  // returning an error.
  ASSERT_TRUE(answer.IsObject() && answer.HasMember("userId") && answer["userId"].IsString());
  // Read through the fixture's store, so finding the account shows that the program used this same
  // database.
  auto account = store_->account(answer["userId"].GetString());
  ASSERT_TRUE(account);
  EXPECT_EQ(account->coins, 120);
}

// The scale-out case: two server programs behind a balancer, one database.
TEST_F(PostgresStoreTest, TwoServerProgramsOverOneDatabaseActAsOne) {
  server_test::ServerProcess first(db_.url());
  server_test::ServerProcess second(db_.url());
  httplib::Client client("127.0.0.1", first.port());
  server_test::Reply joined =
      server_test::post(client, R"({"flag":"guestJoin","userName":"g1","image":3,"coin":100})");
  rapidjson::Document answer;
  answer.Parse(joined.body.c_str());
  ASSERT_TRUE(answer.IsObject() && answer.HasMember("userId") && answer["userId"].IsString())
      << joined.body;
  // One body for all the clients, so they claim the same bonus for the same user at the same time.
  std::string bonus = R"({"flag":"bonus","userId":")" + std::string(answer["userId"].GetString()) +
                      R"(","coin":500})";

  constexpr int kClients = 16;
  std::vector<std::string> answers(kClients);
  std::vector<std::thread> threads;
  for (int t = 0; t < kClients; ++t) {
    threads.emplace_back([&, t] {
      // Odd threads go to the second program and even ones to the first, eight each. Each thread
      // has its own client and writes only its own slot of answers, so no lock is needed.
      httplib::Client own("127.0.0.1", (t % 2 ? second : first).port());
      answers[t] = server_test::post(own, bonus).body;
    });
  }
  for (auto& thread : threads)
    thread.join();
  // The bonus is paid once, 100 + 500 = 600, and the 15 other claims get that same balance as
  // their answer. Paying each claim would end at 8100.
  for (const std::string& body : answers)
    EXPECT_EQ(body, R"({"coin":600})");
  EXPECT_EQ(store_->account(answer["userId"].GetString())->coins, 600);
}

TEST_F(PostgresStoreTest, OpeningFailsReadablyForANewerSchemaOrNoDatabase) {
  store_.reset();
  sql("UPDATE ludo_schema_version SET version = 99");
  try {
    PostgresStore store(db_.url());
    // Reached only if the constructor did not throw. FAIL records the failure and returns from the
    // test; it throws nothing for the catch below to take.
    FAIL() << "a newer schema was opened";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("schema version 99"), std::string::npos)
        << error.what();
  }

  // Replaces what follows the last slash, so server and credentials stay valid and the database
  // name is the one thing wrong.
  std::string missing = db_.url().substr(0, db_.url().rfind('/') + 1) + "no_such_database";
  try {
    PostgresStore store(missing);
    FAIL() << "a missing database was opened";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("no_such_database"), std::string::npos)
        << error.what();
    // The URL's password is never part of the message.
    std::string url = db_.url();
    std::string password = url.substr(url.find(':', 13) + 1, url.find('@') - url.find(':', 13) - 1);
    EXPECT_EQ(std::string(error.what()).find(password), std::string::npos);
  }
}

}  // namespace
}  // namespace ludo::server
