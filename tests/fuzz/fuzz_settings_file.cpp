// A settings file of any content where the store expects its own: opening it, reading the
// wallet's keys, then writing and reading back through a reopen.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/engine/base/Log.h"
#include "platform/engine/services/SettingsStore.h"
#include "tests/support/TestPaths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    engine::setLogQuiet(true);
    return testing_support::makeTempDir("fuzz-settings");
  }();
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    fs::remove_all(entry.path(), ec);
  const std::string path = dir + "/settings.sqlite";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  engine::SettingsStore& store = engine::SettingsStore::shared();
  store.openAt(path);
  for (const char* key : {"TotaleCoins", "TotaleWinGame", "userId", "isGameInstallOnce"}) {
    store.getIntegerForKey(key);
    store.getStringForKey(key);
    store.getBoolForKey(key);
  }
  store.setIntegerForKey("TotaleCoins", 1234);
  store.setStringForKey("userId", "fuzz");
  store.flush();
  store.close();
  // Whatever the file held, what was written and flushed is what is read back.
  if (store.getIntegerForKey("TotaleCoins") != 1234 || store.getStringForKey("userId") != "fuzz")
    __builtin_trap();
  store.close();
  return 0;
}
