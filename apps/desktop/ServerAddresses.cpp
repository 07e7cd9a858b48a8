#include "apps/desktop/ServerAddresses.h"

#include <cstdlib>

#include "game/bridges/GameServerApi.h"
#include "game/bridges/HttpRequests.h"

namespace desktop_app {

void applyServerAddressesFromEnvironment() {
  if (const char* url = std::getenv("LUDO_GAME_SERVER_URL"); url && *url)
    GameServer::setUrl(url);
  if (const char* url = std::getenv("LUDO_PROBE_URL"); url && *url)
    setProbeUrl(url);
}

}  // namespace desktop_app
