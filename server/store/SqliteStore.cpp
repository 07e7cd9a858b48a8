#include "server/store/SqliteStore.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace ludo::server {

namespace {

constexpr size_t kMaxBatch = 512;
constexpr std::chrono::microseconds kMaxGatherWait{1000};
constexpr int kBusyTimeoutMs = 5000;
// Pages in the write-ahead log after which the checkpointer copies them into the main file
// (SQLite's own automatic checkpoint uses the same figure).
constexpr int kCheckpointPages = 1000;
// Pages after which a checkpoint holds the writer back until the log can start afresh.
constexpr int kRestartPages = 2 * kCheckpointPages;
// Pages past which the writer itself copies the whole log and starts it afresh before it takes
// the next batch: the bound holds however late the checkpointer gets the processor.
constexpr int kHardLimitPages = 4 * kCheckpointPages;

// Each version's statements, applied in order to a file whose user_version is below it.
constexpr const char* kMigrations[] = {
    // 1: accounts, daily bonus claims, private-room codes, settled matches.
    "CREATE TABLE accounts ("
    "  id TEXT PRIMARY KEY,"
    "  name TEXT NOT NULL,"
    "  fb_id TEXT UNIQUE,"  // NULL when no social id is tied
    "  image INTEGER NOT NULL,"
    "  coins INTEGER NOT NULL CHECK (coins >= 0),"
    "  wins INTEGER NOT NULL DEFAULT 0,"
    "  losses INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE bonus_claims ("
    "  account_id TEXT NOT NULL,"
    "  day TEXT NOT NULL,"
    "  amount INTEGER NOT NULL,"
    "  PRIMARY KEY (account_id, day));"
    "CREATE TABLE room_codes ("
    "  code TEXT PRIMARY KEY,"
    "  owner_id TEXT NOT NULL,"
    "  expires_at INTEGER NOT NULL);"
    "CREATE INDEX room_codes_expiry ON room_codes (expires_at);"
    "CREATE TABLE matches ("
    "  match_id TEXT PRIMARY KEY,"
    "  record TEXT NOT NULL);",
    // 2: the ledger: fees held for tables (a negative amount is a prize a table already paid out
    // of its fees), and the house account that funds the computers' seats.
    "CREATE TABLE held_fees ("
    "  table_id TEXT NOT NULL,"
    "  seat INTEGER NOT NULL,"
    "  holder TEXT NOT NULL,"
    "  account_id TEXT NOT NULL,"  // '' for the house
    "  amount INTEGER NOT NULL,"
    "  PRIMARY KEY (table_id, seat));"
    "CREATE INDEX held_fees_holder ON held_fees (holder);"
    "CREATE TABLE house ("
    "  id INTEGER PRIMARY KEY CHECK (id = 1),"
    "  coins INTEGER NOT NULL);"
    "INSERT INTO house (id, coins) VALUES (1, 0);",
};
static_assert(std::size(kMigrations) == SqliteStore::kSchemaVersion);

}  // namespace

