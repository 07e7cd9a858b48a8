#include "server/store/PostgresStore.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <stdexcept>
#include <string_view>
#include <tuple>

namespace ludo::server {

namespace {

// One step of the schema each; a database at version N has had the first N applied. A step is
// never edited once released: a change to the tables is a new step at the end.
constexpr const char* kMigrations[] = {
    // 1: accounts, daily bonus claims, private-room codes, settled matches.
    R"sql(
    CREATE TABLE accounts (
      id text PRIMARY KEY,
      name text NOT NULL,
      fb_id text UNIQUE,
      image integer NOT NULL,
      coins bigint NOT NULL CHECK (coins >= 0),
      wins integer NOT NULL CHECK (wins >= 0),
      losses integer NOT NULL CHECK (losses >= 0),
      created_at timestamptz NOT NULL DEFAULT now()
    );
    CREATE TABLE bonus_claims (
      account_id text NOT NULL REFERENCES accounts (id),
      day text NOT NULL,
      amount bigint NOT NULL,
      claimed_at timestamptz NOT NULL DEFAULT now(),
      PRIMARY KEY (account_id, day)
    );
    CREATE TABLE room_codes (
      code text PRIMARY KEY,
      owner_id text NOT NULL,
      expires_at bigint NOT NULL
    );
    CREATE TABLE matches (
      match_id text PRIMARY KEY,
      record text NOT NULL,
      settled_at timestamptz NOT NULL DEFAULT now()
    );
    )sql",
    // 2: the ledger: fees held for tables (a negative amount is a prize a table already paid out
    // of its fees), and the house account that funds the computers' seats.
    R"sql(
    CREATE TABLE held_fees (
      table_id text NOT NULL,
      seat integer NOT NULL,
      holder text NOT NULL,
      account_id text NOT NULL,
      amount bigint NOT NULL,
      held_at timestamptz NOT NULL DEFAULT now(),
      PRIMARY KEY (table_id, seat)
    );
    CREATE INDEX held_fees_holder ON held_fees (holder);
    CREATE TABLE house (
      id integer PRIMARY KEY CHECK (id = 1),
      coins bigint NOT NULL
    );
    INSERT INTO house (id, coins) VALUES (1, 0);
    )sql",
};
static_assert(std::size(kMigrations) == PostgresStore::kSchemaVersion);

// Any constant works, as long as every process that migrates this schema takes the same one.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7135001)";

// An empty social id is stored as NULL, so that the unique constraint ties at most one account to
// each real id while any number of accounts have none.
enum class Sql {
  kAccountById,
  kAccountByFbId,
  kCreateAccount,
  kUpdateProfile,
  kAddCoins,
  kLockAccounts,
  kMoveTotals,
  kEmptyTotals,
  kUntieFbId,
  kTieFbId,
  kClaimBonus,
  kCreateRoomCode,
  kRoomCodeOwner,
  kInsertMatch,
  kSettleSeat,
  kMatchRecord,
};

struct Statement {
  Sql sql;
  const char* name;
  const char* text;
};

