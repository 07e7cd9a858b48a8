#include "platform/engine/services/SettingsStore.h"

#include <sqlite3.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/engine/base/Log.h"
#include "platform/engine/services/FileUtils.h"
#include "platform/engine/services/MessageBox.h"
#include "platform/engine/services/TaskQueue.h"

namespace engine {
namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "settings.sqlite";
// The value column has no declared type, so SQLite stores numbers and text unconverted: the text
// "007" stays "007".
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS settings ("
    "key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value)";
constexpr const char* kSelect = "SELECT type, value FROM settings WHERE key = ?1";
constexpr const char* kUpsert =
    "INSERT INTO settings (key, type, value) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value";

// Extended result codes keep the primary code in their low byte: 267 & 0xff is 11, SQLITE_CORRUPT.
bool isDamage(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The file may be whole, but this process may not change it or its folder.
bool isNoWrite(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM ||
         primary == SQLITE_IOERR;
}

// Whether this process may change the file and create files beside it. When it may, a store
// that still refuses writes is damaged (its header, say), not protected, and is replaced.
bool mayWrite(const std::string& file) {
  const fs::path parent = fs::path(file).parent_path();
  return ::access(file.c_str(), W_OK) == 0 &&
         ::access(parent.empty() ? "." : parent.c_str(), W_OK) == 0;
}

// The full check: the quick one passes a key index that disagrees with the rows, and the
// store's upserts go through that index, so such a file would take writes and lose them.
bool isHealthy(sqlite3* db) {
  sqlite3_stmt* check = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) != SQLITE_OK)
    return false;
  int rc = sqlite3_step(check);
  const unsigned char* verdict = rc == SQLITE_ROW ? sqlite3_column_text(check, 0) : nullptr;
  bool healthy = verdict && std::string(reinterpret_cast<const char*>(verdict)) == "ok";
  sqlite3_finalize(check);
  return healthy;
}

// Accepts a whole decimal number only: "-5" parses, while "12a", " 7", "+7" and values outside int
// give nothing.
std::optional<int> parseInt(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty())
    return std::nullopt;
  return value;
}

// Renames `from` to `to` if it exists; reports whether anything is left at `from`.
bool moveIfPresent(const std::string& from, const std::string& to) {
  // symlink_status looks at the link itself, so a dangling link counts as present and is moved
  // too. The result is true when nothing was there or the rename worked.
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(from, ec)))
    return true;
  fs::rename(from, to, ec);
  return !ec;
}

}  // namespace

SettingsStore& SettingsStore::shared() {
  static SettingsStore store;
  return store;
}

SettingsStore::~SettingsStore() {
  std::lock_guard<std::mutex> lock(mutex_);
  closeLocked();
}

// Commits and closes the current store first. The path is remembered across close(), so later
// calls reopen the same file; an empty path selects the default one.
void SettingsStore::openAt(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  closeLocked();
  explicitPath_ = path;
  ensureOpenLocked();
}

void SettingsStore::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closeLocked();
}

// Gives the configured file, even while the settings live in memory only.
std::string SettingsStore::path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return filePathLocked();
}

std::string SettingsStore::filePathLocked() const {
  if (!explicitPath_.empty())
    return explicitPath_;
  return FileUtils::shared().getWritablePath() + kFileName;
}

SettingsStore::Keeping SettingsStore::keeping() {
  std::lock_guard<std::mutex> lock(mutex_);
  ensureOpenLocked();
  if (openPath_.empty())
    return Keeping::MemoryOnly;
  return readOnly_ ? Keeping::ReadOnlyFile : Keeping::File;
}

bool SettingsStore::ensureOpenLocked() {
  if (db_)
    return true;
  std::string file = filePathLocked();
  std::string why;
  int code = SQLITE_OK;
  if (openFileLocked(file, &why, &code))
    return true;
  std::error_code ec;
  if (isNoWrite(code) && fs::exists(file, ec) && !mayWrite(file) &&
      openReadOnlyLocked(file, &why)) {
    tellPlayerOnceLocked();
    return true;
  }
  recoverLocked(file, why);
  return db_ != nullptr;
}

