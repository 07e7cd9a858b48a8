// The store contract on every back end: each method whole or not at all, and everything still
// there when the store is opened again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/server/StoreBackends.h"

namespace server_test {
namespace {

using ludo::server::Account;
using ludo::server::MatchSettlement;
using ludo::server::openStore;
using ludo::server::Store;

class StoreTest : public testing::TestWithParam<StoreBackend> {
 protected:
  StoreTest() : location_(GetParam().freshLocation()), store_(openStore(location_)) {}

  Account make(const std::string& id, std::int64_t coins, const std::string& fbId = "") {
    Account a{id, "name-" + id, fbId, 4, coins, 0, 0};
    EXPECT_TRUE(store_->createAccount(a));
    return a;
  }
  std::int64_t coins(const std::string& id) { return store_->account(id).value().coins; }

  std::string location_;
  std::unique_ptr<Store> store_;
};

TEST_P(StoreTest, AccountsAreUniqueByIdAndBySocialId) {
  make("a", 100, "fb1");
  EXPECT_FALSE(store_->createAccount({"a", "x", "", 1, 5, 0, 0}));
  EXPECT_FALSE(store_->createAccount({"b", "x", "fb1", 1, 5, 0, 0}));
  make("b", 7);
  make("c", 8);  // two accounts without a social id are fine
  EXPECT_EQ(store_->accountByFbId("fb1")->id, "a");
  EXPECT_FALSE(store_->accountByFbId(""));
  Account b = *store_->account("b");
  b.fbId = "fb1";
  EXPECT_FALSE(store_->updateProfile(b));
  EXPECT_EQ(store_->account("b")->fbId, "");
  EXPECT_FALSE(store_->updateProfile({"nobody", "x", "", 1, 0, 0, 0}));
  b.fbId = "fb2";
  b.name = "Bea";
  b.coins = 999999;  // a profile write leaves the balance alone
  EXPECT_TRUE(store_->updateProfile(b));
  Account stored = *store_->account("b");
  EXPECT_EQ(stored.name, "Bea");
  EXPECT_EQ(stored.fbId, "fb2");
  EXPECT_EQ(stored.coins, 7);
}

TEST_P(StoreTest, CoinsNeverGoNegative) {
  make("a", 100);
  EXPECT_EQ(store_->addCoins("a", -100), 0);
  EXPECT_FALSE(store_->addCoins("a", -1));
  EXPECT_EQ(store_->addCoins("a", 50), 50);
  EXPECT_FALSE(store_->addCoins("nobody", 5));
  EXPECT_EQ(coins("a"), 50);
}

TEST_P(StoreTest, ConcurrentWritesAreEachCountedOnce) {
  make("a", 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i)
        store_->addCoins("a", 1);
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(coins("a"), 400);
}

TEST_P(StoreTest, AMergeMovesEverythingAndUntiesTheSocialId) {
  make("keep", 100);
  make("from", 250, "fb1");
  ASSERT_TRUE(
      store_->settleMatch({"m", {{"from", 0, true, false}, {"keep", 0, false, true}}, "{}"}));
  std::optional<Account> kept = store_->mergeAccounts("keep", "from", "fb1");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->coins, 350);
  EXPECT_EQ(kept->wins, 1);
  EXPECT_EQ(kept->losses, 1);
  EXPECT_EQ(kept->fbId, "fb1");
  Account from = *store_->account("from");
  EXPECT_EQ(from.coins, 0);
  EXPECT_EQ(from.wins, 0);
  EXPECT_EQ(from.fbId, "");
  EXPECT_EQ(store_->accountByFbId("fb1")->id, "keep");

