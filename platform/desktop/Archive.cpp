/*
 * Unpacks a zip archive in two passes over its entries. The first collects and checks the names,
 * so a refused name ends the work before the target folder is created; the second extracts in
 * index order and stops at the first failure. The names vector ties the passes together: names[i]
 * belongs to archive index i. File data goes through a ".part" file that takes its final name only
 * after the read, the integrity check and the write have succeeded.
 */
#include "platform/desktop/Archive.h"

#include <zip.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace resources {
namespace {

namespace fs = std::filesystem;

// zip_discard closes without writing anything back, which suits an archive that is only read.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

// Serves the early returns, where the close status no longer matters. The success path releases
// the handle and closes it itself, because that status carries the integrity result.
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryPtr = std::unique_ptr<zip_file_t, EntryCloser>;

// Returns false so that a caller can set the text and leave in one statement.
bool fail(std::string* error, const std::string& text) {
  if (error != nullptr) {
    *error = text;
  }
  return false;
}

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

// A path that stays below `root` once both are resolved, so that a symbolic link already
// present in the target folder cannot carry a write elsewhere.
bool staysBelow(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  // weakly_canonical resolves the part of a path that exists and only normalizes the rest, so it
  // also works for a target file not yet written.
  fs::path real_root = fs::weakly_canonical(root, ec);
  if (ec) {
    return false;
  }
  fs::path real_path = fs::weakly_canonical(path, ec);
  if (ec) {
    return false;
  }
  // Compared component by component: a plain string prefix would take "/data/out2" for something
  // below "/data/out".
  auto root_it = real_root.begin();
  auto path_it = real_path.begin();
  for (; root_it != real_root.end(); ++root_it, ++path_it) {
    if (path_it == real_path.end() || *root_it != *path_it) {
      return false;
    }
  }
  return true;
}

bool extractEntry(zip_t* archive, zip_uint64_t index, const std::string& name, const fs::path& root,
                  std::string* error) {
  const fs::path target = root / fs::path(name);
  std::error_code ec;
  // A trailing separator marks a folder entry, which has no data to read. back() needs a non-empty
  // name, which isSafeEntryName() has ensured.
  if (isSeparator(name.back())) {
    fs::create_directories(target, ec);
    if (ec) {
      return fail(error, "cannot create folder " + target.string() + ": " + ec.message());
    }
    return true;
  }
  fs::create_directories(target.parent_path(), ec);
  if (ec) {
    return fail(error,
                "cannot create folder " + target.parent_path().string() + ": " + ec.message());
  }
  if (!staysBelow(root, target)) {
    return fail(error, "entry \"" + name + "\" leads outside " + root.string());
  }

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) {
    return fail(error, "cannot read entry \"" + name + "\": " + zip_strerror(archive));
  }
  // Refused here rather than by zip_fopen_index, which leaks what it had set up for the entry
  // when the method is one it cannot decrypt.
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
      !zip_encryption_method_supported(stat.encryption_method, 0)) {
    return fail(error, "cannot open entry \"" + name + "\": encryption method not supported");
  }
  EntryPtr entry(zip_fopen_index(archive, index, 0));
  if (!entry) {
    return fail(error, "cannot open entry \"" + name + "\": " + zip_strerror(archive));
  }

  // Written under a temporary name and renamed at the end: a reader never finds a file that
  // looks complete but is not.
  const fs::path partial = target.string() + ".part";
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  if (!out) {
    return fail(error, "cannot write " + partial.string());
  }
  std::vector<char> buffer(64 * 1024);
  zip_uint64_t total = 0;
  for (;;) {
    zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (got < 0) {
      std::string why = zip_file_strerror(entry.get());
      out.close();
      fs::remove(partial, ec);
      return fail(error, "cannot read entry \"" + name + "\": " + why);
    }
    if (got == 0) {
      break;
    }
    // A failed write is not tested here: the stream keeps its error state, which is checked once
    // after closing.
    out.write(buffer.data(), static_cast<std::streamsize>(got));
    total += static_cast<zip_uint64_t>(got);
  }
  // Closing checks the CRC and, for AES entries, the authentication code.
  int close_status = zip_fclose(entry.release());
  // Closing flushes what is still buffered, so a full disk may show only now; the stream must be
  // tested after this line. The size is compared only if the archive states one.
  out.close();
  if (close_status != 0 || !out || ((stat.valid & ZIP_STAT_SIZE) && total != stat.size)) {
    fs::remove(partial, ec);
    if (close_status != 0) {
      zip_error_t why;
      zip_error_init_with_code(&why, close_status);
      std::string text = zip_error_strerror(&why);
      zip_error_fini(&why);
      return fail(error, "entry \"" + name + "\" is damaged: " + text);
    }
    return fail(error, "cannot write all of " + target.string());
  }
  // The partial file lies in the same folder as the target, so the rename stays within one file
  // system. A file left there by an earlier unpack is replaced.
  fs::rename(partial, target, ec);
  if (ec) {
    fs::remove(partial, ec);
    return fail(error, "cannot write " + target.string() + ": " + ec.message());
  }
  return true;
}

}  // namespace

bool isSafeEntryName(const std::string& name) {
  if (name.empty() || isSeparator(name.front())) {
    return false;
  }
  // Refuses "C:data" as well as "C:\data", since either would leave the target folder on a system
  // with drive letters.
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    return false;
  }
  size_t start = 0;
  // Walks the segments between separators. "a/../b" gives "a", then start 2 and end 4, which is
  // ".." and refused; "a..b" and "..." pass, because only a segment of exactly two dots counts.
  // The <= admits the empty last segment of "a/", which is harmless.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !isSeparator(name[end])) {
      ++end;
    }
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

bool unpackArchive(const std::string& zip, const std::string& dir, const std::string& password,
                   std::string* error) {
  int open_error = 0;
  ArchivePtr archive(zip_open(zip.c_str(), ZIP_RDONLY, &open_error));
  if (!archive) {
    zip_error_t why;
    zip_error_init_with_code(&why, open_error);
    std::string text = "cannot open " + zip + ": " + zip_error_strerror(&why);
    zip_error_fini(&why);
    return fail(error, text);
  }
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(count > 0 ? count : 0));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr) {
      return fail(error, "cannot read the entry names of " + zip);
    }
    if (!isSafeEntryName(name)) {
      return fail(error, std::string("refusing ") + zip + ": entry \"" + name +
                             "\" would be written outside the target folder");
    }
    names.emplace_back(name);
  }
  // An empty password is passed as null, which leaves the archive without a default password.
  if (zip_set_default_password(archive.get(), password.empty() ? nullptr : password.c_str()) != 0) {
    return fail(error, "cannot use the archive password");
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    return fail(error, "cannot create folder " + dir + ": " + ec.message());
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (!extractEntry(archive.get(), i, names[i], fs::path(dir), error)) {
      return false;
    }
  }
  return true;
}

}  // namespace resources
