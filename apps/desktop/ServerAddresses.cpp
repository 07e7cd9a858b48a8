#include "apps/desktop/ServerAddresses.h"

#include <cstdlib>

#include "game/menus/GameServerApi.h"
#include "game/menus/HttpRequests.h"

namespace desktop_app {

void applyServerAddressesFromEnvironment() {
  if (const char* url = std::getenv("LUDO_GAME_SERVER_URL"); url && *url)
    GameServer::setUrl(url);
  if (const char* url = std::getenv("LUDO_PROBE_URL"); url && *url)
    setProbeUrl(url);
}

}  // namespace desktop_app
