// The store on a PostgreSQL database, for several server processes over one database.
//
// Every method runs on a connection borrowed from a pool, so any number of threads may call at
// once, and every write is one transaction committed before the method returns. The rows that a
// change depends on are guarded by the database itself (row locks taken by conditional updates,
// primary keys for the once-only writes), so the same guarantees hold between processes as
// between threads: a balance never goes negative, a day's bonus and a match's settlement are paid
// once. The store creates its tables on first use and migrates older ones, recording the version
// it reached in the table ludo_schema_version.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/store/Store.h"

namespace ludo::server {

class PostgresStore final : public Store {
 public:
  // The schema version this code writes.
  static constexpr int kSchemaVersion = 2;
  static constexpr std::size_t kDefaultPoolSize = 16;

  // Connects to the database named by `url` (a "postgresql://" connection URL), creates or
  // migrates its tables and keeps up to `poolSize` connections open. Throws std::runtime_error
  // with a readable message when the database cannot be reached or holds a newer schema.
  explicit PostgresStore(const std::string& url, std::size_t poolSize = kDefaultPoolSize);
  ~PostgresStore() override;

  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

  std::optional<Account> account(const std::string& id) override;
  std::optional<Account> accountByFbId(const std::string& fbId) override;
  bool createAccount(const Account& account) override;
  bool updateProfile(const Account& account) override;
  std::optional<std::int64_t> addCoins(const std::string& id, std::int64_t amount) override;
  std::optional<Account> mergeAccounts(const std::string& keepId, const std::string& fromId,
                                       const std::string& fbId) override;
  std::optional<std::int64_t> claimBonus(const std::string& id, const std::string& day,
                                         std::int64_t amount) override;
  bool createRoomCode(const std::string& code, const std::string& ownerId, std::int64_t expiresAt,
                      std::int64_t now) override;
  std::optional<std::string> roomCodeOwner(const std::string& code, std::int64_t now) override;
  bool settleMatch(const MatchSettlement& settlement) override;
  std::optional<std::string> matchRecord(const std::string& matchId) override;
  std::optional<std::int64_t> holdFee(const FeeHold& hold) override;
  Refund refundSeat(const std::string& tableId, int seat) override;
  Refund refundTable(const std::string& tableId) override;
  std::vector<std::string> heldTables(const std::string& holder) override;
  int takeOverHolds(const std::string& tableId, const std::string& holder) override;
  LedgerTotals ledgerTotals() override;

 private:
  class Connection;
  class Lease;

  Refund refundHeld(const std::string& tableId, const std::string* seat);

  // Runs `body` on a pooled connection inside one transaction, again when the database asks for
  // a retry (a deadlock or a serialization failure), and commits before it returns.
  template <typename Body>
  auto transaction(Body&& body);
  // Runs `body`, one statement that is its own transaction, on a pooled connection.
  template <typename Body>
  auto statement(Body&& body);

  void rollBack(Lease& lease);
  std::unique_ptr<Connection> takeConnection();
  void giveBack(std::unique_ptr<Connection> connection, bool usable);

  std::string url_;
  std::size_t poolSize_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t open_ = 0;  // connections in use or idle
};

}  // namespace ludo::server
