// The typed key-value settings store, kept in an SQLite file so that flushed values outlive the
// process.
#pragma once

#include <mutex>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

// Each value is stored with its type (bool, integer or text). Reading a key as another type
// converts where the meaning is plain and otherwise gives the default:
//   as bool:    integer != 0; text "true"/"1" or "false"/"0"; other text -> default
//   as integer: bool -> 0/1; text holding exactly a decimal 32-bit integer; other text -> default
//   as text:    bool -> "true"/"false"; integer -> its decimal digits
// Writes gather in an open transaction until flush() commits them; an orderly close() commits
// too, so only a killed process can lose writes that were never flushed.
// A file that is not a usable settings database is moved aside as "<name>.corrupt-<n>" and a
// fresh store starts in its place; when even that fails the store runs in memory.
// A store whose folder or file cannot be written is opened read-only: its values are read as
// they are and writes leave them unchanged. Either way the player is told once per process,
// through the native message box on the engine thread, that changes will not be kept.
// All members are thread-safe.
class SettingsStore {
 public:
  SettingsStore() = default;
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // Opens lazily at FileUtils::shared().getWritablePath() + "settings.sqlite".
  static SettingsStore& shared();

  // Closes any open file (committing it) and opens `path` at once.
  void openAt(const std::string& path);
  // Commits and drops the connection; the next use reopens the same file.
  void close();

  bool getBoolForKey(const std::string& key, bool def = false);
  int getIntegerForKey(const std::string& key, int def = 0);
  std::string getStringForKey(const std::string& key, const std::string& def = "");
  void setBoolForKey(const std::string& key, bool v);
  void setIntegerForKey(const std::string& key, int v);
  void setStringForKey(const std::string& key, const std::string& v);
  void flush();
  bool hasKey(const std::string& key);
  // The file the store uses (or will open on next use).
  std::string path() const;

  enum class Keeping { File, ReadOnlyFile, MemoryOnly };
  // Where the values live now; opens the store if it is not open yet.
  Keeping keeping();

  static constexpr const char* kCannotSaveText =
      "Your coins and settings cannot be saved on this device, so changes will be lost when "
      "the game closes.";
  static constexpr const char* kCannotSaveTitle = "Storage";

 private:
  enum class ValueType { Bool = 0, Integer = 1, Text = 2 };
  struct Stored {
    ValueType type;
    long long number;
    std::string text;
  };

  std::string filePathLocked() const;
  bool ensureOpenLocked();
  bool openFileLocked(const std::string& file, std::string* why, int* code = nullptr);
  // The fallback for a store that exists but cannot be written.
  bool openReadOnlyLocked(const std::string& file, std::string* why);
  bool prepareLocked(sqlite3* db, const std::string& file);
  void tellPlayerOnceLocked();
  void openInMemoryLocked();
  void closeLocked();
  // Moves the unusable file aside and opens a fresh one in its place.
  void recoverLocked(const std::string& file, const std::string& why);
  // A failed statement: a damaged file is recovered (true: try again), other errors are logged.
  bool handleErrorLocked(int rc, const char* during);
  std::optional<Stored> readLocked(const std::string& key);
  void writeLocked(const std::string& key, ValueType type, long long number,
                   const std::string* text);
  bool ensureTransactionLocked();
  void finalizeStatementsLocked();

  mutable std::mutex mutex_;
  std::string explicitPath_;  // set by openAt; empty = the writable folder's default file
  std::string openPath_;      // the file behind db_ ("" when closed or in memory)
  sqlite3* db_ = nullptr;
  sqlite3_stmt* selectStmt_ = nullptr;
  sqlite3_stmt* upsertStmt_ = nullptr;
  bool readOnly_ = false;
  bool toldPlayer_ = false;
};

}  // namespace engine