// One SQLite connection with its prepared statements, kept for reuse.
class SqliteStore::Connection {
 public:
  explicit Connection(const std::string& path) {
    int rc =
        sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw std::runtime_error("cannot open the store " + path + ": " + message);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  }
  ~Connection() {
    for (auto& [sql, stmt] : statements_)
      sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw std::runtime_error("store: " + message);
    }
  }

  // A statement ready to bind, reset when the Statement goes out of scope.
  class Statement {
   public:
    Statement(Connection& connection, sqlite3_stmt* stmt) : connection_(connection), stmt_(stmt) {}
    ~Statement() {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
    Statement& bind(const std::string& text) {
      check(sqlite3_bind_text(stmt_, ++index_, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT));
      return *this;
    }
    Statement& bindOrNull(const std::string& text) {
      if (text.empty()) {
        check(sqlite3_bind_null(stmt_, ++index_));
        return *this;
      }
      return bind(text);
    }
    Statement& bind(std::int64_t value) {
      check(sqlite3_bind_int64(stmt_, ++index_, value));
      return *this;
    }
    // True while a row is there; throws on an error. A constraint violation is reported as
    // false through `violated`.
    bool step() {
      int rc = sqlite3_step(stmt_);
      if (rc == SQLITE_ROW)
        return true;
      if (rc == SQLITE_DONE)
        return false;
      if ((rc & 0xFF) == SQLITE_CONSTRAINT) {
        violated_ = true;
        return false;
      }
      throw std::runtime_error(std::string("store: ") + sqlite3_errmsg(connection_.db_));
    }
    // Runs a statement that returns no rows; false when it broke a constraint.
    bool run() {
      step();
      return !violated_;
    }
    std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) {
      const unsigned char* value = sqlite3_column_text(stmt_, column);
      return value ? std::string(reinterpret_cast<const char*>(value),
                                 static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                   : std::string();
    }

   private:
    void check(int rc) {
      if (rc != SQLITE_OK)
        throw std::runtime_error(std::string("store: ") + sqlite3_errmsg(connection_.db_));
    }
    Connection& connection_;
    sqlite3_stmt* stmt_;
    int index_ = 0;
    bool violated_ = false;
  };

  Statement prepare(const char* sql) {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("store: ") + sqlite3_errmsg(db_));
      found = statements_.emplace(sql, stmt).first;
    }
    return Statement(*this, found->second);
  }

  int changes() const { return sqlite3_changes(db_); }
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

namespace {

using Connection = SqliteStore::Connection;

constexpr const char* kSelectAccount =
    "SELECT id, name, COALESCE(fb_id, ''), image, coins, wins, losses FROM accounts WHERE id = ?";
constexpr const char* kSelectAccountByFbId =
    "SELECT id, name, COALESCE(fb_id, ''), image, coins, wins, losses FROM accounts "
    "WHERE fb_id = ?";

std::optional<Account> selectAccount(Connection& db, const char* sql, const std::string& key) {
  auto stmt = db.prepare(sql);
  stmt.bind(key);
  if (!stmt.step())
    return std::nullopt;
  return Account{stmt.text(0),
                 stmt.text(1),
                 stmt.text(2),
                 static_cast<int>(stmt.integer(3)),
                 stmt.integer(4),
                 static_cast<int>(stmt.integer(5)),
                 static_cast<int>(stmt.integer(6))};
}

std::optional<std::int64_t> coinsOf(Connection& db, const std::string& id) {
  auto stmt = db.prepare("SELECT coins FROM accounts WHERE id = ?");
  stmt.bind(id);
  if (!stmt.step())
    return std::nullopt;
  return stmt.integer(0);
}

void migrate(Connection& db) {
  db.exec("BEGIN IMMEDIATE");
  try {
    int version;
    {
      auto stmt = db.prepare("PRAGMA user_version");
      stmt.step();
      version = static_cast<int>(stmt.integer(0));
    }
    if (version > SqliteStore::kSchemaVersion)
      throw std::runtime_error("the store was written by a newer server (schema version " +
                               std::to_string(version) + ")");
    for (int v = version; v < SqliteStore::kSchemaVersion; ++v)
      db.exec(kMigrations[v]);
    if (version != SqliteStore::kSchemaVersion)
      db.exec(("PRAGMA user_version = " + std::to_string(SqliteStore::kSchemaVersion)).c_str());
    db.exec("COMMIT");
  } catch (...) {
    db.exec("ROLLBACK");
    throw;
  }
}

}  // namespace