// The conditional updates are what keeps balances whole under concurrency: an UPDATE locks the
// row, and a second writer waiting on that lock re-checks its WHERE against the committed row.
// The CHECK on coins is the last guard: a statement that would still go below zero fails whole.
constexpr Statement kStatements[] = {
    {Sql::kAccountById, "account_by_id",
     "SELECT id, name, coalesce(fb_id, ''), image, coins, wins, losses FROM accounts "
     "WHERE id = $1"},
    {Sql::kAccountByFbId, "account_by_fb_id",
     "SELECT id, name, coalesce(fb_id, ''), image, coins, wins, losses FROM accounts "
     "WHERE fb_id = $1"},
    {Sql::kCreateAccount, "create_account",
     "INSERT INTO accounts (id, name, fb_id, image, coins, wins, losses) "
     "VALUES ($1, $2, NULLIF($3, ''), $4, $5, $6, $7) ON CONFLICT DO NOTHING"},
    {Sql::kUpdateProfile, "update_profile",
     "UPDATE accounts SET name = $2, fb_id = NULLIF($3, ''), image = $4 WHERE id = $1"},
    {Sql::kAddCoins, "add_coins",
     "UPDATE accounts SET coins = coins + $2 WHERE id = $1 AND coins + $2 >= 0 "
     "RETURNING coins"},
    // Both accounts of a merge, locked in id order so that merges never deadlock each other.
    {Sql::kLockAccounts, "lock_accounts",
     "SELECT id FROM accounts WHERE id = $1 OR id = $2 ORDER BY id FOR UPDATE"},
    {Sql::kMoveTotals, "move_totals",
     "UPDATE accounts SET coins = accounts.coins + source.coins, "
     "wins = accounts.wins + source.wins, losses = accounts.losses + source.losses "
     "FROM accounts source WHERE accounts.id = $1 AND source.id = $2"},
    {Sql::kEmptyTotals, "empty_totals",
     "UPDATE accounts SET coins = 0, wins = 0, losses = 0 WHERE id = $1"},
    {Sql::kUntieFbId, "untie_fb_id",
     "UPDATE accounts SET fb_id = NULL WHERE fb_id = $1 AND id <> $2"},
    {Sql::kTieFbId, "tie_fb_id", "UPDATE accounts SET fb_id = $1 WHERE id = $2"},
    // The claim row and the payment are one statement: the primary key makes a second claim of
    // the day (from any thread or process) wait for the first and then insert nothing, so it
    // pays nothing.
    {Sql::kClaimBonus, "claim_bonus",
     "WITH claim AS ("
     "  INSERT INTO bonus_claims (account_id, day, amount)"
     "  SELECT id, $2, $3 FROM accounts WHERE id = $1 AND coins + $3 >= 0"
     "  ON CONFLICT DO NOTHING RETURNING account_id) "
     "UPDATE accounts SET coins = coins + $3 FROM claim WHERE accounts.id = claim.account_id "
     "RETURNING accounts.coins"},
    // A code whose time is over is free again: the new room takes its row.
    {Sql::kCreateRoomCode, "create_room_code",
     "INSERT INTO room_codes (code, owner_id, expires_at) VALUES ($1, $2, $3) "
     "ON CONFLICT (code) DO UPDATE SET owner_id = excluded.owner_id, "
     "expires_at = excluded.expires_at WHERE room_codes.expires_at <= $4 RETURNING code"},
    {Sql::kRoomCodeOwner, "room_code_owner",
     "SELECT owner_id FROM room_codes WHERE code = $1 AND expires_at > $2"},
    {Sql::kInsertMatch, "insert_match",
     "INSERT INTO matches (match_id, record) VALUES ($1, $2) ON CONFLICT DO NOTHING "
     "RETURNING match_id"},
    {Sql::kSettleSeat, "settle_seat",
     "UPDATE accounts SET coins = coins + $2, wins = wins + $3, losses = losses + $4 "
     "WHERE id = $1"},
    {Sql::kMatchRecord, "match_record", "SELECT record FROM matches WHERE match_id = $1"},
};

constexpr bool inEnumOrder() {
  for (std::size_t i = 0; i < std::size(kStatements); ++i) {
    if (static_cast<std::size_t>(kStatements[i].sql) != i)
      return false;
  }
  return true;
}
static_assert(inEnumOrder(), "kStatements is indexed by Sql");

// SQLSTATE classes that the code reacts to.
constexpr std::string_view kSerializationFailure = "40001";
constexpr std::string_view kDeadlockDetected = "40P01";
constexpr std::string_view kUniqueViolation = "23505";
constexpr std::string_view kCheckViolation = "23514";
constexpr std::string_view kNumericOutOfRange = "22003";
constexpr int kAttempts = 5;

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// A failed statement, with the database's SQLSTATE code.
class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(const std::string& message, std::string state)
      : std::runtime_error(message), state_(std::move(state)) {}
  const std::string& state() const { return state_; }
  bool retryable() const { return state_ == kSerializationFailure || state_ == kDeadlockDetected; }

 private:
  std::string state_;
};

