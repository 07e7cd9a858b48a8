/*
 * Redirects the game's server addresses from the environment and words a hint for when the
 * connectivity check was aimed at this computer. The hint takes the host out of the check's
 * address, tests whether it is local, then trims the address to its server part. No state is kept
 * here between calls.
 */
#include "apps/desktop/ServerAddresses.h"

#include <cstdlib>

#include "game/bridges/GameServerApi.h"
#include "game/bridges/HttpRequests.h"

namespace desktop_app {

void applyServerAddressesFromEnvironment() {
  // A variable set to an empty text counts as unset.
  if (const char* url = std::getenv("LUDO_GAME_SERVER_URL"); url && *url)
    GameServer::setUrl(url);
  if (const char* url = std::getenv("LUDO_PROBE_URL"); url && *url)
    setProbeUrl(url);
}

namespace {

// The host part of an http(s) address: "127.0.0.1" from "http://127.0.0.1:5001/health".
std::string hostOf(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos)
    return {};
  const size_t start = scheme + 3;
  if (start < url.size() && url[start] == '[') {
    const size_t close = url.find(']', start);
    return close == std::string::npos ? std::string() : url.substr(start + 1, close - start - 1);
  }
  const size_t end = url.find_first_of(":/?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool isThisMachine(const std::string& host) {
  if (host == "localhost" || host == "::1")
    return true;
  // 127.0.0.0/8, written as an address (not a name that begins with 127.)
  return host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

std::string unreachableServerNote(const std::string& title, const std::string& probeUrl) {
  if (title != "No Internet Connection" || !isThisMachine(hostOf(probeUrl)))
    return {};
  std::string server = probeUrl;
  if (const size_t path = server.find('/', server.find("://") + 3); path != std::string::npos)
    server.erase(path);
  return "The game server at " + server +
         " cannot be reached. Online play needs it running: start it with ./ludo server.";
}

}  // namespace desktop_app