void SettingsStore::tellPlayerOnceLocked() {
  if (toldPlayer_)
    return;
  toldPlayer_ = true;
  // The store may be opened from any thread; the box belongs to the engine thread.
  TaskQueue::shared().post([] { messageBox(kCannotSaveText, kCannotSaveTitle); });
}

bool SettingsStore::openReadOnlyLocked(const std::string& file, std::string* why) {
  // A write-ahead store normally needs its shared-memory file even for reading. Where that
  // cannot be made and no log is pending, the file alone holds every value and may be read as
  // unchanging; a pending log must be read through, so that case needs the plain open.
  std::error_code ec;
  const bool logPending = fs::exists(file + "-wal", ec);
  std::string immutable = "file:";
  for (char ch : fs::absolute(file, ec).string()) {
    if (ch == '?' || ch == '#' || ch == '%') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(ch));
      immutable += escaped;
    } else {
      immutable += ch;
    }
  }
  immutable += "?immutable=1";
  for (int attempt = 0; attempt < (logPending ? 1 : 2); ++attempt) {
    sqlite3* db = nullptr;
    int rc = attempt == 0 ? sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr)
                          : sqlite3_open_v2(immutable.c_str(), &db,
                                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_extended_result_codes(db, 1);
      if (isHealthy(db) && prepareLocked(db, file)) {
        readOnly_ = true;
        log("settings store %s cannot be written (%s): reading it as it is, changes are not "
            "kept",
            file.c_str(), why->c_str());
        return true;
      }
    }
    finalizeStatementsLocked();
    sqlite3_close_v2(db);
  }
  return false;
}

bool SettingsStore::prepareLocked(sqlite3* db, const std::string& file) {
  // A table of that name with other columns fails here and counts as unusable.
  if (sqlite3_prepare_v2(db, kSelect, -1, &selectStmt_, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, kUpsert, -1, &upsertStmt_, nullptr) != SQLITE_OK) {
    return false;
  }
  db_ = db;
  openPath_ = file;
  return true;
}

bool SettingsStore::openFileLocked(const std::string& file, std::string* why, int* code) {
  std::error_code ec;
  fs::path parent = fs::path(file).parent_path();
  if (!parent.empty())
    fs::create_directories(parent, ec);

  readOnly_ = false;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  auto fail = [&](const char* step) {
    const bool told = db && sqlite3_errcode(db) != SQLITE_OK;
    *why = std::string(step) + ": " + (told ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    if (code)
      *code = rc;
    finalizeStatementsLocked();
    sqlite3_close_v2(db);
    db_ = nullptr;
    return false;
  };
  if (rc != SQLITE_OK)
    return fail("open");
  sqlite3_busy_timeout(db, 2000);
  sqlite3_extended_result_codes(db, 1);
  // SQLite quietly opens a file it may not write for reading only.
  if (sqlite3_db_readonly(db, "main") == 1 && file != ":memory:") {
    rc = SQLITE_READONLY;
    return fail("open for writing");
  }

  // WAL with synchronous=NORMAL: a commit is in the log file before it returns, which is what
  // survives a killed process; only a power cut may take the newest commits.
  if ((rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr)) != SQLITE_OK)
    return fail("journal mode");
  if ((rc = sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr)) !=
      SQLITE_OK) {
    return fail("synchronous");
  }
  // A readable header can still hide damaged pages; the store is tiny, so checking is cheap.
  // An index is only a copy of the rows: rebuilding it keeps every value the rows hold.
  if (!isHealthy(db)) {
    if (sqlite3_exec(db, "REINDEX", nullptr, nullptr, nullptr) != SQLITE_OK || !isHealthy(db)) {
      rc = SQLITE_CORRUPT;
      return fail("integrity check");
    }
    log("settings store %s: its key index disagreed with its rows and was rebuilt", file.c_str());
  }
  if ((rc = sqlite3_exec(db, kCreateTable, nullptr, nullptr, nullptr)) != SQLITE_OK)
    return fail("create table");
  if (!prepareLocked(db, file)) {
    rc = SQLITE_CORRUPT;
    return fail("settings table");
  }
  return true;
}

