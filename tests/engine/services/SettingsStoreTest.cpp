/*
 * Checks the settings store against real SQLite files: healthy ones, and ones that are damaged,
 * left by a killed process or protected from writing. The tests prepare a file, open it with
 * openAt and often close the store before reading, because a read on a closed store reopens the
 * file and so shows what was really kept. Crashes are played out in forked children that die by
 * SIGKILL. The fixture gives each test its own folder and recorded log, and closes the shared
 * store before removing the folder.
 */
#include "platform/engine/services/SettingsStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/engine/base/Log.h"
#include "platform/engine/services/FileUtils.h"
#include "platform/engine/services/MessageBox.h"
#include "platform/engine/services/TaskQueue.h"
#include "tests/support/TestPaths.h"
#include "tests/support/Unprivileged.h"

namespace {

namespace fs = std::filesystem;
using engine::SettingsStore;

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::makeTempDir("settings");
    path_ = dir_ + "/settings.sqlite";
    engine::setLogRecording(true);
    engine::clearRecordedLog();
  }
  void TearDown() override {
    // Closed first, so that no connection still uses the files when their folder is deleted.
    SettingsStore::shared().close();
    engine::setLogRecording(false);
    fs::remove_all(dir_);
  }

  // Counts lines, not occurrences: a line that holds the text twice adds one.
  int logLinesContaining(const std::string& part) const {
    int n = 0;
    for (const std::string& line : engine::recordedLogLines())
      n += line.find(part) != line.npos;
    return n;
  }

  // Runs `body` in a child process that then dies by SIGKILL, with no chance to clean up.
  template <typename Body>
  void inKilledChild(Body body) {
    SettingsStore::shared().close();  // a connection must not cross fork()
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      body();
      // SIGKILL cannot be caught, so no destructor or exit handler runs and SQLite gets no chance
      // to tidy up its files.
      kill(getpid(), SIGKILL);
      _exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A body that exited or crashed by itself would leave a different status, so this shows that
    // it ran through to the kill.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(WTERMSIG(status), SIGKILL);
  }

  std::string dir_;
  std::string path_;
};

TEST_F(SettingsStoreTest, TypedValuesDefaultsAndConversions) {
  engine::FileUtils::shared().setWritablePath(dir_);
  // Never given a path, this store must take one from the writable folder.
  SettingsStore lazy;
  EXPECT_EQ(lazy.path(), dir_ + "/settings.sqlite");

  SettingsStore& s = SettingsStore::shared();
  s.openAt(path_);
  EXPECT_FALSE(s.hasKey("isGameInstallOnce"));
  EXPECT_FALSE(s.getBoolForKey("isGameInstallOnce"));
  EXPECT_TRUE(s.getBoolForKey("isGameInstallOnce", true));
  EXPECT_EQ(s.getIntegerForKey("TotaleCoins"), 0);
  EXPECT_EQ(s.getIntegerForKey("avatarImage", 1), 1);
  EXPECT_EQ(s.getStringForKey("userId", "none"), "none");

  // Keys and texts that would break string-built SQL, and a text with an embedded zero.
  const std::string nastyKey = "a'); DROP TABLE settings; --";
  // The length is spelled out because the embedded zero would otherwise end the text: 10
  // characters before it, the zero itself and 4 after it make 15.
  const std::string nastyText = std::string("O'Neil \"x\"\0tail", 15);
  s.setBoolForKey("isGameInstallOnce", true);
  // The lowest int, written as a subtraction because 2147483648 does not fit an int and so cannot
  // simply be negated.
  s.setIntegerForKey("TotaleCoins", -2147483647 - 1);
  s.setStringForKey(nastyKey, nastyText);
  s.setStringForKey("digits", "42");
  s.setStringForKey("word", "yes");
  s.flush();
  s.close();  // the next read reopens the same file lazily

  EXPECT_TRUE(s.getBoolForKey("isGameInstallOnce"));
  EXPECT_EQ(s.getIntegerForKey("TotaleCoins"), -2147483647 - 1);
  EXPECT_EQ(s.getStringForKey(nastyKey), nastyText);
  EXPECT_TRUE(s.hasKey(nastyKey));

  // Reading as another type: plain meanings convert, anything else gives the default.
  EXPECT_EQ(s.getIntegerForKey("isGameInstallOnce", 7), 1);
  EXPECT_EQ(s.getStringForKey("isGameInstallOnce"), "true");
  // Any number other than zero is expected to read as true, even a negative one such as this.
  EXPECT_TRUE(s.getBoolForKey("TotaleCoins"));
  EXPECT_EQ(s.getStringForKey("TotaleCoins"), "-2147483648");
  EXPECT_EQ(s.getIntegerForKey("digits", 7), 42);
  EXPECT_EQ(s.getIntegerForKey("word", 7), 7);
  // "yes" is not taken as a boolean. Asking with both defaults shows that the answer comes from
  // the caller and is not a fixed value.
  EXPECT_TRUE(s.getBoolForKey("word", true));
  EXPECT_FALSE(s.getBoolForKey("word", false));

  // A rewrite changes the type with the value.
  s.setIntegerForKey("digits", 5);
  EXPECT_EQ(s.getStringForKey("digits"), "5");
}

