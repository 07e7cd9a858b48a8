// The server program's command line and environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/game/GameServer.h"
#include "server/match/MatchServer.h"

namespace ludo::server {

struct Options {
  std::string store;  // an SQLite path or a PostgreSQL URL
  GameServerOptions game;
  ludo::match::MatchConfig match;
  bool runGame = true;
  bool runMatch = true;
};

// The usage text of --help.
std::string usage();

// Reads the arguments (without the program name) over the environment's defaults. Throws
// std::invalid_argument with a readable message for a bad option; none when --help was asked.
std::optional<Options> parseOptions(const std::vector<std::string>& args);

// The default SQLite file: $XDG_DATA_HOME/ludo-server/ludo.sqlite, or under
// ~/.local/share when XDG_DATA_HOME is not set.
std::string defaultStorePath();

}  // namespace ludo::server