std::string trimmed(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

std::int64_t toInt(const char* text) {
  std::int64_t value = 0;
  std::string_view view(text);
  std::from_chars(view.data(), view.data() + view.size(), value);
  return value;
}

}  // namespace

class PostgresStore::Connection {
 public:
  explicit Connection(const std::string& url) {
    // The URL may set any of these itself; its values win over the defaults before it.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"10", "ludo-server", url.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_)
      throw std::runtime_error("PostgreSQL: out of memory");
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::string message = trimmed(PQerrorMessage(conn_));
      PQfinish(conn_);
      throw std::runtime_error("cannot connect to PostgreSQL: " + message);
    }
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
  }
  ~Connection() { PQfinish(conn_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool alive() const { return PQstatus(conn_) == CONNECTION_OK; }

  // Whether a connection that sat idle still reaches the server, checked without a round trip. A
  // server that restarted or ended the session has sent its farewell and closed the socket; an
  // idle session otherwise has nothing to read, so anything waiting there retires the
  // connection (at worst one needless reconnect).
  bool stillOpen() {
    if (!alive())
      return false;
    pollfd socket{PQsocket(conn_), POLLIN, 0};
    return poll(&socket, 1, 0) == 0;
  }

  // Runs a text without parameters (transaction control, schema steps).
  Result command(const char* text) { return check(PQexec(conn_, text)); }

  // Runs one statement with its parameters bound.
  Result query(const char* text, std::initializer_list<std::string> params) {
    std::vector<const char*> values;
    for (const std::string& param : params)
      values.push_back(param.c_str());
    return check(PQexecParams(conn_, text, static_cast<int>(values.size()), nullptr, values.data(),
                              nullptr, nullptr, 0));
  }

  // Runs one of the prepared statements with its parameters bound, never spliced into the text.
  Result run(Sql sql, std::initializer_list<std::string> params) {
    if (!prepared_)
      prepare();
    const Statement& statement = kStatements[static_cast<int>(sql)];
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const std::string& param : params)
      values.push_back(param.c_str());
    return check(PQexecPrepared(conn_, statement.name, static_cast<int>(values.size()),
                                values.data(), nullptr, nullptr, 0));
  }

 private:
  void prepare() {
    for (const Statement& statement : kStatements) {
      check(PQprepare(conn_, statement.name, statement.text, 0, nullptr));
    }
    prepared_ = true;
  }

  Result check(PGresult* raw) {
    Result result(raw);
    ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
      return result;
    const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    // Only the primary message: the detail of a failed statement can quote the values it was
    // given, account ids among them, and the message may end up in a log.
    const char* primary =
        result ? PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    throw DatabaseError(
        "PostgreSQL: " + (primary ? std::string(primary) : trimmed(PQerrorMessage(conn_))),
        state ? state : "");
  }

  PGconn* conn_ = nullptr;
  bool prepared_ = false;
};