  EXPECT_FALSE(store_->mergeAccounts("keep", "keep", "fb1"));
  EXPECT_FALSE(store_->mergeAccounts("keep", "nobody", "fb2"));
  EXPECT_FALSE(store_->mergeAccounts("nobody", "keep", "fb2"));
  EXPECT_EQ(coins("keep"), 350);
  EXPECT_EQ(store_->account("keep")->fbId, "fb1");
  // Only a social id to tie.
  EXPECT_EQ(store_->mergeAccounts("from", "", "fb1")->fbId, "fb1");
  EXPECT_EQ(store_->account("keep")->fbId, "");
  EXPECT_EQ(coins("keep"), 350);
}

TEST_P(StoreTest, ABonusIsPaidOncePerDay) {
  make("a", 10);
  EXPECT_EQ(store_->claimBonus("a", "2027-01-01", 300), 310);
  EXPECT_FALSE(store_->claimBonus("a", "2027-01-01", 300));
  EXPECT_EQ(store_->claimBonus("a", "2027-01-02", 100), 410);
  EXPECT_FALSE(store_->claimBonus("nobody", "2027-01-01", 300));
  EXPECT_EQ(coins("a"), 410);
}

TEST_P(StoreTest, RoomCodesAreLiveUntilTheyExpire) {
  EXPECT_TRUE(store_->createRoomCode("ABC", "a", 200, 100));
  EXPECT_FALSE(store_->createRoomCode("ABC", "b", 300, 150));
  EXPECT_EQ(store_->roomCodeOwner("ABC", 199), "a");
  EXPECT_FALSE(store_->roomCodeOwner("ABC", 200));
  EXPECT_FALSE(store_->roomCodeOwner("XYZ", 100));
  // An expired code can be issued again.
  EXPECT_TRUE(store_->createRoomCode("ABC", "b", 400, 200));
  EXPECT_EQ(store_->roomCodeOwner("ABC", 300), "b");
}

TEST_P(StoreTest, AMatchIsSettledOnce) {
  make("w", 0);
  make("l", 0);
  MatchSettlement settlement{"m1",
                             {{"w", 190, true, false}, {"l", 0, false, true}, {"", 0, false, true}},
                             R"({"seed":"s"})"};
  EXPECT_TRUE(store_->settleMatch(settlement));
  EXPECT_FALSE(store_->settleMatch(settlement));
  Account w = *store_->account("w");
  EXPECT_EQ(w.coins, 190);
  EXPECT_EQ(w.wins, 1);
  EXPECT_EQ(store_->account("l")->losses, 1);
  EXPECT_EQ(store_->matchRecord("m1"), R"({"seed":"s"})");
  EXPECT_FALSE(store_->matchRecord("m2"));
}

TEST_P(StoreTest, EverythingIsThereWhenOpenedAgain) {
  make("a", 100, "fb1");
  store_->claimBonus("a", "2027-01-01", 500);
  store_->createRoomCode("ROOM", "a", 1000, 0);
  store_->settleMatch({"m1", {{"a", 50, true, false}}, "rec"});
  store_.reset();
  store_ = openStore(location_);
  Account a = *store_->account("a");
  EXPECT_EQ(a.coins, 650);
  EXPECT_EQ(a.wins, 1);
  EXPECT_EQ(a.fbId, "fb1");
  EXPECT_FALSE(store_->claimBonus("a", "2027-01-01", 500));
  EXPECT_EQ(store_->roomCodeOwner("ROOM", 1), "a");
  EXPECT_EQ(store_->matchRecord("m1"), "rec");
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, testing::ValuesIn(storeBackends()), backendName);

TEST(OpenStoreTest, NamesWhatItCannotOpen) {
  for (const char* url : {"postgresql://localhost/ludo", "postgres://u@h/db"})
    EXPECT_THROW(openStore(url), std::runtime_error) << url;
  try {
    openStore("/nonexistent-folder/ludo.sqlite");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-folder/ludo.sqlite"), std::string::npos);
  }
}

// A file from a newer server is refused rather than written with an older schema.
TEST(SqliteStoreTest, RefusesAFileOfANewerSchema) {
  std::string path = storeBackends().front().freshLocation();
  openStore(path).reset();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  try {
    openStore(path);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("newer server"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace server_test
