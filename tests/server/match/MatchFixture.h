// A match server on an ephemeral loopback port over a fresh SQLite store, with quick timings, and
// scripted players that seat themselves and play whole matches while checking every message.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/protocol/Names.h"
#include "core/rules/Rules.h"
#include "server/match/MatchServer.h"
#include "tests/server/match/ManualClock.h"
#include "tests/server/match/MatchClient.h"

inline const std::string kTestSeed =
    "5eed5eed00112233445566778899aabbccddeeff0011223344556677889900aa";

struct TestSeat {
  std::unique_ptr<MatchClient> client;
  std::string account;
  std::vector<std::string> ids;     // every seat's user id as this player's device sees it
  std::vector<std::string> frames;  // every frame received after the seat was taken
};

struct PlayedMatch {
  std::string matchId;
  std::string seedHash;
  std::string seed;  // as revealed at the end
  int rolls = 0;
  int sixes = 0;
  int captures = 0;
  int extraRolls = 0;
  std::vector<int> finishers;  // seat indices in finishing order
  // Each finisher's account as the store held it when the finisher's WinResponse arrived.
  std::vector<ludo::server::Account> atWin;
  int loser = -1;
};

// The test's store, which fails on demand: each failing call throws as a lost database would,
// and changes nothing.
class FlakyStore : public ludo::server::Store {
 public:
  explicit FlakyStore(std::unique_ptr<ludo::server::Store> real) : real_(std::move(real)) {}
  std::atomic<bool> failHolds{false};
  std::atomic<int> failSettlements{0};  // the next this many settlements fail

  using Account = ludo::server::Account;
  std::optional<Account> account(const std::string& id) override { return real_->account(id); }
  std::optional<Account> accountByFbId(const std::string& id) override {
    return real_->accountByFbId(id);
  }
  bool createAccount(const Account& a) override { return real_->createAccount(a); }
  bool updateProfile(const Account& a) override { return real_->updateProfile(a); }
  std::optional<std::int64_t> addCoins(const std::string& id, std::int64_t n) override {
    return real_->addCoins(id, n);
  }
  std::optional<Account> mergeAccounts(const std::string& k, const std::string& f,
                                       const std::string& fb) override {
    return real_->mergeAccounts(k, f, fb);
  }
  std::optional<std::int64_t> claimBonus(const std::string& id, const std::string& day,
                                         std::int64_t n) override {
    return real_->claimBonus(id, day, n);
  }
  bool createRoomCode(const std::string& c, const std::string& o, std::int64_t e,
                      std::int64_t now) override {
    return real_->createRoomCode(c, o, e, now);
  }
  std::optional<std::string> roomCodeOwner(const std::string& c, std::int64_t now) override {
    return real_->roomCodeOwner(c, now);
  }
  bool settleMatch(const ludo::server::MatchSettlement& s) override {
    if (failSettlements > 0 && failSettlements-- > 0)
      throw std::runtime_error("the database is gone");
    return real_->settleMatch(s);
  }
  std::optional<std::string> matchRecord(const std::string& id) override {
    return real_->matchRecord(id);
  }
  std::optional<std::int64_t> holdFee(const ludo::server::FeeHold& h) override {
    if (failHolds)
      throw std::runtime_error("the database is gone");
    {
      std::unique_lock lock(gateMutex_);
      gateOpened_.wait(lock, [&] { return slowAccount_.empty() || h.accountId != slowAccount_; });
    }
    return real_->holdFee(h);
  }
  // Holds of this account wait until it is set to another (or to none).
  void slowDown(const std::string& account) {
    std::lock_guard lock(gateMutex_);
    slowAccount_ = account;
    gateOpened_.notify_all();
  }
  ludo::server::Refund refundSeat(const std::string& t, int seat) override {
    return real_->refundSeat(t, seat);
  }
  ludo::server::Refund refundTable(const std::string& t) override { return real_->refundTable(t); }
  std::vector<std::string> heldTables(const std::string& h) override {
    return real_->heldTables(h);
  }
  int takeOverHolds(const std::string& t, const std::string& h) override {
    return real_->takeOverHolds(t, h);
  }
  ludo::server::LedgerTotals ledgerTotals() override { return real_->ledgerTotals(); }

 private:
  std::unique_ptr<ludo::server::Store> real_;
  std::mutex gateMutex_;
  std::condition_variable gateOpened_;
  std::string slowAccount_;
};

class MatchTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void startServer();
  std::string newAccount(const std::string& name, std::int64_t coins = 1000);
  std::unique_ptr<MatchClient> connect();
  std::int64_t coins(const std::string& account);

  // Seats n players at a public table for n with this fee, checking each seat message, and reads
  // the start message.
  std::vector<TestSeat> seatTable(int n, int fee);
  // Plays to the end with every message checked to the letter against the rules; `atTurn`, when
  // given, is called at each turn once every seat heard of it, with the rolls made so far.
  PlayedMatch playToEnd(std::vector<TestSeat>& seats, int fee,
                        const std::function<void(int rolls)>& atTurn = {});

  // The next event of a seat, recorded; fails when it is not `name` with exactly `data`.
  ServerEvent expectExact(TestSeat& seat, const std::string& name, const std::string& data);
  ServerEvent nextOf(TestSeat& seat);

  // The books balance: every coin given to the test's accounts is in a balance, the house or a
  // held fee (and, with `nothingHeld`, nothing is held any more).
  testing::AssertionResult booksBalance(bool nothingHeld = true);

  std::string folder;
  std::unique_ptr<FlakyStore> storage;
  std::int64_t coinsGiven = 0;
  ludo::server::Store& store();
  ludo::match::MatchConfig config;
  // The server's timers run on it: a test moves it to make a countdown, a turn limit or a resume
  // window run out.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::unique_ptr<ludo::match::MatchServer> server;
  int accountCount = 0;
};
