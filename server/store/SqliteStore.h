// The store in one SQLite file (WAL). Writes from every thread go to one writer thread that
// commits whatever is waiting in one transaction (group commit) and answers each caller only
// once that transaction is durable; reads run on a small pool of their own connections, and a
// checkpointer thread copies the log into the main file off the writer's path.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/store/Store.h"

namespace ludo::server {

class SqliteStore : public Store {
 public:
  // Opens (or creates) the file and brings its schema to the current version; throws
  // std::runtime_error when that fails.
  explicit SqliteStore(const std::string& path);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  // The schema version this build writes.
  static constexpr int kSchemaVersion = 2;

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

  class Connection;

 private:
  // One write: runs inside the batch's transaction under a savepoint of its own; returning false
  // (or throwing) rolls back only this write.
  struct Job {
    std::function<bool(Connection&)> work;
    std::exception_ptr error;
    bool done = false;
  };

  void write(const std::function<bool(Connection&)>& work);
  void writerLoop();
  void runBatch(std::vector<Job*>& batch);
  void checkpointSoon(int logPages);
  void checkpointLoop();

  template <typename Result>
  Result read(const std::function<Result(Connection&)>& query);

  std::string path_;
  std::unique_ptr<Connection> writer_;

  std::mutex queueMutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<Job*> queue_;
  bool stopping_ = false;
  std::thread writerThread_;

  int writerLogPages_ = 0;  // the log's pages after the writer's last commit (writer thread)
  std::unique_ptr<Connection> checkpointer_;
  std::mutex checkpointMutex_;
  // Held while a checkpoint runs: SQLite runs one at a time and refuses a second at once, so the
  // writer's copy of an overgrown log waits for the checkpointer's instead of being refused.
  std::mutex checkpointRunning_;
  std::condition_variable checkpointWanted_;
  bool checkpointDue_ = false;
  int logPages_ = 0;
  bool checkpointStopping_ = false;
  std::thread checkpointThread_;

  std::mutex readersMutex_;
  std::vector<std::unique_ptr<Connection>> readers_;
};

}  // namespace ludo::server
