// The servers a desktop game talks to. Each address is a build setting that the environment may
// override, so that one build can play against servers elsewhere (or on other ports):
//   LUDO_GAME_SERVER_URL   the game server (accounts, coins, room codes)
//   LUDO_PROBE_URL         the connectivity check
//   LUDO_MATCH_SERVER_URL  the match server (read by the match connection itself)
#pragma once

#include <string>

namespace desktop_app {

// Points the game at the environment's addresses; unset variables keep the build's.
void applyServerAddressesFromEnvironment();

// The desktop's own line under the game's "No Internet Connection" box when the connectivity
// check asks a game server on this machine: then it is that server that did not answer, not
// the internet. Empty for every other box, and where the check asks a site elsewhere.
std::string unreachableServerNote(const std::string& title, const std::string& probeUrl);

}  // namespace desktop_app
