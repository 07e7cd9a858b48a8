// Finds resource files through an ordered list of folders and owns the writable folder.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

// Used from the engine thread; the search paths are plain data with no lock.
class FileUtils {
 public:
  static FileUtils& shared();

  // Earlier folders win. Each entry names a folder; a missing trailing "/" is added and empty
  // entries are dropped.
  void setSearchPaths(const std::vector<std::string>& paths);
  const std::vector<std::string>& getSearchPaths() const;
  void addSearchPath(const std::string& path, bool front = false);

  // The first search folder holding `name` as a regular file; "" when none does. An absolute
  // name is returned as it is when the file exists. Found paths are remembered until the search
  // paths change or purgeCachedEntries() runs, so a picture shown every frame costs no file
  // system lookup; names not found are looked up again each time, since files may still arrive
  // (an unpacked archive).
  std::string fullPathForFilename(const std::string& name) const;
  // The same lookup without a copy: the remembered path, or an empty text when none is found.
  // The reference stays valid until the search paths change or the entries are purged.
  const std::string& findFullPath(const std::string& name) const;
  // Forgets the remembered paths, e.g. after files were added to an earlier search folder.
  void purgeCachedEntries();
  // Changes whenever found paths may resolve differently (search paths changed, entries purged),
  // so that caches keyed by a name as given know when to forget.
  unsigned lookupGeneration() const { return generation_; }
  bool isFileExist(const std::string& nameOrPath) const;

  // The application's own folder name under the user's data folder, given by the application
  // before it asks for the writable folder ("app" until then).
  void setAppFolderName(const std::string& name);
  // Ends with "/". Unless set, it is $XDG_DATA_HOME/<app folder>/ or
  // ~/.local/share/<app folder>/, created on first request.
  std::string getWritablePath() const;
  // Creates the folder. An empty text goes back to the default folder.
  void setWritablePath(const std::string& dir);

  // The whole file, looked up like fullPathForFilename; nullopt when missing or unreadable.
  std::optional<std::string> getDataFromFile(const std::string& nameOrPath) const;
  // Replaces the file in one step (a temporary file renamed over it), so a crash mid-write never
  // leaves half a file. A relative path is taken inside the writable folder.
  bool writeStringToFile(const std::string& data, const std::string& path) const;

 private:
  std::string lookUp(const std::string& name) const;

  std::vector<std::string> searchPaths_;
  std::string writablePath_;
  std::string appFolder_ = "app";
  mutable std::unordered_map<std::string, std::string> foundPaths_;
  unsigned generation_ = 0;
};

}  // namespace engine
