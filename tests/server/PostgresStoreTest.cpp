// The store on a real PostgreSQL server: each test gets a fresh database.
#include "server/store/PostgresStore.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "tests/support/PostgresServer.h"

namespace ludo::server {
namespace {

class PostgresStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!db_.available())
      GTEST_SKIP() << db_.problem();
    store_ = std::make_unique<PostgresStore>(db_.url());
  }

  Account guest(const std::string& id, std::int64_t coins, const std::string& fbId = "") {
    Account account;
    account.id = id;
    account.name = "guest" + id;
    account.fbId = fbId;
    account.image = 7;
    account.coins = coins;
    return account;
  }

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

  std::int64_t count(const std::string& query) {
    PGconn* conn = PQconnectdb(db_.url().c_str());
    PGresult* result = PQexec(conn, query.c_str());
    std::int64_t value = PQntuples(result) == 1 ? std::stoll(PQgetvalue(result, 0, 0)) : -1;
    PQclear(result);
    PQfinish(conn);
    return value;
  }

  testing_support::PostgresDatabase db_;
  std::unique_ptr<PostgresStore> store_;
};

TEST_F(PostgresStoreTest, AccountsKeepEveryFieldAndOneAccountPerSocialId) {
  Account alice = guest("a1", 500, "fb-1");
  alice.name = "O'Brien\"); DROP TABLE accounts; --";
  alice.wins = 3;
  alice.losses = 2;
  ASSERT_TRUE(store_->createAccount(alice));
  ASSERT_TRUE(store_->createAccount(guest("b2", 10)));
  ASSERT_TRUE(store_->createAccount(guest("c3", 10)));  // many accounts without a social id

  auto read = store_->accountByFbId("fb-1");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, "a1");
  EXPECT_EQ(read->name, alice.name);
  EXPECT_EQ(read->image, 7);
  EXPECT_EQ(read->coins, 500);
  EXPECT_EQ(read->wins, 3);
  EXPECT_EQ(read->losses, 2);
  EXPECT_EQ(store_->account("b2")->fbId, "");
  EXPECT_FALSE(store_->accountByFbId(""));

  EXPECT_FALSE(store_->createAccount(guest("a1", 9)));          // id taken
  EXPECT_FALSE(store_->createAccount(guest("d4", 9, "fb-1")));  // social id taken
  EXPECT_FALSE(store_->createAccount(guest("e5", -1)));         // never a negative balance
  EXPECT_FALSE(store_->account("d4"));
  EXPECT_FALSE(store_->account("e5"));
  EXPECT_EQ(coinsOf("a1"), 500);
}

TEST_F(PostgresStoreTest, ProfileUpdatesLeaveCoinsAndRefuseAnotherAccountsSocialId) {
  ASSERT_TRUE(store_->createAccount(guest("a1", 500, "fb-1")));
  ASSERT_TRUE(store_->createAccount(guest("b2", 40)));

  Account edit = guest("b2", 999999, "fb-2");
  edit.name = "Bea";
  edit.image = 12;
  ASSERT_TRUE(store_->updateProfile(edit));
  Account read = store_->account("b2").value();
  EXPECT_EQ(read.name, "Bea");
  EXPECT_EQ(read.image, 12);
  EXPECT_EQ(read.fbId, "fb-2");
  EXPECT_EQ(read.coins, 40);

  edit.fbId = "fb-1";
  edit.name = "Taken";
  EXPECT_FALSE(store_->updateProfile(edit));
  EXPECT_EQ(store_->account("b2")->name, "Bea");
  EXPECT_EQ(store_->accountByFbId("fb-1")->id, "a1");

  EXPECT_FALSE(store_->updateProfile(guest("nobody", 0)));
}

TEST_F(PostgresStoreTest, CoinsChangeOnlyWhenTheBalanceStaysWhole) {
  ASSERT_TRUE(store_->createAccount(guest("a1", 100)));
  struct Case {
    const char* id;
    std::int64_t amount;
    std::optional<std::int64_t> balance;  // none: refused, nothing changes
  };
  const Case cases[] = {
      {"a1", 50, 150},
      {"a1", -150, 0},
      {"a1", -1, std::nullopt},
      {"a1", 0, 0},
      {"a1", 7, 7},
      {"a1", std::numeric_limits<std::int64_t>::max(), std::nullopt},
      {"missing", 5, std::nullopt},
  };
  std::int64_t expected = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.amount));
    EXPECT_EQ(store_->addCoins(c.id, c.amount), c.balance);
    if (c.balance)
      expected = *c.balance;
    EXPECT_EQ(coinsOf("a1"), expected);
  }
}

