// Packs a folder into a zip archive whose entries are all locked with AES-256.
//
// Usage: pack_archive [--password-file FILE] <folder> <archive.zip>
//
// The password comes from the environment variable LUDO_ARCHIVE_PASSWORD or, when that is unset
// or empty, from FILE (its content without a trailing line break). It is never taken from the
// command line, where any user could read it in the process list, and never printed.

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: pack_archive [--password-file FILE] <folder> <archive.zip>\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool readPassword(const std::string& file, std::string* password) {
  const char* env = std::getenv("LUDO_ARCHIVE_PASSWORD");
  if (env != nullptr && *env != '\0') {
    *password = env;
    return true;
  }
  if (file.empty()) {
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return false;
  }
  password->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  while (!password->empty() && (password->back() == '\n' || password->back() == '\r')) {
    password->pop_back();
  }
  return !password->empty();
}

// Entry names relative to the folder, with '/' separators, sorted so that the archive lists its
// files in the same order on every build.
std::vector<std::string> listFiles(const fs::path& folder, std::error_code& ec) {
  std::vector<std::string> names;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) {
      names.push_back(fs::relative(it->path(), folder, ec).generic_string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool hasSuffix(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string password_file;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--password-file" && i + 1 < argc) {
      password_file = argv[++i];
    } else if (arg.rfind("--", 0) == 0) {
      return usage();
    } else {
      args.push_back(arg);
    }
  }
  if (args.size() != 2) {
    return usage();
  }
  const fs::path folder = args[0];
  const std::string archive_path = args[1];

  std::string password;
  if (!readPassword(password_file, &password)) {
    std::fprintf(stderr,
                 "pack_archive: no password (set LUDO_ARCHIVE_PASSWORD or --password-file)\n");
    return 1;
  }
  std::error_code ec;
  std::vector<std::string> names = listFiles(folder, ec);
  if (ec || names.empty()) {
    std::fprintf(stderr, "pack_archive: nothing to pack in %s%s%s\n", folder.c_str(),
                 ec ? ": " : "", ec ? ec.message().c_str() : "");
    return 1;
  }

  // Built beside the target and renamed over it, so that a failed run never leaves a
  // truncated archive with a fresh time stamp.
  const std::string partial = archive_path + ".part";
  int open_error = 0;
  zip_t* archive = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &open_error);
  if (archive == nullptr) {
    zip_error_t why;
    zip_error_init_with_code(&why, open_error);
    std::fprintf(stderr, "pack_archive: cannot create %s: %s\n", partial.c_str(),
                 zip_error_strerror(&why));
    zip_error_fini(&why);
    return 1;
  }
  for (const std::string& name : names) {
    const std::string path = (folder / name).string();
    zip_source_t* source = zip_source_file(archive, path.c_str(), 0, -1);
    zip_int64_t index = source == nullptr ? -1
                                          : zip_file_add(archive, name.c_str(), source,
                                                         ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      std::fprintf(stderr, "pack_archive: cannot add %s: %s\n", path.c_str(),
                   zip_strerror(archive));
      if (source != nullptr) {
        zip_source_free(source);
      }
      zip_discard(archive);
      return 1;
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    // Pictures and fonts are compressed already; deflating them again costs time for nothing.
    bool store = hasSuffix(name, ".png") || hasSuffix(name, ".ttf");
    if ((store && zip_set_file_compression(archive, entry, ZIP_CM_STORE, 0) != 0) ||
        zip_file_set_encryption(archive, entry, ZIP_EM_AES_256, password.c_str()) != 0) {
      std::fprintf(stderr, "pack_archive: cannot lock %s: %s\n", name.c_str(),
                   zip_strerror(archive));
      zip_discard(archive);
      return 1;
    }
  }
  if (zip_close(archive) != 0) {
    std::fprintf(stderr, "pack_archive: cannot write %s: %s\n", partial.c_str(),
                 zip_strerror(archive));
    zip_discard(archive);
    fs::remove(partial, ec);
    return 1;
  }
  fs::rename(partial, archive_path, ec);
  if (ec) {
    std::fprintf(stderr, "pack_archive: cannot write %s: %s\n", archive_path.c_str(),
                 ec.message().c_str());
    fs::remove(partial, ec);
    return 1;
  }
  return 0;
}