class PostgresStore::Lease {
 public:
  explicit Lease(PostgresStore& store) : store_(store), connection_(store.takeConnection()) {}
  ~Lease() { store_.giveBack(std::move(connection_), usable_); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  Connection& operator*() { return *connection_; }
  Connection* operator->() { return connection_.get(); }
  // A connection left inside a failed transaction, or lost, is closed instead of pooled.
  void discard() { usable_ = false; }

 private:
  PostgresStore& store_;
  std::unique_ptr<Connection> connection_;
  bool usable_ = true;
};

PostgresStore::PostgresStore(const std::string& url, std::size_t poolSize)
    : url_(url), poolSize_(std::max<std::size_t>(poolSize, 1)) {
  auto connection = std::make_unique<Connection>(url_);
  // Processes that start together over a new database migrate one after the other. A failure
  // closes the connection, which rolls the whole step back.
  connection->command("BEGIN");
  connection->command(kMigrationLock);
  connection->command("CREATE TABLE IF NOT EXISTS ludo_schema_version (version integer NOT NULL)");
  Result current = connection->command("SELECT version FROM ludo_schema_version");
  int version = 0;
  if (PQntuples(current.get()) == 0) {
    connection->command("INSERT INTO ludo_schema_version (version) VALUES (0)");
  } else {
    version = static_cast<int>(toInt(PQgetvalue(current.get(), 0, 0)));
  }
  if (version > kSchemaVersion) {
    throw std::runtime_error("the PostgreSQL store has schema version " + std::to_string(version) +
                             ", newer than this server's " + std::to_string(kSchemaVersion));
  }
  for (int step = version; step < kSchemaVersion; ++step) {
    connection->command(kMigrations[step]);
  }
  if (version != kSchemaVersion) {
    connection->query("UPDATE ludo_schema_version SET version = $1",
                      {std::to_string(kSchemaVersion)});
  }
  connection->command("COMMIT");
  idle_.push_back(std::move(connection));
  open_ = 1;
}

PostgresStore::~PostgresStore() = default;

std::unique_ptr<PostgresStore::Connection> PostgresStore::takeConnection() {
  std::unique_lock lock(mutex_);
  returned_.wait(lock, [&] { return !idle_.empty() || open_ < poolSize_; });
  while (!idle_.empty()) {
    auto connection = std::move(idle_.back());
    idle_.pop_back();
    lock.unlock();
    if (connection->stillOpen())
      return connection;
    connection.reset();
    lock.lock();
    --open_;
  }
  ++open_;
  lock.unlock();
  try {
    return std::make_unique<Connection>(url_);
  } catch (...) {
    lock.lock();
    --open_;
    returned_.notify_one();
    throw;
  }
}

void PostgresStore::giveBack(std::unique_ptr<Connection> connection, bool usable) {
  std::lock_guard lock(mutex_);
  if (usable && connection->alive()) {
    idle_.push_back(std::move(connection));
  } else {
    --open_;
  }
  returned_.notify_one();
}

void PostgresStore::rollBack(Lease& lease) {
  try {
    if (lease->alive()) {
      lease->command("ROLLBACK");
      return;
    }
  } catch (const DatabaseError&) {
  }
  lease.discard();
}

template <typename Body>
auto PostgresStore::transaction(Body&& body) {
  for (int attempt = 1;; ++attempt) {
    Lease lease(*this);
    try {
      lease->command("BEGIN ISOLATION LEVEL READ COMMITTED");
      auto result = body(*lease);
      lease->command("COMMIT");
      return result;
    } catch (const DatabaseError& error) {
      rollBack(lease);
      if (!error.retryable() || attempt == kAttempts)
        throw;
    }
  }
}

template <typename Body>
auto PostgresStore::statement(Body&& body) {
  for (int attempt = 1;; ++attempt) {
    Lease lease(*this);
    try {
      return body(*lease);
    } catch (const DatabaseError& error) {
      if (!lease->alive())
        lease.discard();
      if (!error.retryable() || attempt == kAttempts)
        throw;
    }
  }
}

namespace {

Account readAccount(const PGresult* result) {
  Account account;
  account.id = PQgetvalue(result, 0, 0);
  account.name = PQgetvalue(result, 0, 1);
  account.fbId = PQgetvalue(result, 0, 2);
  account.image = static_cast<int>(toInt(PQgetvalue(result, 0, 3)));
  account.coins = toInt(PQgetvalue(result, 0, 4));
  account.wins = static_cast<int>(toInt(PQgetvalue(result, 0, 5)));
  account.losses = static_cast<int>(toInt(PQgetvalue(result, 0, 6)));
  return account;
}

std::optional<std::int64_t> firstInt(const Result& result) {
  if (PQntuples(result.get()) == 0)
    return std::nullopt;
  return toInt(PQgetvalue(result.get(), 0, 0));
}

}  // namespace

std::optional<Account> PostgresStore::account(const std::string& id) {
  return statement([&](Connection& db) -> std::optional<Account> {
    Result result = db.run(Sql::kAccountById, {id});
    if (PQntuples(result.get()) == 0)
      return std::nullopt;
    return readAccount(result.get());
  });
}

std::optional<Account> PostgresStore::accountByFbId(const std::string& fbId) {
  if (fbId.empty())
    return std::nullopt;
  return statement([&](Connection& db) -> std::optional<Account> {
    Result result = db.run(Sql::kAccountByFbId, {fbId});
    if (PQntuples(result.get()) == 0)
      return std::nullopt;
    return readAccount(result.get());
  });
}

bool PostgresStore::createAccount(const Account& account) {
  return statement([&](Connection& db) {
    try {
      Result result = db.run(Sql::kCreateAccount,
                             {account.id, account.name, account.fbId, std::to_string(account.image),
                              std::to_string(account.coins), std::to_string(account.wins),
                              std::to_string(account.losses)});
      return std::string_view(PQcmdTuples(result.get())) == "1";
    } catch (const DatabaseError& error) {
      // A negative balance or count is refused like a taken id: nothing is created.
      if (error.state() == kCheckViolation)
        return false;
      throw;
    }
  });
}

bool PostgresStore::updateProfile(const Account& account) {
  return statement([&](Connection& db) {
    try {
      Result result = db.run(Sql::kUpdateProfile, {account.id, account.name, account.fbId,
                                                   std::to_string(account.image)});
      return std::string_view(PQcmdTuples(result.get())) == "1";
    } catch (const DatabaseError& error) {
      // The social id belongs to another account: this one stays as it was.
      if (error.state() == kUniqueViolation)
        return false;
      throw;
    }
  });
}

std::optional<std::int64_t> PostgresStore::addCoins(const std::string& id, std::int64_t amount) {
  return statement([&](Connection& db) -> std::optional<std::int64_t> {
    try {
      return firstInt(db.run(Sql::kAddCoins, {id, std::to_string(amount)}));
    } catch (const DatabaseError& error) {
      if (error.state() == kCheckViolation || error.state() == kNumericOutOfRange) {
        return std::nullopt;
      }
      throw;
    }
  });
}

std::optional<Account> PostgresStore::mergeAccounts(const std::string& keepId,
                                                    const std::string& fromId,
                                                    const std::string& fbId) {
  if (keepId == fromId)
    return std::nullopt;
  try {
    return transaction([&](Connection& db) -> std::optional<Account> {
      Result locked = db.run(Sql::kLockAccounts, {keepId, fromId});
      if (PQntuples(locked.get()) != (fromId.empty() ? 1 : 2))
        return std::nullopt;
      if (!fromId.empty()) {
        db.run(Sql::kMoveTotals, {keepId, fromId});
        db.run(Sql::kEmptyTotals, {fromId});
      }
      if (!fbId.empty()) {
        db.run(Sql::kUntieFbId, {fbId, keepId});
        db.run(Sql::kTieFbId, {fbId, keepId});
      }
      Result kept = db.run(Sql::kAccountById, {keepId});
      return readAccount(kept.get());
    });
  } catch (const DatabaseError& error) {
    // Totals that would overflow: both accounts stay as they were.
    if (error.state() == kNumericOutOfRange)
      return std::nullopt;
    throw;
  }
}

std::optional<std::int64_t> PostgresStore::claimBonus(const std::string& id, const std::string& day,
                                                      std::int64_t amount) {
  return statement([&](Connection& db) -> std::optional<std::int64_t> {
    try {
      return firstInt(db.run(Sql::kClaimBonus, {id, day, std::to_string(amount)}));
    } catch (const DatabaseError& error) {
      if (error.state() == kCheckViolation || error.state() == kNumericOutOfRange) {
        return std::nullopt;
      }
      throw;
    }
  });
}

bool PostgresStore::createRoomCode(const std::string& code, const std::string& ownerId,
                                   std::int64_t expiresAt, std::int64_t now) {
  return statement([&](Connection& db) {
    Result result = db.run(Sql::kCreateRoomCode,
                           {code, ownerId, std::to_string(expiresAt), std::to_string(now)});
    return PQntuples(result.get()) == 1;
  });
}

std::optional<std::string> PostgresStore::roomCodeOwner(const std::string& code, std::int64_t now) {
  return statement([&](Connection& db) -> std::optional<std::string> {
    Result result = db.run(Sql::kRoomCodeOwner, {code, std::to_string(now)});
    if (PQntuples(result.get()) == 0)
      return std::nullopt;
    return std::string(PQgetvalue(result.get(), 0, 0));
  });
}

bool PostgresStore::settleMatch(const MatchSettlement& settlement) {
  // One change per account, in id order: two settlements that share players lock their rows in
  // the same order and so never deadlock.
  struct Change {
    std::int64_t prize = 0;
    int wins = 0;
    int losses = 0;
  };
  std::map<std::string, Change> changes;
  std::int64_t paid = 0;
  for (const SeatResult& seat : settlement.seats) {
    if (seat.accountId.empty())
      continue;
    Change& change = changes[seat.accountId];
    change.prize += seat.prize;
    change.wins += seat.won ? 1 : 0;
    change.losses += seat.lost ? 1 : 0;
    if (__builtin_add_overflow(paid, seat.prize, &paid))
      return false;  // no table holds that much
  }
  const std::string& table = settlement.tableId;
  try {
    return transaction([&](Connection& db) {
      // The match row first: a second settlement waits here for the first and then finds it.
      Result inserted = db.run(Sql::kInsertMatch, {settlement.matchId, settlement.record});
      if (PQntuples(inserted.get()) == 0)
        return false;
      std::int64_t held = 0;
      if (!table.empty()) {
        // The table's rows, locked: a refund of the same table waits for this settlement.
        Result rows = db.query(
            "SELECT amount FROM held_fees WHERE table_id = $1 ORDER BY seat FOR UPDATE", {table});
        for (int i = 0; i < PQntuples(rows.get()); ++i)
          held += toInt(PQgetvalue(rows.get(), i, 0));
        if (paid > held) {
          db.command("ROLLBACK");
          db.command("BEGIN");
          return false;
        }
      }
      for (const auto& [accountId, change] : changes) {
        Result result =
            db.run(Sql::kSettleSeat, {accountId, std::to_string(change.prize),
                                      std::to_string(change.wins), std::to_string(change.losses)});
        if (std::string_view(PQcmdTuples(result.get())) != "1") {
          db.command("ROLLBACK");
          db.command("BEGIN");
          return false;
        }
      }
      if (!table.empty()) {
        if (settlement.final) {
          db.query("DELETE FROM held_fees WHERE table_id = $1", {table});
          db.query("UPDATE house SET coins = coins + $1 WHERE id = 1",
                   {std::to_string(held - paid)});
        } else if (paid > 0) {
          // The prize is drawn from the table's fees: a row of its own, below the seats' numbers.
          db.query(
              "INSERT INTO held_fees (table_id, seat, holder, account_id, amount) "
              "SELECT table_id, LEAST(MIN(seat), 0) - 1, MIN(holder), '', $2 FROM held_fees "
              "WHERE table_id = $1 GROUP BY table_id",
              {table, std::to_string(-paid)});
        }
      }
      return true;
    });
  } catch (const DatabaseError& error) {
    // A prize that would overflow a balance or a count: the match stays unsettled.
    if (error.state() == kCheckViolation || error.state() == kNumericOutOfRange)
      return false;
    throw;
  }
}

std::optional<std::int64_t> PostgresStore::holdFee(const FeeHold& hold) {
  if (hold.amount < 0)
    return std::nullopt;
  return transaction([&](Connection& db) -> std::optional<std::int64_t> {
    Result inserted = db.query(
        "INSERT INTO held_fees (table_id, seat, holder, account_id, amount) "
        "VALUES ($1, $2, $3, $4, $5) ON CONFLICT DO NOTHING RETURNING seat",
        {hold.tableId, std::to_string(hold.seat), hold.holder, hold.accountId,
         std::to_string(hold.amount)});
    if (PQntuples(inserted.get()) == 0)
      return std::nullopt;  // held before
    if (hold.accountId.empty())
      return firstInt(db.query("UPDATE house SET coins = coins - $1 WHERE id = 1 RETURNING coins",
                               {std::to_string(hold.amount)}));
    std::optional<std::int64_t> balance =
        firstInt(db.query("UPDATE accounts SET coins = coins - $2 WHERE id = $1 AND coins >= $2 "
                          "RETURNING coins",
                          {hold.accountId, std::to_string(hold.amount)}));
    if (!balance) {
      // No such account, or too few coins: the hold goes too, and nothing has changed.
      db.command("ROLLBACK");
      db.command("BEGIN");
    }
    return balance;
  });
}

Refund PostgresStore::refundHeld(const std::string& tableId, const std::string* seat) {
  return transaction([&](Connection& db) {
    Refund refund;
    Result rows =
        seat ? db.query(
                   "DELETE FROM held_fees WHERE table_id = $1 AND seat = $2 "
                   "RETURNING account_id, amount",
                   {tableId, *seat})
             : db.query("DELETE FROM held_fees WHERE table_id = $1 RETURNING account_id, amount",
                        {tableId});
    std::map<std::string, std::int64_t> back;
    std::int64_t house = 0;
    for (int i = 0; i < PQntuples(rows.get()); ++i) {
      const std::string account = PQgetvalue(rows.get(), i, 0);
      const std::int64_t amount = toInt(PQgetvalue(rows.get(), i, 1));
      if (amount > 0)
        ++refund.seats;
      if (account.empty() || amount <= 0)
        house += amount;
      else
        back[account] += amount;
    }
    // In id order, as a settlement locks them.
    for (const auto& [account, amount] : back) {
      std::optional<std::int64_t> balance =
          firstInt(db.run(Sql::kAddCoins, {account, std::to_string(amount)}));
      if (balance)
        refund.balances[account] = *balance;
      refund.coins += amount;
    }
    if (house != 0)
      db.query("UPDATE house SET coins = coins + $1 WHERE id = 1", {std::to_string(house)});
    return refund;
  });
}

Refund PostgresStore::refundSeat(const std::string& tableId, int seat) {
  const std::string number = std::to_string(seat);
  return refundHeld(tableId, &number);
}

Refund PostgresStore::refundTable(const std::string& tableId) {
  return refundHeld(tableId, nullptr);
}

std::vector<std::string> PostgresStore::heldTables(const std::string& holder) {
  return statement([&](Connection& db) {
    Result result = db.query("SELECT DISTINCT table_id FROM held_fees WHERE holder = $1", {holder});
    std::vector<std::string> tables;
    for (int i = 0; i < PQntuples(result.get()); ++i)
      tables.emplace_back(PQgetvalue(result.get(), i, 0));
    return tables;
  });
}

int PostgresStore::takeOverHolds(const std::string& tableId, const std::string& holder) {
  return statement([&](Connection& db) {
    Result result =
        db.query("UPDATE held_fees SET holder = $1 WHERE table_id = $2", {holder, tableId});
    return static_cast<int>(toInt(PQcmdTuples(result.get())));
  });
}

LedgerTotals PostgresStore::ledgerTotals() {
  return statement([&](Connection& db) {
    // One statement: one snapshot for the three sums.
    Result result = db.query(
        "SELECT (SELECT COALESCE(SUM(coins), 0) FROM accounts),"
        " (SELECT coins FROM house WHERE id = 1),"
        " (SELECT COALESCE(SUM(amount), 0) FROM held_fees),"
        " (SELECT COUNT(*) FROM held_fees)",
        {});
    LedgerTotals totals;
    totals.accounts = toInt(PQgetvalue(result.get(), 0, 0));
    totals.house = toInt(PQgetvalue(result.get(), 0, 1));
    totals.held = toInt(PQgetvalue(result.get(), 0, 2));
    totals.holds = toInt(PQgetvalue(result.get(), 0, 3));
    return totals;
  });
}

std::optional<std::string> PostgresStore::matchRecord(const std::string& matchId) {
  return statement([&](Connection& db) -> std::optional<std::string> {
    Result result = db.run(Sql::kMatchRecord, {matchId});
    if (PQntuples(result.get()) == 0)
      return std::nullopt;
    return std::string(PQgetvalue(result.get(), 0, 0));
  });
}

}  // namespace ludo::server