TEST_F(SettingsStoreTest, FlushedValuesSurviveAKilledProcess) {
  inKilledChild([&] {
    SettingsStore& s = SettingsStore::shared();
    s.openAt(path_);
    s.setIntegerForKey("TotaleCoins", 1000);
    s.setStringForKey("userName", "Guest");
    s.flush();
    s.setIntegerForKey("TotaleCoins", 5);  // never flushed: may be lost, must not corrupt
    s.setIntegerForKey("unflushed", 1);
  });

  SettingsStore& s = SettingsStore::shared();
  s.openAt(path_);
  // Must be 1000 and not 5: a value set after the last flush does not reach the file when the
  // process dies.
  EXPECT_EQ(s.getIntegerForKey("TotaleCoins"), 1000);
  EXPECT_EQ(s.getStringForKey("userName"), "Guest");
  EXPECT_FALSE(s.hasKey("unflushed"));
  // A file with this name would mean that the store had given up on the old file and started
  // afresh.
  EXPECT_FALSE(fs::exists(path_ + ".corrupt-1"));
  s.setIntegerForKey("TotaleCoins", 20);
  s.flush();
  s.close();
  EXPECT_EQ(s.getIntegerForKey("TotaleCoins"), 20);
}

TEST_F(SettingsStoreTest, KillInTheMiddleOfWritingKeepsEveryFlushedValue) {
  // The child reports each counter through this pipe after flushing it, so every number the parent
  // reads must already be in the file.
  int reports[2];
  ASSERT_EQ(pipe(reports), 0);
  // The store is closed before forking, since an SQLite connection must not be carried into a
  // child.
  SettingsStore::shared().close();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(reports[0]);
    SettingsStore& s = SettingsStore::shared();
    s.openAt(path_);
    for (int i = 1;; ++i) {
      s.setIntegerForKey("counter", i);
      // Rotates through 50 keys, so later rounds rewrite old rows: round 51 writes padding1 again.
      // This keeps the file busy with more than a single small row.
      s.setStringForKey("padding" + std::to_string(i % 50), std::string(500, 'x'));
      s.flush();
      if (write(reports[1], &i, sizeof i) != sizeof i)
        _exit(1);
    }
  }
  ::close(reports[1]);
  int flushed = 0;
  // Stops after 60 reports while the child goes on writing, so the kill lands at an arbitrary
  // point of its work. The parent has closed its own writing end, so if the child dies early the
  // read returns 0 and the loop ends instead of waiting forever.
  while (flushed < 60 && read(reports[0], &flushed, sizeof flushed) == sizeof flushed) {
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ::close(reports[0]);
  ASSERT_EQ(flushed, 60);

  SettingsStore& s = SettingsStore::shared();
  s.openAt(path_);
  // The child may have flushed further rounds between the last report and the kill, so the counter
  // can be higher but never lower.
  EXPECT_GE(s.getIntegerForKey("counter"), flushed);
  EXPECT_EQ(logLinesContaining("unusable"), 0);
  EXPECT_FALSE(fs::exists(path_ + ".corrupt-1"));
}

void writeGarbage(const std::string& path) {
  std::ofstream(path, std::ios::binary) << std::string(4096, '\x5a') << "not a database";
}

// A sound database whose table has the expected name but not the key, type and value columns, so
// SQLite itself opens it without complaint.
void writeForeignTable(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db, "CREATE TABLE settings (something_else INTEGER)", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
}

// A whole store whose header claims a file format this library may read but not write.
void writeUnwritableFormat(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db,
               "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, "
               "value); INSERT INTO settings VALUES ('userId', 2, 'u-1')",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  // Opened for reading as well as writing, since writing alone would empty the file. The single
  // byte is then replaced in place.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(18);  // the format version needed to write
  f.put('\x0a');
}

