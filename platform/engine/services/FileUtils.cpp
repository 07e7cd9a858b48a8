/*
 * Turns names into full paths, remembers them, and reads and writes whole files. A lookup goes
 * through findFullPath, which answers from foundPaths_ or lets lookUp try the folders in order;
 * existence checks and reads take the same way. A change to the folder list drops the remembered
 * paths and raises generation_. Writes skip the search: a relative path is joined to the writable
 * folder, which is created on request if it is absent.
 */
#include "platform/engine/services/FileUtils.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/engine/base/Log.h"

namespace engine {
namespace fs = std::filesystem;

namespace {

std::string asFolder(std::string path) {
  // An empty path stays empty instead of becoming "/", so setWritablePath("") leaves writablePath_
  // empty and the default applies again.
  if (!path.empty() && path.back() != '/')
    path += '/';
  return path;
}

bool isRegularFile(const std::string& path) {
  // With an error code the check does not throw: a path that cannot be examined counts as no file.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string defaultWritablePath(const std::string& app) {
  // A relative XDG_DATA_HOME is ignored and HOME is tried next.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    return asFolder(xdg) + app + "/";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return asFolder(home) + ".local/share/" + app + "/";
  }
  // No home at all (a bare service account): a per-user folder under the temp dir still works.
  return asFolder(fs::temp_directory_path().string()) + app + "-" + std::to_string(getuid()) + "/";
}

void makeFolder(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec)
    log("cannot create folder %s: %s", dir.c_str(), ec.message().c_str());
}

}  // namespace

FileUtils& FileUtils::shared() {
  static FileUtils instance;
  return instance;
}

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
  purgeCachedEntries();
  searchPaths_.clear();
  for (const std::string& p : paths) {
    if (!p.empty())
      searchPaths_.push_back(asFolder(p));
  }
}

const std::vector<std::string>& FileUtils::getSearchPaths() const {
  return searchPaths_;
}

void FileUtils::addSearchPath(const std::string& path, bool front) {
  if (path.empty())
    return;
  purgeCachedEntries();
  if (front) {
    searchPaths_.insert(searchPaths_.begin(), asFolder(path));
  } else {
    searchPaths_.push_back(asFolder(path));
  }
}

void FileUtils::purgeCachedEntries() {
  foundPaths_.clear();
  ++generation_;
}

std::string FileUtils::fullPathForFilename(const std::string& name) const {
  return findFullPath(name);
}

const std::string& FileUtils::findFullPath(const std::string& name) const {
  // Static, because callers receive a reference that has to outlive this call.
  static const std::string kNotFound;
  auto it = foundPaths_.find(name);
  if (it != foundPaths_.end())
    return it->second;
  std::string path = lookUp(name);
  if (path.empty())
    return kNotFound;
  // References to unordered_map elements survive rehashing, so later lookups do not disturb a path
  // already handed out.
  return foundPaths_.emplace(name, std::move(path)).first->second;
}

std::string FileUtils::lookUp(const std::string& name) const {
  if (name.empty())
    return "";
  if (name.front() == '/')
    return isRegularFile(name) ? name : "";
  for (const std::string& dir : searchPaths_) {
    // Each folder already ends in "/" thanks to asFolder: "res/" and "a.png" give "res/a.png".
    std::string candidate = dir + name;
    if (isRegularFile(candidate))
      return candidate;
  }
  return "";
}

bool FileUtils::isFileExist(const std::string& nameOrPath) const {
  return !fullPathForFilename(nameOrPath).empty();
}

std::string FileUtils::getWritablePath() const {
  std::string dir = writablePath_.empty() ? defaultWritablePath(appFolder_) : writablePath_;
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    makeFolder(dir);
  return dir;
}

void FileUtils::setAppFolderName(const std::string& name) {
  // One plain folder name: it never leads outside the user's data folder.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    log("not an application folder name: %s", name.c_str());
    return;
  }
  appFolder_ = name;
}

void FileUtils::setWritablePath(const std::string& dir) {
  writablePath_ = asFolder(dir);
  if (!writablePath_.empty())
    makeFolder(writablePath_);
}

std::optional<std::string> FileUtils::getDataFromFile(const std::string& nameOrPath) const {
  std::string path = fullPathForFilename(nameOrPath);
  if (path.empty())
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  // A remembered path is not checked again on lookup, so a file deleted since then is noticed
  // here.
  if (!in)
    return std::nullopt;
  std::ostringstream bytes;
  // An empty file sets the fail bit on bytes, not the bad bit on in, so the result is an empty
  // string and not nullopt.
  bytes << in.rdbuf();
  if (in.bad())
    return std::nullopt;
  return std::move(bytes).str();
}

bool FileUtils::writeStringToFile(const std::string& data, const std::string& path) const {
  if (path.empty())
    return false;
  fs::path target = path.front() == '/' ? fs::path(path) : fs::path(getWritablePath()) / path;
  std::error_code ec;
  if (target.has_parent_path())
    fs::create_directories(target.parent_path(), ec);

  // Process id plus counter keep the temporary names of concurrent writes apart. The file sits
  // beside its target, so the rename stays within one folder.
  static std::atomic<unsigned> counter{0};
  fs::path temp = target;
  temp += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  {
    // The enclosing block ends the stream's life, and so closes the file, before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out)
      return false;
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    if (!out) {
      out.close();
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace engine
