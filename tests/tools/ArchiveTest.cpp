// The locked resource archive and its unpacking: only the right password opens it, unpacking
// restores the pack byte for byte, and names that would escape the target folder are refused.

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop/Archive.h"
#include "tests/support/TestPaths.h"

namespace {

namespace fs = std::filesystem;

const std::string kPack = TOOLS_RESOURCE_DIR;
const std::string kArchive = TOOLS_RESOURCE_ARCHIVE;

// Binary mode, because the tests compare contents byte for byte. A file that cannot be opened
// reads as empty.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string archivePassword() {
  std::string password = readFile(TOOLS_ARCHIVE_PASSWORD_FILE);
  // Drops the line ending an editor or script may leave: "abc\r\n" becomes "abc".
  while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) {
    password.pop_back();
  }
  return password;
}

std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      // Relative names with forward slashes, the form zip entries use, so that the set can be
      // compared with the archive's names. Folders themselves are left out.
      names.insert(fs::relative(entry.path(), dir).generic_string());
    }
  }
  return names;
}

// Reads one entry with the given password (nullptr: none); "" on success, else libzip's error.
std::string readEntry(zip_t* archive, const char* name, const char* password, std::string* data) {
  zip_file_t* file = zip_fopen_encrypted(archive, name, 0, password);
  if (file == nullptr) {
    return zip_strerror(archive);
  }
  char buffer[8192];
  zip_int64_t got;
  // zip_fread gives 0 at the end of the entry and a negative value on an error, so `got` still
  // tells the two apart after the loop.
  while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) {
    data->append(buffer, static_cast<size_t>(got));
  }
  std::string error = got < 0 ? zip_file_strerror(file) : "";
  // Closing can report a failure that reading did not, such as a checksum mismatch. An earlier
  // read error is kept, as it says more.
  if (zip_fclose(file) != 0 && error.empty()) {
    error = "integrity check failed";
  }
  return error;
}

TEST(ResourceArchive, HoldsThePackLockedWithThePassword) {
  const std::string password = archivePassword();
  ASSERT_FALSE(password.empty());
  int error = 0;
  zip_t* archive = zip_open(kArchive.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr) << "error " << error;

  std::set<std::string> names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat), 0);
    EXPECT_EQ(stat.encryption_method, ZIP_EM_AES_256) << stat.name;
    names.insert(stat.name);
  }
  // Comparing whole sets catches both a file missing from the archive and an extra one in it.
  EXPECT_EQ(names, filesIn(kPack));

  struct Attempt {
    const char* what;
    const char* password;
    bool opens;
  };
  // As long as the real password but shifted by one character: "abc" becomes "bcx". The length
  // alone therefore cannot give it away.
  const std::string wrong = password.substr(1) + "x";
  for (const Attempt& a :
       {Attempt{"no password", nullptr, false}, Attempt{"a wrong password", wrong.c_str(), false},
        Attempt{"the password", password.c_str(), true}}) {
    std::string data;
    std::string why = readEntry(archive, "board.png", a.password, &data);
    if (a.opens) {
      EXPECT_EQ(why, "") << a.what;
      EXPECT_EQ(data, readFile(fs::path(kPack) / "board.png")) << a.what;
    } else {
      EXPECT_NE(why, "") << a.what << " opened the archive";
    }
  }
  // Closes the archive without writing anything back.
  zip_discard(archive);
}

TEST(ResourceArchive, UnpackRestoresEveryFileOnlyWithThePassword) {
  const std::string password = archivePassword();
  struct Attempt {
    const char* what;
    std::string password;
    bool ok;
  };
  for (const Attempt& a :
       {Attempt{"wrong password", "not-the-password", false}, Attempt{"no password", "", false},
        Attempt{"right password", password, true}}) {
    const std::string dir = testing_support::makeTempDir("unpack");
    std::string error;
    bool ok = resources::unpackArchive(kArchive, dir, a.password, &error);
    EXPECT_EQ(ok, a.ok) << a.what << ": " << error;
    if (!a.ok) {
      EXPECT_FALSE(error.empty()) << a.what;
      // An empty string is found in any text, so this check would fail for the attempt without a
      // password.
      if (!a.password.empty()) {
        EXPECT_EQ(error.find(a.password), std::string::npos) << "the error shows the password";
      }
      continue;
    }
    // Stops the test when the names differ, before contents are compared one file at a time.
    ASSERT_EQ(filesIn(dir), filesIn(kPack));
    for (const std::string& name : filesIn(kPack)) {
      EXPECT_EQ(readFile(fs::path(dir) / name), readFile(fs::path(kPack) / name)) << name;
    }
    fs::remove_all(dir);
  }
}

TEST(ResourceArchive, EntryNamesMustStayInsideTheFolder) {
  struct Name {
    const char* name;
    bool safe;
  };
  // Only a whole ".." component makes a name unsafe, so "..hidden" and "a/..b/c" pass. "a/.." is
  // refused even though it leads back to the folder itself. Backslashes and drive letters are
  // refused on each platform, not just on Windows.
  for (const Name& n :
       {Name{"board.png", true}, Name{"sub/dir/file.png", true}, Name{"..hidden", true},
        Name{"a/..b/c", true}, Name{"dir/", true}, Name{"../escape.png", false},
        Name{"a/../../escape.png", false}, Name{"a/..", false}, Name{"..\\escape.png", false},
        Name{"/etc/passwd", false}, Name{"\\share\\x", false}, Name{"C:/windows/x", false},
        Name{"", false}}) {
    EXPECT_EQ(resources::isSafeEntryName(n.name), n.safe) << '"' << n.name << '"';
  }
}

TEST(ResourceArchive, UnpackRefusesAnArchiveThatEscapesItsFolder) {
  for (const char* bad : {"../escape.txt", "inner/../../escape.txt", "/tmp/escape.txt"}) {
    const fs::path root = testing_support::makeTempDir("traversal");
    const fs::path zip = root / "bad.zip";
    int error = 0;
    zip_t* archive = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    // The harmless entry comes first, so an unpacker that checked names only as it went would
    // already have written good.txt when it met the bad one.
    for (const char* name : {"good.txt", bad}) {
      // libzip does not copy this buffer and reads it only in zip_close, so it has to outlive the
      // loop body. The size leaves out the terminating zero: 7 bytes.
      static const char kText[] = "payload";
      zip_source_t* source = zip_source_buffer(archive, kText, sizeof kText - 1, 0);
      ASSERT_GE(zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    ASSERT_EQ(zip_close(archive), 0);

    // Two levels below `root`, so that an escape still lands inside the scratch folder: both
    // relative names would resolve to root/deep/escape.txt.
    const fs::path target = root / "deep" / "target";
    std::string why;
    EXPECT_FALSE(resources::unpackArchive(zip.string(), target.string(), "", &why)) << bad;
    // The message has to name the offending entry, so a refusal for some other reason does not
    // pass.
    EXPECT_NE(why.find(bad), std::string::npos) << why;
    // Refused before anything was written, inside the folder or outside it.
    EXPECT_FALSE(fs::exists(target / "good.txt")) << bad;
    EXPECT_FALSE(fs::exists(root / "deep" / "escape.txt")) << bad;
    EXPECT_FALSE(fs::exists(root / "escape.txt")) << bad;
    fs::remove_all(root);
  }
}

}  // namespace
