// The wallet: coins, wins, losses and boosters in the settings store, every write flushed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include "game/bridges/NativeInterface.h"
#include "platform/engine/services/SettingsStore.h"
#include "tests/support/TestPaths.h"
#include "tests/support/Unprivileged.h"

namespace {

namespace NI = NativeInterface;

class WalletTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testing_support::makeTempDir("wallet");
    storePath = dir + "/settings.sqlite";
    store().openAt(storePath);
  }
  void TearDown() override {
    store().close();
    std::filesystem::remove_all(dir);
  }
  static engine::SettingsStore& store() { return engine::SettingsStore::shared(); }
  // A fresh connection, as after the process started again.
  void reopen() {
    store().close();
    store().openAt(storePath);
  }

  std::string dir;
  std::string storePath;
};

TEST_F(WalletTest, AFreshStoreReadsZeroEverywhere) {
  EXPECT_EQ(NI::GetCoins(), 0);
  EXPECT_EQ(NI::GetWinGame(), 0);
  EXPECT_EQ(NI::GetLoosGame(), 0);
  EXPECT_EQ(NI::GetBoosterCount(1), 0);
}

TEST_F(WalletTest, DeductingMoreThanTheBalanceGoesNegativeAndSurvivesAReopen) {
  EXPECT_EQ(NI::SetCoins(20), 20);
  EXPECT_EQ(NI::GetCoins(), 20);
  NI::DeductCoins(50);
  EXPECT_EQ(NI::GetCoins(), -30);
  reopen();
  EXPECT_EQ(NI::GetCoins(), -30);
}

// Flushing is what lets a value outlive a process that is killed: the child writes through the
// wallet and dies without any orderly shutdown.
TEST_F(WalletTest, EveryWriteIsFlushedBeforeTheCallReturns) {
  store().close();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    store().openAt(storePath);
    NI::SetCoins(20);
    NI::DeductCoins(50);
    NI::AddWinGame(3);
    NI::SetLoosGame(4);
    NI::AddLoosGame(1);
    NI::AddBooster(2, 7);
    kill(getpid(), SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  store().openAt(storePath);
  EXPECT_EQ(NI::GetCoins(), -30);
  EXPECT_EQ(NI::GetWinGame(), 3);
  EXPECT_EQ(NI::GetLoosGame(), 5);
  EXPECT_EQ(NI::GetBoosterCount(2), 7);
}

TEST_F(WalletTest, EachCounterHasItsOwnKey) {
  NI::SetCoins(1000);
  NI::AddCoins(25);
  NI::SetWinGame(2);
  NI::AddWinGame(1);
  NI::SetLoosGame(5);
  NI::AddLoosGame(2);
  NI::AddBooster(3, 4);
  NI::AddBooster(1, 9);
  NI::DeductBooster(3, 6);
  EXPECT_EQ(store().getIntegerForKey("TotaleCoins"), 1025);
  EXPECT_EQ(store().getIntegerForKey("TotaleWinGame"), 3);
  EXPECT_EQ(store().getIntegerForKey("TotaleLossGame"), 7);
  EXPECT_EQ(store().getIntegerForKey("extraBooster3"), -2);
  EXPECT_EQ(store().getIntegerForKey("extraBooster1"), 9);
  EXPECT_EQ(NI::GetBoosterCount(3), -2);
  EXPECT_EQ(NI::SetWinGame(8), 8);
  EXPECT_EQ(NI::SetLoosGame(6), 6);
}

// Arithmetic past the 32-bit range stops at the limit instead of wrapping to the other sign.
TEST_F(WalletTest, SumsBeyondThe32BitRangeSaturate) {
  NI::SetCoins(INT_MAX - 5);
  NI::AddCoins(10);
  EXPECT_EQ(NI::GetCoins(), INT_MAX);
  NI::SetCoins(INT_MIN + 5);
  NI::DeductCoins(10);
  EXPECT_EQ(NI::GetCoins(), INT_MIN);
  NI::SetCoins(0);
  NI::DeductCoins(INT_MIN);  // the negation of INT_MIN does not fit in 32 bits
  EXPECT_EQ(NI::GetCoins(), INT_MAX);
  NI::AddBooster(1, INT_MAX);
  NI::AddBooster(1, INT_MAX);
  EXPECT_EQ(NI::GetBoosterCount(1), INT_MAX);
}

// A store the game may read but not write: each write reports the balance that is really kept,
// so a screen never shows coins that vanish on the next start.
TEST_F(WalletTest, WritesToAStoreThatCannotBeWrittenReportWhatIsKept) {
  NI::SetCoins(4242);
  NI::SetWinGame(3);
  store().close();
  EXPECT_TRUE(testing_support::runUnprivileged(dir, [&] {
    std::filesystem::permissions(storePath, std::filesystem::perms::owner_read);
    store().openAt(storePath);
    EXPECT_EQ(NI::SetCoins(777), 4242);
    NI::AddCoins(10);
    EXPECT_EQ(NI::GetCoins(), 4242);
    EXPECT_EQ(NI::SetWinGame(9), 3);
    store().close();
  }));
  store().openAt(storePath);
  EXPECT_EQ(NI::GetCoins(), 4242);
}

}  // namespace
