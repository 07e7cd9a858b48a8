/*
 * Turns the command line and a few environment variables into the Options both servers start from.
 * parseOptions loads the environment values first, lets the arguments overwrite them from left to
 * right, then checks what depends on several options and fills in the default store. Bad input
 * throws std::invalid_argument with a message that names the option, while a request for help
 * returns nothing instead of options. Numbers go through number and decimal, which hold the range
 * checks.
 */
#include "server/app/Options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace ludo::server {

namespace {

// An unset variable and an empty one both give the empty text, so callers treat them alike.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Reads a whole number within low to high, both included, and throws for anything else. The entire
// text has to be used up: "12x" stops after 2 of its 3 characters and is refused. A value too
// large for int makes stoi throw, and ends in the same message as text that is no number.
int number(const std::string& option, const std::string& text, int low, int high) {
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // After an exception used is 0, which differs from the size of a text that is not empty. The
  // empty text has size 0 as well, so it needs its own test.
  if (used != text.size() || text.empty() || value < low || value > high)
    throw std::invalid_argument(option + " wants a number from " + std::to_string(low) + " to " +
                                std::to_string(high) + ", not \"" + text + "\"");
  return value;
}

// The counterpart of number for fractions, with the same rule that the whole text must be used up.
double decimal(const std::string& option, const std::string& text, double low, double high) {
  size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // Written as a negated "inside the range" because stod accepts "nan", for which every comparison
  // is false; testing value < low || value > high would let it through.
  if (used != text.size() || text.empty() || !(value >= low && value <= high)) {
    char range[64];
    // %g keeps the limits short: 0.1 and 100 read "0.1 to 100", where std::to_string would write
    // 0.100000.
    std::snprintf(range, sizeof range, "%g to %g", low, high);
    throw std::invalid_argument(option + " wants a number from " + range + ", not \"" + text +
                                "\"");
  }
  return value;
}

}  // namespace

// The store path is worked out when the text is built, so the help shows the one that applies in
// the current environment. The other defaults and the option names are plain text here and have to
// be kept in step with parseOptions and Options by hand.
std::string usage() {
  return "usage: ludo_server [options]\n"
         "\n"
         "Runs the Ludo game server: accounts, coins, wins and losses, bonus and room codes,\n"
         "as JSON over HTTP (POST /), with GET /health for monitoring; and the match server:\n"
         "tables, private rooms and online matches over WebSocket (server/PROTOCOL.md).\n"
         "\n"
         "  --game-port N          game server port (default 5001; 0 picks a free one)\n"
         "  --match-port N         match server port (default 5002; 0 picks a free one)\n"
         "  --bind ADDRESS         address to listen on (default 127.0.0.1)\n"
         "  --store LOCATION       SQLite file, or a postgresql:// URL (default:\n"
         "                         $LUDO_STORE, else " +
         defaultStorePath() +
         ")\n"
         "  --social-provider URL  social sign-in provider checked with GET URL/me?access_token=\n"
         "                         (default $LUDO_SOCIAL_PROVIDER_URL; none: social sign-in off)\n"
         "  --rate-limit N         requests per second per client address (default 100; 0: off)\n"
         "  --burst N              requests a client address may send at once (default 200)\n"
         "  --max-connections N    open connections per client address (default 32; 0: off)\n"
         "  --max-open-connections N\n"
         "                         open connections in all (default 10000; 0: off; lowered\n"
         "                         to fit the descriptor limit)\n"
         "  --new-guests-per-hour N\n"
         "                         new guest accounts per client address an hour (default 5;\n"
         "                         0: off)\n"
         "  --threads N            operations (store calls) run at the same time (default 64)\n"
         "  --queue N              requests that may wait for an operation thread; more are\n"
         "                         answered 503 at once (default 1024)\n"
         "  --io-threads N         threads that read and write the connections (default 4)\n"
         "  --log-requests         log one line per request (never bodies or account ids)\n"
         "  --match-threads N      match server threads (default 1)\n"
         "  --match-max-connections N\n"
         "                         match server connections per client address (default 32;\n"
         "                         0: off)\n"
         "  --match-max-open-connections N\n"
         "                         match server connections in all (default 20000; 0: off;\n"
         "                         lowered to fit the descriptor limit)\n"
         "  --no-computers         a public table that does not fill in time is refunded instead\n"
         "                         of being filled with computer players\n"
         "  --countdown SECONDS    a public table's start countdown (default 10): a table not\n"
         "                         full by its end gets computer players, or is refunded\n"
         "  --time-scale X         play matches X times faster than real time, for clients\n"
         "                         whose clock runs X times faster (tests, ludo_bot --speed X):\n"
         "                         the countdown and the pauses for rolls, moves and computers\n"
         "                         are divided by X, the turn limit is 16 s / X plus its margin;\n"
         "                         the 30 s resume window stays (default 1)\n"
         "  --grace SECONDS        on SIGTERM, how long matches under way may play on before\n"
         "                         their fees are refunded (default 30)\n"
         "  --match-name NAME      the name this match server holds fees under (default match);\n"
         "                         on start it refunds what is still held under it, so match\n"
         "                         servers sharing one database need names of their own\n"
         "  --cluster-redis FILE-OR-URL\n"
         "                         run the match server in a cluster of match servers that\n"
         "                         share their tables through Redis: a redis:// URL, or a file\n"
         "                         whose first line is one (so its password stays off the\n"
         "                         command line); needs --node (server/cluster/README.md)\n"
         "  --node NAME            this match server's name in the cluster, as the balancer\n"
         "                         routes ?node=NAME to it\n"
         "  --advertise URL        where a player reaches this process (ws://FRONT/?node=NAME)\n"
         "  --only game|match      run one of the two servers\n"
         "  --help                 show this text\n"
         "\n"
         "SIGTERM or SIGINT stops the server after the requests under way are answered and\n"
         "the matches under way are over (or refunded after the grace period).\n";
}

