/*
 * Checks how file names turn into paths and how files are read and written, using real files in a
 * temporary folder made for each test. The tests work on the one shared FileUtils object, so
 * whatever a test sets there would carry over to the next; the fixture's tear-down resets the
 * search paths and the writable folder. The app folder name is not part of that reset and is put
 * back by the test that changes it. Environment variables are changed through a scope object that
 * restores them.
 */
#include "platform/engine/services/FileUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/TestPaths.h"

namespace {

namespace fs = std::filesystem;
using engine::FileUtils;

// Binary mode keeps the bytes as given, which matters for the content with a zero byte.
void put(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied, because the pointer from getenv may not survive the setenv below. A
  // null value unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name))
      old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Not copied, so the name must outlive the object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = testing_support::makeTempDir("fileutils"); }
  void TearDown() override {
    FileUtils::shared().setSearchPaths({});
    FileUtils::shared().setWritablePath("");
    fs::remove_all(root_);
  }
  std::string root_;
};

TEST_F(FileUtilsTest, SearchPathsResolveInOrderOfPrecedence) {
  put(root_ + "/cache/board.png", "cache");
  put(root_ + "/cache/Resources/board.png", "cache resources");
  // The explicit length 3 keeps the zero byte and the "b", which would otherwise be cut off.
  put(root_ + "/cache/Resources/only_here.png", std::string("a\0b", 3));
  put(root_ + "/writable/Resources/fallback.png", "writable");
  // A folder with a picture's name must not be taken for a file.
  fs::create_directories(root_ + "/cache/a_folder.png");

  FileUtils& f = FileUtils::shared();
  // The blank entry is dropped, leaving 3 of 4, and a missing end slash is added.
  f.setSearchPaths(
      {root_ + "/cache", root_ + "/cache/Resources/", "", root_ + "/writable/Resources"});
  ASSERT_EQ(f.getSearchPaths().size(), 3u);
  EXPECT_EQ(f.getSearchPaths()[0], root_ + "/cache/");

  EXPECT_EQ(f.fullPathForFilename("board.png"), root_ + "/cache/board.png");
  EXPECT_EQ(f.fullPathForFilename("only_here.png"), root_ + "/cache/Resources/only_here.png");
  EXPECT_EQ(f.fullPathForFilename("fallback.png"), root_ + "/writable/Resources/fallback.png");
  EXPECT_EQ(f.fullPathForFilename("missing.png"), "");
  EXPECT_EQ(f.fullPathForFilename("a_folder.png"), "");
  EXPECT_EQ(f.fullPathForFilename(""), "");
  EXPECT_FALSE(f.isFileExist("missing.png"));

  // Absolute names bypass the search paths.
  EXPECT_EQ(f.fullPathForFilename(root_ + "/writable/Resources/fallback.png"),
            root_ + "/writable/Resources/fallback.png");
  EXPECT_EQ(f.fullPathForFilename(root_ + "/nowhere.png"), "");

  EXPECT_EQ(f.getDataFromFile("only_here.png"), std::string("a\0b", 3));
  EXPECT_EQ(f.getDataFromFile("missing.png"), std::nullopt);

  f.addSearchPath(root_ + "/writable/Resources", /*front=*/true);
  // board.png now exists in three of the search folders, and the one put in front wins.
  put(root_ + "/writable/Resources/board.png", "front");
  EXPECT_EQ(f.getDataFromFile("board.png"), "front");
}

TEST_F(FileUtilsTest, WritableFolderIsCreatedAndFilesAreReplacedWhole) {
  FileUtils& f = FileUtils::shared();
  f.setWritablePath(root_ + "/deep/w");
  EXPECT_EQ(f.getWritablePath(), root_ + "/deep/w/");
  EXPECT_TRUE(fs::is_directory(root_ + "/deep/w"));

  EXPECT_TRUE(f.writeStringToFile("first", "notes/a.txt"));
  // The relative and the absolute name mean the same file, so this write replaces the first.
  EXPECT_TRUE(f.writeStringToFile("second", root_ + "/deep/w/notes/a.txt"));
  EXPECT_EQ(f.getDataFromFile(root_ + "/deep/w/notes/a.txt"), "second");
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(root_ + "/deep/w/notes"))
    ++entries;
  EXPECT_EQ(entries, 1) << "no temporary file is left behind";
  // a.txt is a file, so no folder can be made in its place and the write must report failure.
  EXPECT_FALSE(f.writeStringToFile("x", root_ + "/deep/w/notes/a.txt/inside"));
}

TEST_F(FileUtilsTest, DefaultWritableFolderFollowsTheEnvironment) {
  FileUtils& f = FileUtils::shared();
  f.setWritablePath("");
  f.setAppFolderName("ludo");
  {
    ScopedEnv xdg("XDG_DATA_HOME", (root_ + "/xdg").c_str());
    EXPECT_EQ(f.getWritablePath(), root_ + "/xdg/ludo/");
    EXPECT_TRUE(fs::is_directory(root_ + "/xdg/ludo"));
  }
  // XDG_DATA_HOME must be unset for HOME to decide the path.
  ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", (root_ + "/home").c_str());
  EXPECT_EQ(f.getWritablePath(), root_ + "/home/.local/share/ludo/");
  EXPECT_TRUE(fs::is_directory(root_ + "/home/.local/share/ludo"));
  // The folder is the application's to name, as one plain name.
  f.setAppFolderName("other-game");
  EXPECT_EQ(f.getWritablePath(), root_ + "/home/.local/share/other-game/");
  // Each bad name is refused and leaves the previous name in force.
  for (const char* bad : {"", "..", "a/b"})
    f.setAppFolderName(bad);
  EXPECT_EQ(f.getWritablePath(), root_ + "/home/.local/share/other-game/");
  f.setAppFolderName("ludo");
}

}  // namespace