SqliteStore::SqliteStore(const std::string& path) : path_(path) {
  writer_ = std::make_unique<Connection>(path);
  {
    auto stmt = writer_->prepare("PRAGMA journal_mode = WAL");
    if (!stmt.step() || stmt.text(0) != "wal")
      throw std::runtime_error("the store " + path + " cannot use a write-ahead log");
  }
  // Every commit is on disk before it returns: an answered write survives a power cut.
  writer_->exec("PRAGMA synchronous = FULL");
  writer_->exec("PRAGMA foreign_keys = ON");
  migrate(*writer_);
  // The log is copied into the main file by a thread of its own, not by the commit that happens
  // to fill it: a checkpoint flushes the main file too, and every caller of that commit's batch
  // would wait for it. The hook replaces SQLite's automatic checkpoint.
  checkpointer_ = std::make_unique<Connection>(path);
  checkpointer_->exec("PRAGMA synchronous = FULL");
  sqlite3_wal_hook(
      writer_->handle(),
      [](void* self, sqlite3*, const char*, int pages) {
        auto* store = static_cast<SqliteStore*>(self);
        store->writerLogPages_ = pages;
        if (pages >= kCheckpointPages)
          store->checkpointSoon(pages);
        return SQLITE_OK;
      },
      this);
  checkpointThread_ = std::thread([this] { checkpointLoop(); });
  writerThread_ = std::thread([this] { writerLoop(); });
}