// XDG_DATA_HOME wins, then .local/share under HOME, then the working directory. With only
// HOME=/home/game set the result is /home/game/.local/share/ludo-server/ludo.sqlite; with neither
// set it is ./ludo-server/ludo.sqlite. The path is only composed here; no directory is created.
std::string defaultStorePath() {
  std::string base = environment("XDG_DATA_HOME");
  if (base.empty())
    base = environment("HOME").empty() ? "." : environment("HOME") + "/.local/share";
  return base + "/ludo-server/ludo.sqlite";
}

// Stops at the first bad argument by throwing. An option given twice keeps its last value.
std::optional<Options> parseOptions(const std::vector<std::string>& args) {
  Options options;
  // Read before the arguments so that --store and --social-provider override the environment.
  options.store = environment("LUDO_STORE");
  options.game.socialProviderUrl = environment("LUDO_SOCIAL_PROVIDER_URL");
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    // Takes the next argument as the value and moves i past it, so it must run once at most for
    // each option. The value is not examined here: in "--store --help" the store becomes "--help".
    // The reference option still names the original argument after i has moved, which keeps error
    // messages right.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size())
        throw std::invalid_argument(option + " wants a value");
      return args[++i];
    };
    // Returns at once, so later arguments are not looked at, but a bad argument before it has
    // already thrown.
    if (option == "--help" || option == "-h")
      return std::nullopt;
    // Each branch carries the range its option accepts. --bind sets the address of both servers,
    // and the options in seconds are stored as milliseconds: "--countdown 10" becomes 10000.
    if (option == "--game-port")
      options.game.port = number(option, value(), 0, 65535);
    else if (option == "--bind")
      options.game.bind = options.match.address = value();
    else if (option == "--match-port")
      options.match.port = static_cast<unsigned short>(number(option, value(), 0, 65535));
    else if (option == "--match-threads")
      options.match.threads = number(option, value(), 1, 256);
    else if (option == "--countdown")
      options.match.countdown = ludo::match::Millis(1000LL * number(option, value(), 1, 3600));
    else if (option == "--time-scale")
      options.match.timeScale = decimal(option, value(), 0.1, 100);
    else if (option == "--grace")
      options.match.grace = ludo::match::Millis(1000LL * number(option, value(), 0, 3600));
    else if (option == "--match-name") {
      options.match.holder = value();
      // size() counts bytes, so a name with characters outside ASCII reaches the limit of 64
      // sooner.
      if (options.match.holder.empty() || options.match.holder.size() > 64)
        throw std::invalid_argument("--match-name wants a name of 1 to 64 characters");
    } else if (option == "--no-computers")
      options.match.fillWithComputers = false;
    else if (option == "--only") {
      const std::string which = value();
      if (which != "game" && which != "match")
        throw std::invalid_argument("--only wants game or match, not \"" + which + "\"");
      // Both flags are set from the one choice, so a later --only fully replaces an earlier one.
      // Other words were refused above, which means one of the two is true after this.
      options.runGame = which == "game";
      options.runMatch = which == "match";
    } else if (option == "--store")
      options.store = value();
    else if (option == "--social-provider")
      options.game.socialProviderUrl = value();
    else if (option == "--rate-limit")
      options.game.requestsPerSecond = number(option, value(), 0, 1000000);
    else if (option == "--burst")
      options.game.requestBurst = number(option, value(), 1, 1000000);
    else if (option == "--max-connections")
      options.game.maxConnectionsPerAddress = number(option, value(), 0, 100000);
    else if (option == "--max-open-connections")
      options.game.maxConnections = number(option, value(), 0, 10000000);
    else if (option == "--new-guests-per-hour")
      options.game.newGuestsPerHour = number(option, value(), 0, 1000000);
    else if (option == "--threads")
      options.game.threads = number(option, value(), 1, 4096);
    else if (option == "--queue")
      options.game.queuedRequests = number(option, value(), 0, 1000000);
    else if (option == "--io-threads")
      options.game.ioThreads = number(option, value(), 1, 256);
    else if (option == "--match-max-connections")
      options.match.maxConnectionsPerAddress = number(option, value(), 0, 100000);
    else if (option == "--match-max-open-connections")
      options.match.maxConnections = number(option, value(), 0, 10000000);
    else if (option == "--cluster-redis") {
      // The argument is kept apart from where because a failed read may leave where empty, and the
      // error has to name the file that was given.
      const std::string given = value();
      std::string where = given;
      // rfind with position 0 can only match at the very start, so this is a prefix test. Anything
      // without the prefix is taken as a file name.
      if (where.rfind("redis://", 0) != 0) {
        std::ifstream file(given);
        // An empty file fails as well, since getline then reads nothing.
        if (!file || !std::getline(file, where))
          throw std::invalid_argument("--cluster-redis: cannot read " + given);
        // getline drops only the '\n'; a file with Windows line ends would leave a '\r' at the end
        // of the URL.
        while (!where.empty() && (where.back() == '\r' || where.back() == ' '))
          where.pop_back();
      }
      options.match.clusterRedis = where;
    } else if (option == "--node") {
      options.match.node = value();
      // These characters can stand in the ?node=NAME part of a URL without escaping.
      const bool plain =
          std::all_of(options.match.node.begin(), options.match.node.end(), [](char c) {
            // isalnum is undefined for negative values, which a plain char can hold for bytes
            // above 127.
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
          });
      // all_of is true for an empty name, so emptiness is tested separately.
      if (!plain || options.match.node.empty() || options.match.node.size() > 64)
        throw std::invalid_argument("--node wants 1 to 64 of A-Z a-z 0-9 _ -");
    } else if (option == "--advertise")
      options.match.advertise = value();
    else if (option == "--log-requests")
      options.game.logRequests = true;
    else
      throw std::invalid_argument("unknown option " + option + " (see --help)");
  }
  // Checked after the loop because the two options may come in either order. --node without
  // --cluster-redis is accepted.
  if (!options.match.clusterRedis.empty() && options.match.node.empty())
    throw std::invalid_argument("--cluster-redis wants --node NAME too");
  // Reached with an empty store when neither LUDO_STORE nor --store gave one, and also when either
  // was given as an empty text.
  if (options.store.empty())
    options.store = defaultStorePath();
  return options;
}

}  // namespace ludo::server
