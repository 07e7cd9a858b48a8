/*
 * Gives tests the resource folder set at build time, or an empty string without one, and new
 * scratch folders.
 */
#include "tests/support/TestPaths.h"

#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <string>

namespace testing_support {

std::string resourceDir() {
#ifdef LUDO_RESOURCE_DIR
  return LUDO_RESOURCE_DIR;
#else
  return "";
#endif
}

std::string makeTempDir(const std::string& prefix) {
  static std::atomic<int> counter{0};
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() /
                 (prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  // A folder left by an earlier process with the same id would otherwise bring old files along.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

}  // namespace testing_support
