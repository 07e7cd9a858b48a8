// The operations without HTTP, over a store that fails: the answer says so without saying why,
// and the log line keeps no id the store's message quoted.
#include <gtest/gtest.h>

#include <stdexcept>

#include "server/game/GameService.h"

namespace server_test {
namespace {

using ludo::server::Account;

class FailingStore : public ludo::server::Store {
 public:
  [[noreturn]] static void fail() {
    throw std::runtime_error(
        "duplicate key: Key (id)=(0123456789abcdef0123456789abcdef) already exists");
  }
  std::optional<Account> account(const std::string&) override { fail(); }
  std::optional<Account> accountByFbId(const std::string&) override { fail(); }
  bool createAccount(const Account&) override { fail(); }
  bool updateProfile(const Account&) override { fail(); }
  std::optional<std::int64_t> addCoins(const std::string&, std::int64_t) override { fail(); }
  std::optional<Account> mergeAccounts(const std::string&, const std::string&,
                                       const std::string&) override {
    fail();
  }
  std::optional<std::int64_t> claimBonus(const std::string&, const std::string&,
                                         std::int64_t) override {
    fail();
  }
  bool createRoomCode(const std::string&, const std::string&, std::int64_t, std::int64_t) override {
    fail();
  }
  std::optional<std::string> roomCodeOwner(const std::string&, std::int64_t) override { fail(); }
  bool settleMatch(const ludo::server::MatchSettlement&) override { fail(); }
  std::optional<std::string> matchRecord(const std::string&) override { fail(); }
  std::optional<std::int64_t> holdFee(const ludo::server::FeeHold&) override { fail(); }
  ludo::server::Refund refundSeat(const std::string&, int) override { fail(); }
  ludo::server::Refund refundTable(const std::string&) override { fail(); }
  std::vector<std::string> heldTables(const std::string&) override { fail(); }
  int takeOverHolds(const std::string&, const std::string&) override { fail(); }
  ludo::server::LedgerTotals ledgerTotals() override { fail(); }
};

TEST(GameServiceTest, AFailingStoreAnswers503AndLogsNoId) {
  FailingStore store;
  ludo::server::GameService service(store, nullptr, [] { return std::int64_t{0}; });
  const char* bodies[] = {
      R"({"flag":"guestJoin","userName":"g","image":1,"coin":5})",
      R"({"flag":"bonus","userId":"0123456789abcdef0123456789abcdef","coin":100})",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    testing::internal::CaptureStderr();
    ludo::server::Answer answer = service.handle(body);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.body, R"({"error":"the server cannot serve this now"})");
    EXPECT_NE(log.find("failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("0123456789abcdef"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace server_test