SqliteStore::~SqliteStore() {
  {
    std::lock_guard lock(queueMutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  writerThread_.join();
  {
    std::lock_guard lock(checkpointMutex_);
    checkpointStopping_ = true;
  }
  checkpointWanted_.notify_all();
  checkpointThread_.join();
  checkpointer_.reset();
  readers_.clear();
  writer_.reset();  // the last connection to close copies what is left and removes the log
}

void SqliteStore::checkpointSoon(int logPages) {
  {
    std::lock_guard lock(checkpointMutex_);
    checkpointDue_ = true;
    logPages_ = logPages;
  }
  checkpointWanted_.notify_one();
}

void SqliteStore::checkpointLoop() {
  for (;;) {
    int mode;
    {
      std::unique_lock lock(checkpointMutex_);
      checkpointWanted_.wait(lock, [&] { return checkpointStopping_ || checkpointDue_; });
      if (checkpointStopping_)
        return;
      checkpointDue_ = false;
      mode = logPages_ >= kRestartPages ? SQLITE_CHECKPOINT_RESTART : SQLITE_CHECKPOINT_PASSIVE;
    }
    // A passive checkpoint never blocks the writer or a reader; what it cannot copy yet waits
    // for the next round. Once the whole log is copied, the next commit starts it afresh. Under
    // a steady stream of writes the copy never quite catches up, so a log grown this far is
    // copied whole with the writer held back for that moment, and starts afresh.
    int logPages = 0, copied = 0;
    std::lock_guard running(checkpointRunning_);
    if (sqlite3_wal_checkpoint_v2(checkpointer_->handle(), nullptr, mode, &logPages, &copied) !=
        SQLITE_OK)
      std::cerr << "store: checkpoint failed: " << sqlite3_errmsg(checkpointer_->handle()) << "\n";
  }
}

void SqliteStore::write(const std::function<bool(Connection&)>& work) {
  Job job{work, nullptr, false};
  {
    std::unique_lock lock(queueMutex_);
    if (stopping_)
      throw std::runtime_error("store: closed");
    queue_.push_back(&job);
    queued_.notify_one();
    finished_.wait(lock, [&] { return job.done; });
  }
  if (job.error)
    std::rethrow_exception(job.error);
}

void SqliteStore::writerLoop() {
  std::vector<Job*> batch;
  // The writers seen in the last round: those committed and those that queued meanwhile. Callers
  // answered a moment ago are likely to write again at once; when a commit costs a slow disk
  // flush, waiting a little for them lets one flush serve everybody instead of two halves taking
  // turns. The wait is a quarter of the last commit's time, so a fast disk hardly waits at all.
  size_t demand = 1;
  std::chrono::microseconds gatherWait{0};
  for (;;) {
    {
      std::unique_lock lock(queueMutex_);
      queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty())
        return;  // stopping, and every write that was asked for is done
      if (queue_.size() < demand && gatherWait.count() > 0)
        queued_.wait_for(lock, gatherWait, [&] { return stopping_ || queue_.size() >= demand; });
      while (!queue_.empty() && batch.size() < kMaxBatch) {
        batch.push_back(queue_.front());
        queue_.pop_front();
      }
    }
    if (writerLogPages_ >= kHardLimitPages) {
      // The checkpointer has fallen this far behind: the writer copies the log itself, waiting
      // for the readers of older pages, and the next commit writes the log from its start.
      // A checkpoint under way (the checkpointer's) would make SQLite refuse this one at once,
      // and the log grow on with every batch for as long as the two kept meeting.
      int logPages = 0, copied = 0;
      std::lock_guard running(checkpointRunning_);
      if (sqlite3_wal_checkpoint_v2(writer_->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                    &logPages, &copied) == SQLITE_OK)
        writerLogPages_ = 0;
      else
        std::cerr << "store: checkpoint failed: " << sqlite3_errmsg(writer_->handle()) << "\n";
    }
    auto start = std::chrono::steady_clock::now();
    runBatch(batch);
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    gatherWait = std::min(kMaxGatherWait, took / 4);
    {
      std::lock_guard lock(queueMutex_);
      for (Job* job : batch)
        job->done = true;
      demand = std::min(kMaxBatch, batch.size() + queue_.size());
    }
    finished_.notify_all();
    batch.clear();
  }
}

void SqliteStore::runBatch(std::vector<Job*>& batch) {
  Connection& db = *writer_;
  try {
    db.exec("BEGIN IMMEDIATE");
  } catch (...) {
    for (Job* job : batch)
      job->error = std::current_exception();
    return;
  }
  for (Job* job : batch) {
    try {
      db.exec("SAVEPOINT job");
      bool keep = false;
      try {
        keep = job->work(db);
      } catch (...) {
        job->error = std::current_exception();
      }
      if (!keep)
        db.exec("ROLLBACK TO job");
      db.exec("RELEASE job");
    } catch (...) {
      job->error = std::current_exception();
    }
  }
  try {
    db.exec("COMMIT");
  } catch (...) {
    std::exception_ptr error = std::current_exception();
    try {
      db.exec("ROLLBACK");
    } catch (...) {
    }
    // Nothing of the batch is durable: every caller hears so.
    for (Job* job : batch)
      job->error = error;
  }
}

template <typename Result>
Result SqliteStore::read(const std::function<Result(Connection&)>& query) {
  std::unique_ptr<Connection> connection;
  {
    std::lock_guard lock(readersMutex_);
    if (!readers_.empty()) {
      connection = std::move(readers_.back());
      readers_.pop_back();
    }
  }
  if (!connection) {
    connection = std::make_unique<Connection>(path_);
    connection->exec("PRAGMA query_only = ON");
  }
  Result result = query(*connection);
  std::lock_guard lock(readersMutex_);
  readers_.push_back(std::move(connection));
  return result;
}

std::optional<Account> SqliteStore::account(const std::string& id) {
  return read<std::optional<Account>>(
      [&](Connection& db) { return selectAccount(db, kSelectAccount, id); });
}

std::optional<Account> SqliteStore::accountByFbId(const std::string& fbId) {
  if (fbId.empty())
    return std::nullopt;
  return read<std::optional<Account>>(
      [&](Connection& db) { return selectAccount(db, kSelectAccountByFbId, fbId); });
}

bool SqliteStore::createAccount(const Account& account) {
  bool created = false;
  write([&](Connection& db) {
    auto stmt = db.prepare(
        "INSERT INTO accounts (id, name, fb_id, image, coins, wins, losses) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    stmt.bind(account.id)
        .bind(account.name)
        .bindOrNull(account.fbId)
        .bind(std::int64_t{account.image})
        .bind(account.coins)
        .bind(std::int64_t{account.wins})
        .bind(std::int64_t{account.losses});
    created = stmt.run();
    return created;
  });
  return created;
}

bool SqliteStore::updateProfile(const Account& account) {
  bool updated = false;
  write([&](Connection& db) {
    auto stmt = db.prepare("UPDATE accounts SET name = ?, fb_id = ?, image = ? WHERE id = ?");
    stmt.bind(account.name).bindOrNull(account.fbId).bind(std::int64_t{account.image});
    stmt.bind(account.id);
    updated = stmt.run() && db.changes() == 1;
    return updated;
  });
  return updated;
}

std::optional<std::int64_t> SqliteStore::addCoins(const std::string& id, std::int64_t amount) {
  std::optional<std::int64_t> balance;
  write([&](Connection& db) {
    std::optional<std::int64_t> coins = coinsOf(db, id);
    if (!coins || (amount < 0 && *coins + amount < 0))
      return false;
    auto stmt = db.prepare("UPDATE accounts SET coins = coins + ? WHERE id = ?");
    stmt.bind(amount).bind(id);
    if (!stmt.run())
      return false;
    balance = *coins + amount;
    return true;
  });
  return balance;
}

std::optional<Account> SqliteStore::mergeAccounts(const std::string& keepId,
                                                  const std::string& fromId,
                                                  const std::string& fbId) {
  std::optional<Account> kept;
  write([&](Connection& db) {
    if (keepId == fromId || !selectAccount(db, kSelectAccount, keepId))
      return false;
    if (!fromId.empty()) {
      std::optional<Account> from = selectAccount(db, kSelectAccount, fromId);
      if (!from)
        return false;
      auto add = db.prepare(
          "UPDATE accounts SET coins = coins + ?, wins = wins + ?, losses = losses + ? "
          "WHERE id = ?");
      add.bind(from->coins)
          .bind(std::int64_t{from->wins})
          .bind(std::int64_t{from->losses})
          .bind(keepId);
      add.run();
      auto empty = db.prepare("UPDATE accounts SET coins = 0, wins = 0, losses = 0 WHERE id = ?");
      empty.bind(fromId);
      empty.run();
    }
    if (!fbId.empty()) {
      auto untie = db.prepare("UPDATE accounts SET fb_id = NULL WHERE fb_id = ? AND id <> ?");
      untie.bind(fbId).bind(keepId);
      untie.run();
      auto tie = db.prepare("UPDATE accounts SET fb_id = ? WHERE id = ?");
      tie.bind(fbId).bind(keepId);
      if (!tie.run())
        return false;
    }
    kept = selectAccount(db, kSelectAccount, keepId);
    return true;
  });
  return kept;
}

std::optional<std::int64_t> SqliteStore::claimBonus(const std::string& id, const std::string& day,
                                                    std::int64_t amount) {
  // A claim already made is seen without waiting for the writer; the write checks again.
  bool claimed = read<bool>([&](Connection& db) {
    auto stmt = db.prepare("SELECT 1 FROM bonus_claims WHERE account_id = ? AND day = ?");
    stmt.bind(id).bind(day);
    return stmt.step();
  });
  if (claimed)
    return std::nullopt;
  std::optional<std::int64_t> balance;
  write([&](Connection& db) {
    std::optional<std::int64_t> coins = coinsOf(db, id);
    if (!coins)
      return false;
    auto claim = db.prepare("INSERT INTO bonus_claims (account_id, day, amount) VALUES (?, ?, ?)");
    claim.bind(id).bind(day).bind(amount);
    if (!claim.run())
      return false;  // already claimed that day
    auto pay = db.prepare("UPDATE accounts SET coins = coins + ? WHERE id = ?");
    pay.bind(amount).bind(id);
    if (!pay.run())
      return false;
    balance = *coins + amount;
    return true;
  });
  return balance;
}

bool SqliteStore::createRoomCode(const std::string& code, const std::string& ownerId,
                                 std::int64_t expiresAt, std::int64_t now) {
  bool created = false;
  write([&](Connection& db) {
    auto expire = db.prepare("DELETE FROM room_codes WHERE expires_at <= ?");
    expire.bind(now);
    expire.run();
    auto insert =
        db.prepare("INSERT INTO room_codes (code, owner_id, expires_at) VALUES (?, ?, ?)");
    insert.bind(code).bind(ownerId).bind(expiresAt);
    created = insert.run();
    return created;
  });
  return created;
}

std::optional<std::string> SqliteStore::roomCodeOwner(const std::string& code, std::int64_t now) {
  return read<std::optional<std::string>>([&](Connection& db) -> std::optional<std::string> {
    auto stmt = db.prepare("SELECT owner_id FROM room_codes WHERE code = ? AND expires_at > ?");
    stmt.bind(code).bind(now);
    if (!stmt.step())
      return std::nullopt;
    return stmt.text(0);
  });
}

namespace {

std::int64_t heldFor(Connection& db, const std::string& tableId) {
  auto stmt = db.prepare("SELECT COALESCE(SUM(amount), 0) FROM held_fees WHERE table_id = ?");
  stmt.bind(tableId);
  stmt.step();
  return stmt.integer(0);
}

void addToHouse(Connection& db, std::int64_t amount) {
  if (amount == 0)
    return;
  auto stmt = db.prepare("UPDATE house SET coins = coins + ? WHERE id = 1");
  stmt.bind(amount);
  stmt.run();
}

// Gives back every row held for the table (one seat's, or all when `seat` is none).
Refund refundHeld(Connection& db, const std::string& tableId, std::optional<int> seat) {
  Refund refund;
  struct Row {
    std::string account;
    std::int64_t amount;
  };
  std::vector<Row> rows;
  {
    auto stmt =
        db.prepare(seat ? "SELECT account_id, amount FROM held_fees WHERE table_id = ? AND seat = ?"
                        : "SELECT account_id, amount FROM held_fees WHERE table_id = ?");
    stmt.bind(tableId);
    if (seat)
      stmt.bind(std::int64_t{*seat});
    while (stmt.step())
      rows.push_back({stmt.text(0), stmt.integer(1)});
  }
  std::int64_t house = 0;
  for (const Row& row : rows) {
    if (row.amount > 0)
      ++refund.seats;
    if (row.account.empty() || row.amount <= 0) {
      house += row.amount;
      continue;
    }
    auto pay = db.prepare("UPDATE accounts SET coins = coins + ? WHERE id = ?");
    pay.bind(row.amount).bind(row.account);
    pay.run();
    refund.coins += row.amount;
    refund.balances[row.account] = coinsOf(db, row.account).value_or(0);
  }
  addToHouse(db, house);
  auto remove = db.prepare(seat ? "DELETE FROM held_fees WHERE table_id = ? AND seat = ?"
                                : "DELETE FROM held_fees WHERE table_id = ?");
  remove.bind(tableId);
  if (seat)
    remove.bind(std::int64_t{*seat});
  remove.run();
  return refund;
}

}  // namespace

bool SqliteStore::settleMatch(const MatchSettlement& settlement) {
  bool settled = false;
  write([&](Connection& db) {
    auto insert = db.prepare("INSERT INTO matches (match_id, record) VALUES (?, ?)");
    insert.bind(settlement.matchId).bind(settlement.record);
    if (!insert.run())
      return false;  // settled before
    std::int64_t paid = 0;
    for (const SeatResult& seat : settlement.seats) {
      if (seat.accountId.empty())
        continue;  // a computer player
      auto pay = db.prepare(
          "UPDATE accounts SET coins = coins + ?, wins = wins + ?, losses = losses + ? "
          "WHERE id = ?");
      pay.bind(seat.prize)
          .bind(std::int64_t{seat.won ? 1 : 0})
          .bind(std::int64_t{seat.lost ? 1 : 0})
          .bind(seat.accountId);
      if (!pay.run() || db.changes() != 1 || __builtin_add_overflow(paid, seat.prize, &paid))
        return false;
    }
    if (!settlement.tableId.empty()) {
      const std::int64_t held = heldFor(db, settlement.tableId);
      if (paid > held)
        return false;  // more than the table holds: nothing is paid
      if (settlement.final) {
        auto release = db.prepare("DELETE FROM held_fees WHERE table_id = ?");
        release.bind(settlement.tableId);
        release.run();
        addToHouse(db, held - paid);
      } else if (paid > 0) {
        // The prize is drawn from the table's fees: a row of its own, below the seats' numbers.
        auto draw = db.prepare(
            "INSERT INTO held_fees (table_id, seat, holder, account_id, amount) "
            "SELECT table_id, MIN(MIN(seat), 0) - 1, holder, '', ? FROM held_fees "
            "WHERE table_id = ?");
        draw.bind(-paid).bind(settlement.tableId);
        if (!draw.run() || db.changes() != 1)
          return false;
      }
    }
    settled = true;
    return true;
  });
  return settled;
}

std::optional<std::int64_t> SqliteStore::holdFee(const FeeHold& hold) {
  std::optional<std::int64_t> balance;
  write([&](Connection& db) {
    if (hold.amount < 0)
      return false;
    auto insert = db.prepare(
        "INSERT INTO held_fees (table_id, seat, holder, account_id, amount) "
        "VALUES (?, ?, ?, ?, ?)");
    insert.bind(hold.tableId)
        .bind(std::int64_t{hold.seat})
        .bind(hold.holder)
        .bind(hold.accountId)
        .bind(hold.amount);
    if (!insert.run())
      return false;  // held before
    if (hold.accountId.empty()) {
      addToHouse(db, -hold.amount);
      auto stmt = db.prepare("SELECT coins FROM house WHERE id = 1");
      stmt.step();
      balance = stmt.integer(0);
      return true;
    }
    std::optional<std::int64_t> coins = coinsOf(db, hold.accountId);
    if (!coins || *coins < hold.amount)
      return false;
    auto take = db.prepare("UPDATE accounts SET coins = coins - ? WHERE id = ?");
    take.bind(hold.amount).bind(hold.accountId);
    if (!take.run())
      return false;
    balance = *coins - hold.amount;
    return true;
  });
  return balance;
}

Refund SqliteStore::refundSeat(const std::string& tableId, int seat) {
  Refund refund;
  write([&](Connection& db) {
    refund = refundHeld(db, tableId, seat);
    return true;
  });
  return refund;
}

Refund SqliteStore::refundTable(const std::string& tableId) {
  Refund refund;
  write([&](Connection& db) {
    refund = refundHeld(db, tableId, std::nullopt);
    return true;
  });
  return refund;
}

std::vector<std::string> SqliteStore::heldTables(const std::string& holder) {
  return read<std::vector<std::string>>([&](Connection& db) {
    std::vector<std::string> tables;
    auto stmt = db.prepare("SELECT DISTINCT table_id FROM held_fees WHERE holder = ?");
    stmt.bind(holder);
    while (stmt.step())
      tables.push_back(stmt.text(0));
    return tables;
  });
}

int SqliteStore::takeOverHolds(const std::string& tableId, const std::string& holder) {
  int moved = 0;
  write([&](Connection& db) {
    auto stmt = db.prepare("UPDATE held_fees SET holder = ? WHERE table_id = ?");
    stmt.bind(holder).bind(tableId);
    if (!stmt.run())
      return false;
    moved = db.changes();
    return true;
  });
  return moved;
}

LedgerTotals SqliteStore::ledgerTotals() {
  return read<LedgerTotals>([&](Connection& db) {
    // One read transaction, so that the three sums see the same moment.
    db.exec("BEGIN");
    LedgerTotals totals;
    try {
      {
        auto accounts = db.prepare("SELECT COALESCE(SUM(coins), 0) FROM accounts");
        accounts.step();
        totals.accounts = accounts.integer(0);
        auto house = db.prepare("SELECT coins FROM house WHERE id = 1");
        if (house.step())
          totals.house = house.integer(0);
        auto held = db.prepare("SELECT COALESCE(SUM(amount), 0), COUNT(*) FROM held_fees");
        held.step();
        totals.held = held.integer(0);
        totals.holds = held.integer(1);
      }
    } catch (...) {
      db.exec("COMMIT");
      throw;
    }
    db.exec("COMMIT");
    return totals;
  });
}

std::optional<std::string> SqliteStore::matchRecord(const std::string& matchId) {
  return read<std::optional<std::string>>([&](Connection& db) -> std::optional<std::string> {
    auto stmt = db.prepare("SELECT record FROM matches WHERE match_id = ?");
    stmt.bind(matchId);
    if (!stmt.step())
      return std::nullopt;
    return stmt.text(0);
  });
}

}  // namespace ludo::server