TEST_F(PostgresStoreTest, MergingKeepsEveryCoinAndTiesTheSocialIdToOneAccount) {
  Account device = guest("dev", 300);
  device.wins = 2;
  device.losses = 1;
  Account social = guest("soc", 40, "fb-old");
  social.wins = 5;
  ASSERT_TRUE(store_->createAccount(device));
  ASSERT_TRUE(store_->createAccount(social));
  ASSERT_TRUE(store_->createAccount(guest("third", 1, "fb-new")));

  auto kept = store_->mergeAccounts("dev", "soc", "fb-new");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->coins, 340);
  EXPECT_EQ(kept->wins, 7);
  EXPECT_EQ(kept->losses, 1);
  EXPECT_EQ(kept->fbId, "fb-new");
  Account emptied = store_->account("soc").value();
  EXPECT_EQ(emptied.coins, 0);
  EXPECT_EQ(emptied.wins, 0);
  EXPECT_EQ(store_->accountByFbId("fb-new")->id, "dev");
  EXPECT_EQ(store_->account("third")->fbId, "");

  // Only a social id: no totals move.
  EXPECT_EQ(store_->mergeAccounts("third", "", "fb-new")->coins, 1);
  EXPECT_EQ(store_->account("dev")->fbId, "");

  for (auto [keep, from] : {std::pair{"dev", "missing"}, {"missing", "dev"}, {"dev", "dev"}}) {
    EXPECT_FALSE(store_->mergeAccounts(keep, from, "fb-x")) << keep << " " << from;
  }
  EXPECT_EQ(store_->account("dev")->coins, 340);
  EXPECT_FALSE(store_->accountByFbId("fb-x"));
}

TEST_F(PostgresStoreTest, BonusPaysOncePerDayPerAccount) {
  ASSERT_TRUE(store_->createAccount(guest("a1", 100)));
  ASSERT_TRUE(store_->createAccount(guest("b2", 0)));
  EXPECT_EQ(store_->claimBonus("a1", "2026-12-24", 300), 400);
  EXPECT_EQ(store_->claimBonus("a1", "2026-12-24", 300), std::nullopt);
  EXPECT_EQ(store_->claimBonus("a1", "2026-12-24", 5000), std::nullopt);
  EXPECT_EQ(store_->claimBonus("b2", "2026-12-24", 50), 50);  // another account's own claim
  EXPECT_EQ(store_->claimBonus("a1", "2026-12-25", 20), 420);
  EXPECT_EQ(store_->claimBonus("missing", "2026-12-24", 300), std::nullopt);
  EXPECT_EQ(coinsOf("a1"), 420);
}

TEST_F(PostgresStoreTest, RoomCodesAreUniqueWhileLiveAndFreeAfterTheyExpire) {
  EXPECT_TRUE(store_->createRoomCode("AB12", "a1", 1000, 100));
  EXPECT_FALSE(store_->createRoomCode("AB12", "b2", 2000, 999));
  EXPECT_EQ(store_->roomCodeOwner("AB12", 999), "a1");
  EXPECT_EQ(store_->roomCodeOwner("AB12", 1000), std::nullopt);  // over at expiresAt
  EXPECT_EQ(store_->roomCodeOwner("ZZ99", 100), std::nullopt);

  EXPECT_TRUE(store_->createRoomCode("AB12", "b2", 2000, 1000));
  EXPECT_EQ(store_->roomCodeOwner("AB12", 1500), "b2");
}

TEST_F(PostgresStoreTest, AMatchSettlesOnceWithEverySeatsPrizeWinAndLoss) {
  ASSERT_TRUE(store_->createAccount(guest("a1", 100)));
  ASSERT_TRUE(store_->createAccount(guest("b2", 100)));
  MatchSettlement settlement{
      "m-1",
      {{"a1", 180, true, false}, {"b2", 0, false, true}, {"", 0, false, true}},
      R"({"seed":"abc"})"};
  ASSERT_TRUE(store_->settleMatch(settlement));
  EXPECT_FALSE(store_->settleMatch(settlement));

  Account winner = store_->account("a1").value();
  Account loser = store_->account("b2").value();
  EXPECT_EQ(winner.coins, 280);
  EXPECT_EQ(winner.wins, 1);
  EXPECT_EQ(winner.losses, 0);
  EXPECT_EQ(loser.coins, 100);
  EXPECT_EQ(loser.losses, 1);
  EXPECT_EQ(store_->matchRecord("m-1"), R"({"seed":"abc"})");
  EXPECT_EQ(store_->matchRecord("m-2"), std::nullopt);

  // A prize that cannot be paid leaves the whole match unsettled.
  MatchSettlement overflow{
      "m-2",
      {{"b2", 5, true, false}, {"a1", std::numeric_limits<std::int64_t>::max(), true, false}},
      "{}"};
  EXPECT_FALSE(store_->settleMatch(overflow));
  EXPECT_EQ(store_->matchRecord("m-2"), std::nullopt);
  EXPECT_EQ(store_->account("b2")->coins, 100);
  EXPECT_EQ(store_->account("b2")->wins, 0);
}