void SettingsStore::openInMemoryLocked() {
  std::string ignored;
  openFileLocked(":memory:", &ignored);
  openPath_.clear();
  tellPlayerOnceLocked();
}

void SettingsStore::recoverLocked(const std::string& file, const std::string& why) {
  // Open only when the damage showed up in use. Closing without a commit discards the writes of
  // the current transaction.
  if (db_) {
    finalizeStatementsLocked();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    openPath_.clear();
  }
  std::error_code ec;
  std::string aside;
  // Takes the first unused number, so earlier damaged copies are kept: with ".corrupt-1" present,
  // this one becomes ".corrupt-2".
  for (int n = 1;; ++n) {
    aside = file + ".corrupt-" + std::to_string(n);
    if (!fs::exists(fs::symlink_status(aside, ec)))
      break;
  }
  // The main file goes first; if it cannot be moved, its log files stay beside it and the settings
  // go to memory.
  bool moved = moveIfPresent(file, aside);
  if (moved) {
    // Leftover log files of the old database must not be replayed into the fresh one.
    moveIfPresent(file + "-wal", aside + "-wal");
    moveIfPresent(file + "-journal", aside + "-journal");
    fs::remove(file + "-shm", ec);
  }
  std::string ignored;
  if (moved && openFileLocked(file, &ignored)) {
    log("settings store %s unusable (%s): moved aside to %s, starting fresh", file.c_str(),
        why.c_str(), aside.c_str());
    return;
  }
  log("settings store %s unusable (%s): keeping settings in memory only", file.c_str(),
      why.c_str());
  openInMemoryLocked();
}

// True tells the caller to try once more on the replacement store. Other errors, such as a busy
// database, are only logged.
bool SettingsStore::handleErrorLocked(int rc, const char* during) {
  if (isDamage(rc) && !openPath_.empty()) {
    // A copy, because recovery clears openPath_ while still using the name.
    std::string file = openPath_;
    recoverLocked(file, std::string(during) + ": " + sqlite3_errstr(rc));
    return db_ != nullptr;
  }
  log("settings store %s failed: %s", during, sqlite3_errstr(rc));
  return false;
}

void SettingsStore::finalizeStatementsLocked() {
  sqlite3_finalize(selectStmt_);
  sqlite3_finalize(upsertStmt_);
  selectStmt_ = upsertStmt_ = nullptr;
}

void SettingsStore::closeLocked() {
  readOnly_ = false;
  if (!db_)
    return;
  if (!sqlite3_get_autocommit(db_)) {
    int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
      log("settings store commit on close failed: %s", sqlite3_errstr(rc));
  }
  finalizeStatementsLocked();
  sqlite3_close_v2(db_);
  db_ = nullptr;
  openPath_.clear();
}

// Writes share one transaction instead of committing one by one; reads on this connection see them
// before the commit.
bool SettingsStore::ensureTransactionLocked() {
  if (!sqlite3_get_autocommit(db_))
    return true;
  int rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    return true;
  log("settings store begin failed: %s", sqlite3_errstr(rc));
  return false;
}

