// The store contract on every back end: what each method keeps, refuses and guarantees when many
// threads, or two servers over one store, call at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "server/store/Store.h"
#include "tests/server/StoreBackends.h"

namespace ludo::server {
namespace {

using server_test::guestAccount;
using server_test::StoreBackend;

class StoreTest : public testing::TestWithParam<StoreBackend> {
 protected:
  StoreTest() : location_(GetParam().freshLocation()) {}
  void SetUp() override {
    if (IsSkipped())
      return;
    store_ = openStore(location_);
  }

  std::int64_t coinsOf(const std::string& id) { return store_->account(id).value().coins; }

  std::string location_;
  std::unique_ptr<Store> store_;
};

TEST_P(StoreTest, AccountsKeepEveryFieldAndOneAccountPerSocialId) {
  Account alice = guestAccount("a1", 500, "fb-1");
  alice.name = "O'Brien\"); DROP TABLE accounts; --";
  alice.wins = 3;
  alice.losses = 2;
  ASSERT_TRUE(store_->createAccount(alice));
  ASSERT_TRUE(store_->createAccount(guestAccount("b2", 10)));
  ASSERT_TRUE(store_->createAccount(guestAccount("c3", 10)));  // many accounts without a social id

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

  EXPECT_FALSE(store_->createAccount(guestAccount("a1", 9)));          // id taken
  EXPECT_FALSE(store_->createAccount(guestAccount("d4", 9, "fb-1")));  // social id taken
  EXPECT_FALSE(store_->createAccount(guestAccount("e5", -1)));         // never a negative balance
  EXPECT_FALSE(store_->account("d4"));
  EXPECT_FALSE(store_->account("e5"));
  EXPECT_EQ(coinsOf("a1"), 500);
}

TEST_P(StoreTest, ProfileUpdatesLeaveCoinsAndRefuseAnotherAccountsSocialId) {
  ASSERT_TRUE(store_->createAccount(guestAccount("a1", 500, "fb-1")));
  ASSERT_TRUE(store_->createAccount(guestAccount("b2", 40)));

  Account edit = guestAccount("b2", 999999, "fb-2");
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

  EXPECT_FALSE(store_->updateProfile(guestAccount("nobody", 0)));
}

TEST_P(StoreTest, CoinsChangeOnlyWhenTheBalanceStaysWhole) {
  ASSERT_TRUE(store_->createAccount(guestAccount("a1", 100)));
  struct Case {
    const char* id;
    std::int64_t amount;
    std::optional<std::int64_t> balance;  // none: refused, nothing changes
  };
  const Case cases[] = {
      {"a1", 50, 150}, {"a1", -150, 0}, {"a1", -1, std::nullopt},
      {"a1", 0, 0},    {"a1", 7, 7},    {"missing", 5, std::nullopt},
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

TEST_P(StoreTest, MergingKeepsEveryCoinAndTiesTheSocialIdToOneAccount) {
  Account device = guestAccount("dev", 300);
  device.wins = 2;
  device.losses = 1;
  Account social = guestAccount("soc", 40, "fb-old");
  social.wins = 5;
  ASSERT_TRUE(store_->createAccount(device));
  ASSERT_TRUE(store_->createAccount(social));
  ASSERT_TRUE(store_->createAccount(guestAccount("third", 1, "fb-new")));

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

TEST_P(StoreTest, BonusPaysOncePerDayPerAccount) {
  ASSERT_TRUE(store_->createAccount(guestAccount("a1", 100)));
  ASSERT_TRUE(store_->createAccount(guestAccount("b2", 0)));
  EXPECT_EQ(store_->claimBonus("a1", "2026-12-24", 300), 400);
  EXPECT_EQ(store_->claimBonus("a1", "2026-12-24", 300), std::nullopt);
  EXPECT_EQ(store_->claimBonus("a1", "2026-12-24", 5000), std::nullopt);
  EXPECT_EQ(store_->claimBonus("b2", "2026-12-24", 50), 50);  // another account's own claim
  EXPECT_EQ(store_->claimBonus("a1", "2026-12-25", 20), 420);
  EXPECT_EQ(store_->claimBonus("missing", "2026-12-24", 300), std::nullopt);
  EXPECT_EQ(coinsOf("a1"), 420);
}

TEST_P(StoreTest, RoomCodesAreUniqueWhileLiveAndFreeAfterTheyExpire) {
  EXPECT_TRUE(store_->createRoomCode("AB12", "a1", 1000, 100));
  EXPECT_FALSE(store_->createRoomCode("AB12", "b2", 2000, 999));
  EXPECT_EQ(store_->roomCodeOwner("AB12", 999), "a1");
  EXPECT_EQ(store_->roomCodeOwner("AB12", 1000), std::nullopt);  // over at expiresAt
  EXPECT_EQ(store_->roomCodeOwner("ZZ99", 100), std::nullopt);

  EXPECT_TRUE(store_->createRoomCode("AB12", "b2", 2000, 1000));
  EXPECT_EQ(store_->roomCodeOwner("AB12", 1500), "b2");
}

TEST_P(StoreTest, AMatchSettlesOnceWithEverySeatsPrizeWinAndLoss) {
  ASSERT_TRUE(store_->createAccount(guestAccount("a1", 100)));
  ASSERT_TRUE(store_->createAccount(guestAccount("b2", 100)));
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
}

// The ledger: a fee is held with its deduction, a settlement pays out of what is held and gives
// the rest to the house, a refund gives back what is held; each happens once, and the sum of the
// balances, the house and what is held never changes.
TEST_P(StoreTest, HeldFeesAreReleasedOnceBySettlementOrRefund) {
  ASSERT_TRUE(store_->createAccount(guestAccount("a1", 500)));
  ASSERT_TRUE(store_->createAccount(guestAccount("b2", 500)));
  ASSERT_TRUE(store_->createAccount(guestAccount("c3", 50)));
  const auto total = [&] {
    LedgerTotals t = store_->ledgerTotals();
    return t.accounts + t.house + t.held;
  };
  const std::int64_t start = total();

  EXPECT_EQ(store_->holdFee({"t1", 0, "a1", 100, "m"}), 400);
  EXPECT_EQ(store_->holdFee({"t1", 0, "a1", 100, "m"}), std::nullopt);  // held before
  EXPECT_EQ(store_->holdFee({"t1", 1, "c3", 100, "m"}), std::nullopt);  // too few coins
  EXPECT_EQ(store_->holdFee({"t1", 1, "nobody", 100, "m"}), std::nullopt);
  EXPECT_EQ(store_->holdFee({"t1", 2, "b2", 100, "m"}), 400);
  EXPECT_EQ(store_->holdFee({"t1", 3, "", 100, "m"}), -100);  // the house pays a computer's seat
  EXPECT_EQ(coinsOf("c3"), 50);
  EXPECT_EQ(store_->ledgerTotals().held, 300);
  EXPECT_EQ(store_->ledgerTotals().holds, 3);
  EXPECT_EQ(total(), start);
  EXPECT_EQ(store_->heldTables("m"), std::vector<std::string>{"t1"});
  EXPECT_TRUE(store_->heldTables("other").empty());

  // An early prize is drawn from the held fees; a prize beyond what is held pays nothing.
  EXPECT_FALSE(store_->settleMatch({"t1-0", {{"a1", 301, true, false}}, "{}", "t1", false}));
  EXPECT_TRUE(store_->settleMatch({"t1-0", {{"a1", 200, true, false}}, "{}", "t1", false}));
  EXPECT_FALSE(store_->settleMatch({"t1-0", {{"a1", 200, true, false}}, "{}", "t1", false}));
  EXPECT_EQ(coinsOf("a1"), 600);
  EXPECT_EQ(store_->ledgerTotals().held, 100);
  EXPECT_EQ(total(), start);
  EXPECT_FALSE(store_->settleMatch({"t1", {{"b2", 101, true, false}}, "{}", "t1"}));

  // The end: b2's place pays 50, the rest goes to the house, nothing stays held.
  EXPECT_TRUE(store_->settleMatch({"t1", {{"b2", 50, false, true}}, "{}", "t1"}));
  EXPECT_EQ(coinsOf("b2"), 450);
  EXPECT_EQ(store_->account("b2")->losses, 1);
  LedgerTotals after = store_->ledgerTotals();
  EXPECT_EQ(after.held, 0);
  EXPECT_EQ(after.holds, 0);
  EXPECT_EQ(after.house, -100 + 50);
  EXPECT_EQ(total(), start);
  EXPECT_TRUE(store_->refundTable("t1").balances.empty());  // nothing left to give back

  // A refund gives every fee back and charges the house for a prize already paid.
  store_->holdFee({"t2", 0, "a1", 100, "m"});
  store_->holdFee({"t2", 1, "b2", 100, "m"});
  store_->holdFee({"t2", 2, "", 100, "m"});
  ASSERT_TRUE(store_->settleMatch({"t2-0", {{"a1", 150, true, false}}, "{}", "t2", false}));
  Refund seat = store_->refundSeat("t2", 1);
  EXPECT_EQ(seat.seats, 1);
  EXPECT_EQ(seat.balances, (std::map<std::string, std::int64_t>{{"b2", 450}}));
  EXPECT_EQ(store_->refundSeat("t2", 1).seats, 0);
  Refund rest = store_->refundTable("t2");
  EXPECT_EQ(rest.seats, 2);
  EXPECT_EQ(rest.coins, 100);
  EXPECT_EQ(rest.balances, (std::map<std::string, std::int64_t>{{"a1", 750}}));
  EXPECT_EQ(store_->refundTable("t2").seats, 0);
  after = store_->ledgerTotals();
  EXPECT_EQ(after.holds, 0);
  EXPECT_EQ(after.house, -50 - 150);
  EXPECT_EQ(total(), start);
}

// A table taken over by another match server: its holds, computers' seats and early prizes
// included, move to the new holder at once, so that the old one's refunds on starting again
// find nothing of it, and the new one settles it as its own.
TEST_P(StoreTest, AHeldTableMovesToItsNewHolderWhole) {
  ASSERT_TRUE(store_->createAccount(guestAccount("a1", 500)));
  ASSERT_TRUE(store_->createAccount(guestAccount("b2", 500)));
  ASSERT_TRUE(store_->holdFee({"t1", 0, "a1", 100, "old"}));
  ASSERT_TRUE(store_->holdFee({"t1", 1, "b2", 100, "old"}));
  ASSERT_TRUE(store_->holdFee({"t1", 2, "", 100, "old"}));
  ASSERT_TRUE(store_->holdFee({"t2", 0, "a1", 100, "old"}));
  ASSERT_TRUE(store_->settleMatch({"t1-0", {{"a1", 150, true, false}}, "{}", "t1", false}));

  // Three fees and the prize drawn from them.
  EXPECT_EQ(store_->takeOverHolds("t1", "new"), 4);
  EXPECT_EQ(store_->takeOverHolds("none", "new"), 0);
  EXPECT_EQ(store_->heldTables("old"), std::vector<std::string>{"t2"});
  EXPECT_EQ(store_->heldTables("new"), std::vector<std::string>{"t1"});
  EXPECT_EQ(store_->takeOverHolds("t1", "new"), 4);  // a repeat changes nothing

  EXPECT_TRUE(store_->settleMatch({"t1", {{"b2", 0, false, true}}, "{}", "t1"}));
  EXPECT_TRUE(store_->heldTables("new").empty());
  EXPECT_EQ(coinsOf("a1"), 500 - 200 + 150);
  EXPECT_EQ(store_->ledgerTotals().holds, 1);
}

TEST_P(StoreTest, ConcurrentWithdrawalsNeverOverdraw) {
  constexpr int kThreads = 16;
  constexpr int kTriesEach = 20;
  ASSERT_TRUE(store_->createAccount(guestAccount("a1", 1000)));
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

TEST_P(StoreTest, AMergeDuringWithdrawalsLosesAndMakesNoCoin) {
  ASSERT_TRUE(store_->createAccount(guestAccount("keep", 0)));
  ASSERT_TRUE(store_->createAccount(guestAccount("from", 1000)));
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

// Two stores over one location stand for two server processes over one store.
TEST_P(StoreTest, TwoServersOverOneStorePayEachBonusAndMatchOnce) {
  std::unique_ptr<Store> other = openStore(location_);
  ASSERT_TRUE(store_->createAccount(guestAccount("a1", 0)));
  EXPECT_EQ(other->account("a1")->coins, 0);

  constexpr int kThreads = 16;
  std::atomic<int> bonuses{0};
  std::atomic<int> settlements{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    Store* store = t % 2 ? other.get() : store_.get();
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
  EXPECT_EQ(other->account("a1")->wins, 1);
}

TEST_P(StoreTest, EverythingIsThereWhenOpenedAgain) {
  ASSERT_TRUE(store_->createAccount(guestAccount("a", 100, "fb1")));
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

// The SQLite store copies its write-ahead log into the main file on a thread of its own; under a
// steady stream of writes from many callers the log must still start afresh now and then
// instead of growing with every write.
TEST(SqliteStoreTest, AStreamOfWritesKeepsTheLogBounded) {
  const std::string path = server_test::storeBackends().front().freshLocation();
  auto store = openStore(path);
  constexpr int kWriters = 16, kEach = 1000;
  std::atomic<int> left{kWriters};
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Account a = guestAccount(std::to_string(t) + "-" + std::to_string(i), 10);
        a.name = std::string(90, 'n') + a.id;  // a few accounts to a page
        EXPECT_TRUE(store->createAccount(a));
      }
      left--;
    });
  std::uintmax_t largest = 0;
  while (left > 0) {
    std::error_code ignored;
    largest = std::max(largest, std::filesystem::file_size(path + "-wal", ignored));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (std::thread& w : writers)
    w.join();
  EXPECT_LT(largest, 32u << 20) << "largest log: " << largest << " bytes";
  EXPECT_TRUE(store->account("15-999"));
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, testing::ValuesIn(server_test::storeBackends()),
                         server_test::backendName);

}  // namespace
}  // namespace ludo::server
