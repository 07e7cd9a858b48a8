/*
 * Pairs each changeable address with a built-in value from a build macro and an override that wins
 * while it is not empty. The store address and the archive password come straight from their
 * macros.
 */
#include "game/app/GameConfig.h"

namespace GameConfig {

namespace {

struct Setting {
  const char* builtIn;
  std::string override;

  std::string value() const { return override.empty() ? std::string(builtIn) : override; }
};

// A static inside the function is built at the first call, so getters and setters work even during
// another unit's static initialisation.
Setting& gameServer() {
  static Setting setting{LUDO_GAME_SERVER_URL, {}};
  return setting;
}

Setting& probe() {
  static Setting setting{LUDO_PROBE_URL, {}};
  return setting;
}

Setting& pictures() {
  static Setting setting{LUDO_PICTURE_HOST_URL, {}};
  return setting;
}

}  // namespace

std::string gameServerUrl() {
  return gameServer().value();
}

void setGameServerUrl(const std::string& url) {
  gameServer().override = url;
}

std::string probeUrl() {
  return probe().value();
}

void setProbeUrl(const std::string& url) {
  probe().override = url;
}

std::string storeUrl() {
  return LUDO_STORE_URL;
}

std::string pictureHost() {
  return pictures().value();
}

void setPictureHost(const std::string& host) {
  pictures().override = host;
}

const char* archivePassword() {
  return LUDO_ARCHIVE_PASSWORD;
}

}  // namespace GameConfig