// Empty when the key is missing or the read failed. The second attempt runs only after a recovery.
std::optional<SettingsStore::Stored> SettingsStore::readLocked(const std::string& key) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!ensureOpenLocked())
      return std::nullopt;
    // Fetched again on each attempt, since recovery replaces the statements.
    sqlite3_stmt* stmt = selectStmt_;
    sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(stmt);
    std::optional<Stored> result;
    if (rc == SQLITE_ROW) {
      Stored s{static_cast<ValueType>(sqlite3_column_int(stmt, 0)), 0, {}};
      if (s.type == ValueType::Text) {
        const unsigned char* text = sqlite3_column_text(stmt, 1);
        // The length is asked for after the text, as SQLite requires, and preserves embedded
        // zeros.
        if (text)
          s.text.assign(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, 1));
      } else {
        s.number = sqlite3_column_int64(stmt, 1);
      }
      result = std::move(s);
      // The key is unique, so one row is the full answer and counts as finished.
      rc = SQLITE_DONE;
    }
    // Without the reset, the statement would keep its read lock and could not be bound again.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc == SQLITE_DONE)
      return result;
    if (!handleErrorLocked(rc, "read"))
      return std::nullopt;
  }
  return std::nullopt;
}

void SettingsStore::writeLocked(const std::string& key, ValueType type, long long number,
                                const std::string* text) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A read-only store keeps what the file holds; opening it said so once.
    if (!ensureOpenLocked() || readOnly_ || !ensureTransactionLocked())
      return;
    sqlite3_stmt* stmt = upsertStmt_;
    sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 2, static_cast<int>(type));
    if (text) {
      sqlite3_bind_text(stmt, 3, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_int64(stmt, 3, number);
    }
    int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc == SQLITE_DONE)
      return;
    if (!handleErrorLocked(rc, "write"))
      return;
  }
}

// Numbers are true unless zero; text must be exactly "true", "1", "false" or "0", so "yes" gives
// the default.
bool SettingsStore::getBoolForKey(const std::string& key, bool def) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<Stored> s = readLocked(key);
  if (!s)
    return def;
  switch (s->type) {
    case ValueType::Bool:
    case ValueType::Integer:
      return s->number != 0;
    case ValueType::Text:
      if (s->text == "true" || s->text == "1")
        return true;
      if (s->text == "false" || s->text == "0")
        return false;
      return def;
  }
  // Reached when the stored type number matches no known type.
  return def;
}

int SettingsStore::getIntegerForKey(const std::string& key, int def) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<Stored> s = readLocked(key);
  if (!s)
    return def;
  switch (s->type) {
    case ValueType::Bool:
      return s->number != 0 ? 1 : 0;
    case ValueType::Integer:
      // Stored numbers are 64-bit: 3000000000 gives the default instead of a truncated value.
      if (s->number < INT_MIN || s->number > INT_MAX)
        return def;
      return static_cast<int>(s->number);
    case ValueType::Text:
      return parseInt(s->text).value_or(def);
  }
  return def;
}

// Converts by stored type, so a value written as a bool reads "true" while the integer 1 reads
// "1".
std::string SettingsStore::getStringForKey(const std::string& key, const std::string& def) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<Stored> s = readLocked(key);
  if (!s)
    return def;
  switch (s->type) {
    case ValueType::Bool:
      return s->number != 0 ? "true" : "false";
    case ValueType::Integer:
      return std::to_string(s->number);
    case ValueType::Text:
      return s->text;
  }
  return def;
}

void SettingsStore::setBoolForKey(const std::string& key, bool v) {
  std::lock_guard<std::mutex> lock(mutex_);
  writeLocked(key, ValueType::Bool, v ? 1 : 0, nullptr);
}

void SettingsStore::setIntegerForKey(const std::string& key, int v) {
  std::lock_guard<std::mutex> lock(mutex_);
  writeLocked(key, ValueType::Integer, v, nullptr);
}

void SettingsStore::setStringForKey(const std::string& key, const std::string& v) {
  std::lock_guard<std::mutex> lock(mutex_);
  writeLocked(key, ValueType::Text, 0, &v);
}

// Does nothing without an open transaction, and so never opens the file itself. If the commit
// finds the database busy, the transaction stays open for a later flush or close.
void SettingsStore::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_ || sqlite3_get_autocommit(db_))
    return;
  int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK)
    handleErrorLocked(rc, "flush");
}

// A key counts whatever its type; a failed read looks the same as a missing key.
bool SettingsStore::hasKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  return readLocked(key).has_value();
}

}  // namespace engine