void writeDamagedPages(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // 2000 rows make the table spread over many pages, so there is content behind the first page to
  // damage.
  sqlite3_exec(db,
               "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, "
               "value); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
               "2000) INSERT INTO settings SELECT 'key' || i, 1, i FROM n;",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  // Keep the header, trash the pages behind it.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  // With pages of 4096 bytes this skips the first page and overwrites the next two.
  f.seekp(4096);
  f << std::string(8192, '\x11');
}

TEST_F(SettingsStoreTest, UnusableFileIsMovedAsideAndAFreshStoreStarts) {
  struct Case {
    const char* name;
    void (*make)(const std::string&);
  };
  const Case cases[] = {{"garbage bytes", writeGarbage},
                        {"table with other columns", writeForeignTable},
                        {"format that may not be written", writeUnwritableFormat},
                        {"damaged pages", writeDamagedPages}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, so the file moved aside gets number 1 every time.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    engine::clearRecordedLog();
    c.make(path_);
    // Taken before the store opens the file. The same size afterwards suggests that the file was
    // moved as it was, without being rewritten.
    auto original = fs::file_size(path_);

    SettingsStore& s = SettingsStore::shared();
    s.openAt(path_);
    EXPECT_EQ(s.getIntegerForKey("TotaleCoins", 3), 3);
    EXPECT_EQ(logLinesContaining("moved aside"), 1);
    ASSERT_TRUE(fs::exists(path_ + ".corrupt-1"));
    EXPECT_EQ(fs::file_size(path_ + ".corrupt-1"), original);

    s.setIntegerForKey("TotaleCoins", 1000);
    s.flush();
    s.close();
    // Reading after a close goes back to the file, so this shows that the fresh store is kept on
    // disk and not in memory.
    EXPECT_EQ(s.getIntegerForKey("TotaleCoins"), 1000);
    s.close();
  }

  // A second bad file goes beside the first instead of over it.
  writeGarbage(path_);
  // The last case left its .corrupt-1 behind, so this file must get number 2.
  SettingsStore::shared().openAt(path_);
  EXPECT_TRUE(fs::exists(path_ + ".corrupt-1"));
  EXPECT_TRUE(fs::exists(path_ + ".corrupt-2"));
  EXPECT_FALSE(SettingsStore::shared().hasKey("TotaleCoins"));
}

// A file whose key index no longer matches its rows passes the quick check, yet writes through
// the index miss the rows they replace, so a flushed value would come back as the old one.
TEST_F(SettingsStoreTest, AKeyIndexThatDisagreesWithItsRowsIsRebuiltAndWritesStick) {
  SettingsStore& s = SettingsStore::shared();
  s.openAt(path_);
  s.setIntegerForKey("TotaleCoins", 4242);
  s.setStringForKey("userId", "u-1");
  s.close();

  // Change one letter of the key in the index's copy only, leaving the row as it was.
  int indexPage = 0, pageSize = 0;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    // Gives the first column of the first row, or 0 when there is none. A missing index therefore
    // shows up as page 0, which the check below refuses.
    auto single = [&](const char* sql) {
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
      int value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
      sqlite3_finalize(stmt);
      return value;
    };
    // Leaving write-ahead mode brings all content into the main file, so the bytes edited below
    // are the whole store.
    single("PRAGMA journal_mode=DELETE");
    indexPage = single("SELECT rootpage FROM sqlite_master WHERE type = 'index'");
    pageSize = single("PRAGMA page_size");
    sqlite3_close(db);
  }
  ASSERT_GT(indexPage, 0);
  std::string bytes;
  {
    std::ifstream in(path_, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // SQLite counts pages from 1, so with 4096-byte pages, page 3 starts at byte 8192.
  const size_t pageStart = static_cast<size_t>(indexPage - 1) * pageSize;
  const size_t at = bytes.find("TotaleCoins", pageStart);
  // The key is also stored in the table's own row. A hit beyond the index page, or no hit at all,
  // would mean that the wrong copy is about to be changed.
  ASSERT_LT(at, pageStart + pageSize);
  // The length stays the same, so the page remains well formed and just the key no longer matches
  // its row.
  bytes[at] = 'X';
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;

  s.openAt(path_);
  EXPECT_EQ(s.getIntegerForKey("TotaleCoins"), 4242);
  s.setIntegerForKey("TotaleCoins", 1234);
  s.flush();
  s.close();
  EXPECT_EQ(s.getIntegerForKey("TotaleCoins"), 1234);
  EXPECT_EQ(s.getStringForKey("userId"), "u-1");
  // The index has to be rebuilt within the same file; moving the file aside would have lost
  // userId.
  EXPECT_FALSE(fs::exists(path_ + ".corrupt-1"));
}

TEST_F(SettingsStoreTest, UnopenableLocationKeepsWorkingInMemory) {
  // A plain file stands where the path needs a folder, so opening fails for any user, whatever the
  // permissions.
  std::ofstream(dir_ + "/plain-file") << "x";
  SettingsStore& s = SettingsStore::shared();
  s.openAt(dir_ + "/plain-file/settings.sqlite");
  EXPECT_EQ(logLinesContaining("in memory"), 1);
  s.setIntegerForKey("TotaleCoins", 70);
  // There is no file to write to, yet flushing must not lose the value held in memory.
  s.flush();
  EXPECT_EQ(s.getIntegerForKey("TotaleCoins"), 70);
}

// A store the process may not write is still read, writes leave it as it was, and the player
// hears about it once. Each case runs as an ordinary user, for whom permissions hold.
TEST_F(SettingsStoreTest, AStoreThatCannotBeWrittenIsReadAsItIsAndThePlayerIsToldOnce) {
  struct Case {
    const char* name;
    bool storeExists;
    bool leftByAKilledProcess;  // its last values still in the write-ahead log
    bool folderReadOnly, fileReadOnly;
    SettingsStore::Keeping keeping;
  };
  using K = SettingsStore::Keeping;
  const Case cases[] = {
      {"read-only folder", true, false, true, false, K::ReadOnlyFile},
      {"read-only folder and files after a kill", true, true, true, true, K::ReadOnlyFile},
      {"read-only file", true, false, false, true, K::ReadOnlyFile},
      {"read-only folder and no store yet", false, false, true, false, K::MemoryOnly},
      {"writable", true, false, false, false, K::File},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (c.leftByAKilledProcess) {
      inKilledChild([&] {
        SettingsStore::shared().openAt(path_);
        SettingsStore::shared().setIntegerForKey("TotaleCoins", 4242);
        SettingsStore::shared().flush();
      });
      // Shows that the kill left the log unmerged, so reading 4242 below depends on the store
      // reading that log too.
      ASSERT_TRUE(fs::exists(path_ + "-wal"));
    } else if (c.storeExists) {
      SettingsStore::shared().openAt(path_);
      SettingsStore::shared().setIntegerForKey("TotaleCoins", 4242);
      SettingsStore::shared().close();
    }
    SettingsStore::shared().close();
    const int kept = c.storeExists ? 4242 : 0;
    // The player is told in each case where values cannot be saved, including the one where no
    // store exists yet.
    const bool told = c.keeping != K::File;

    EXPECT_TRUE(testing_support::runUnprivileged(dir_, [&] {
      if (c.fileReadOnly) {
        for (const auto& entry : fs::directory_iterator(dir_))
          fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read);
      }
      // Read and search rights remain, so files inside can be listed and opened but none can be
      // created or removed.
      if (c.folderReadOnly)
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
      SettingsStore& s = SettingsStore::shared();
      s.openAt(path_);
      EXPECT_EQ(s.keeping(), c.keeping);
      EXPECT_EQ(s.getIntegerForKey("TotaleCoins"), kept);
      s.setIntegerForKey("TotaleCoins", 777);
      s.flush();
      // A read-only store ignores the write and still gives 4242, while the memory-only and the
      // writable one give back 777.
      const int afterWrite = c.keeping == K::ReadOnlyFile ? kept : 777;
      EXPECT_EQ(s.getIntegerForKey("TotaleCoins"), afterWrite);
      // Opening again in the same run says nothing new.
      s.openAt(path_);
      // The message is delivered through the task queue, so the queue must run before the shown
      // boxes are counted.
      engine::TaskQueue::shared().runPending();
      const auto& shown = engine::MessageBoxLog::shared().shown();
      ASSERT_EQ(shown.size(), told ? 1u : 0u);
      if (told) {
        EXPECT_EQ(shown[0].text, SettingsStore::kCannotSaveText);
        EXPECT_EQ(shown[0].title, SettingsStore::kCannotSaveTitle);
      }
      s.close();
    }));
    // Nothing was moved aside or replaced.
    EXPECT_FALSE(fs::exists(path_ + ".corrupt-1"));
    // The writable case now holds 777 and the case without a store has nothing to compare, so both
    // are left out.
    if (c.storeExists && c.keeping != K::File) {
      SettingsStore::shared().openAt(path_);
      EXPECT_EQ(SettingsStore::shared().getIntegerForKey("TotaleCoins"), 4242);
      SettingsStore::shared().close();
    }
  }
}

}  // namespace