TEST_F(PostgresStoreTest, ConcurrentWithdrawalsNeverOverdraw) {
  constexpr int kThreads = 16;
  constexpr int kTriesEach = 20;
  ASSERT_TRUE(store_->createAccount(guest("a1", 1000)));
  std::atomic<int> paid{0};
  std::atomic<bool> negative{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kTriesEach; ++i) {
        if (auto balance = store_->addCoins("a1", -7)) {
          ++paid;
          if (*balance < 0)
            negative = true;
        }
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_FALSE(negative);
  EXPECT_EQ(paid, 1000 / 7);
  EXPECT_EQ(coinsOf("a1"), 1000 % 7);
}

TEST_F(PostgresStoreTest, AMergeDuringWithdrawalsLosesAndMakesNoCoin) {
  ASSERT_TRUE(store_->createAccount(guest("keep", 0)));
  ASSERT_TRUE(store_->createAccount(guest("from", 1000)));
  std::atomic<std::int64_t> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        if (store_->addCoins("from", -5))
          taken += 5;
      }
    });
  }
  threads.emplace_back([&] { store_->mergeAccounts("keep", "from", ""); });
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(coinsOf("keep") + coinsOf("from") + taken, 1000);
}

// Two stores over one database stand for two server processes behind a load balancer.
TEST_F(PostgresStoreTest, TwoServersOverOneDatabasePayEachBonusAndMatchOnce) {
  PostgresStore other(db_.url(), 4);
  ASSERT_TRUE(store_->createAccount(guest("a1", 0)));
  EXPECT_EQ(other.account("a1")->coins, 0);

  constexpr int kThreads = 16;
  std::atomic<int> bonuses{0};
  std::atomic<int> settlements{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    Store* store = t % 2 ? static_cast<Store*>(&other) : store_.get();
    threads.emplace_back([&, store, t] {
      if (store->claimBonus("a1", "2026-12-24", 300))
        ++bonuses;
      if (store->settleMatch({"m-1", {{"a1", 50, true, false}}, "record " + std::to_string(t)})) {
        ++settlements;
      }
      store->addCoins("a1", -1);
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(bonuses, 1);
  EXPECT_EQ(settlements, 1);
  EXPECT_EQ(coinsOf("a1"), 300 + 50 - kThreads);
  EXPECT_EQ(other.account("a1")->wins, 1);
}

TEST_F(PostgresStoreTest, ServersStartingTogetherShareOneSchemaAndFindEarlierWrites) {
  ASSERT_TRUE(store_->createAccount(guest("a1", 42)));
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
    threads.emplace_back([&, t] {
      PostgresStore store(fresh.url(), 1);
      if (store.createAccount(guest("n" + std::to_string(t), 1)))
        ++opened;
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(opened, 8);
}

TEST_F(PostgresStoreTest, PooledConnectionsThatTheServerEndedAreReplaced) {
  ASSERT_TRUE(store_->createAccount(guest("a1", 5)));
  std::vector<std::thread> threads;  // several connections in the pool
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] { store_->addCoins("a1", 1); });
  for (auto& thread : threads)
    thread.join();

  sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
      "WHERE datname = current_database() AND pid <> pg_backend_pid()");
  while (count("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()") > 1) {
    std::this_thread::yield();
  }
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(store_->addCoins("a1", 1), 10 + i);
}

TEST_F(PostgresStoreTest, OpeningFailsReadablyForANewerSchemaOrNoDatabase) {
  store_.reset();
  sql("UPDATE ludo_schema_version SET version = 99");
  try {
    PostgresStore store(db_.url());
    FAIL() << "a newer schema was opened";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("schema version 99"), std::string::npos)
        << error.what();
  }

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
