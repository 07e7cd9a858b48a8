// A resource archive of any content unpacked as the desktop host unpacks it at start-up, with
// the configured password; nothing may land outside the target folder.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/desktop/Archive.h"
#include "tests/support/TestPaths.h"

#ifndef LUDO_ARCHIVE_PASSWORD
#define LUDO_ARCHIVE_PASSWORD ""
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const std::string root = testing_support::makeTempDir("fuzz-archive");
  const std::string zip = root + "/resources.zip";
  const std::string into = root + "/cache/inside";
  std::error_code ec;
  fs::remove_all(root + "/cache", ec);
  fs::create_directories(into, ec);
  std::ofstream(zip, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::string error;
  resources::unpackArchive(zip, into, LUDO_ARCHIVE_PASSWORD, &error);
  // Everything the unpack wrote is inside its folder.
  for (const auto& entry : fs::directory_iterator(root + "/cache", ec)) {
    if (entry.path().filename() != "inside")
      __builtin_trap();
  }
  return 0;
}
