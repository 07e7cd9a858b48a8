// The match server: seats players at tables and in private rooms over WebSocket, plays every
// match through the shared rules with dice it draws itself, times the turns, and writes each
// match's prizes, wins, losses and record to the store when it ends. server/PROTOCOL.md describes
// what goes over the wire.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/match/Clock.h"
#include "server/store/Store.h"

namespace ludo::match {

using Millis = std::chrono::milliseconds;

// Receives a table's state after every event of its match: the table's id, a version counting
// its events (a later state has a higher one) and the state's text, which MatchServer::adopt
// takes on this or another process. Called on the table's strand, before the event's frames
// leave, so it must not wait: it hands the text on (it is the handler's to keep).
using TableStateHandler =
    std::function<void(const std::string& tableId, std::uint64_t version, std::string state)>;

// What a server did with a table's state it was asked to go on with.
enum class Adoption {
  Adopted,   // the table runs here now: its players resume here with their tokens
  Refunded,  // the table had not started: every fee held for it went back
  Finished,  // the match was over and told: nothing to go on with
  Refused,   // not a state, the table runs here already, or the store failed (try again)
};

struct MatchConfig {
  std::string address = "127.0.0.1";
  unsigned short port = 5002;  // 0 picks a free port
  int threads = 1;

  // The start countdown of a public table; when it ends before the table is full, computer
  // players take the empty seats (fillWithComputers) or the seated players are refunded.
  Millis countdown{10000};
  bool fillWithComputers = true;
  // How long a private room waits for its friends.
  Millis roomWait{120000};
  // From the start message to the first turn: the device waits a second before its game screen
  // listens.
  Millis startDelay{2000};
  // The whole turn, roll and move. The device gives up after 16 s; the margin covers the
  // round trip and a slow frame.
  Millis turnLimit{20000};
  int missesToDrop = 3;
  // A roll that moves nothing: time for the device to show it before the turn passes.
  Millis noMoveDelay{1000};
  // Per square moved, before a capture is reported and the next turn starts: the device walks
  // the token 0.31 s per square.
  Millis stepDelay{310};
  // The computer's thinking time before it rolls and before it moves.
  Millis botRollDelay{1000};
  Millis botMoveDelay{500};
  // A connection that drops (without a closing handshake) keeps its seat this long.
  Millis resumeWindow{30000};
  // Keep-alive: a ping after half of this idle time; no answer by its end closes the connection.
  Millis idleTimeout{20000};

  // Open connections per client address and in all; a connection beyond either is answered 429
  // or 503 and closed before any of its bytes is read. 0 for no limit.
  int maxConnectionsPerAddress = 32;
  int maxConnections = 20000;

  std::size_t maxFrameBytes = 4096;
  // Outgoing bytes queued for one connection; a reader this far behind is cut off (and may resume).
  std::size_t maxQueuedBytes = 256 * 1024;
  // Incoming frames per second per connection, with a burst allowance; beyond it frames are
  // refused.
  double floodRate = 20;
  double floodBurst = 40;

  // Threads that run the store's calls (seats, settlements, refunds, account look-ups), so that
  // a slow store delays only the tables that wait for it.
  int storeThreads = 4;
  // The name under which this server holds fees in the store; on start it gives back every fee
  // held under it (a server that stopped without settling). Servers sharing one store need
  // names of their own.
  std::string holder = "match";
  // On a stop: how long matches under way may play on before what they hold is refunded.
  Millis grace{30000};

  // Cluster mode: several match-server processes share their matchmaking, rooms and tables
  // through Redis (server/cluster/README.md). With clusterRedis empty the server runs on its own,
  // with no Redis, as one process.
  std::string clusterRedis;  // redis://[:PASSWORD@]HOST[:PORT][/DB]
  // This process's name, as the balancer in front routes `?node=NAME` to it (also the holder of
  // its tables' leases), and where it is reached that way (ws://FRONT/?node=NAME).
  std::string node;
  std::string advertise;
  // Every key of the cluster's state starts with it, so that clusters (or tests) share a Redis.
  std::string clusterPrefix = "ludo:";
  // A table's lease lives this long unrenewed; it is renewed every clusterRenew.
  Millis clusterLease{5000};
  Millis clusterRenew{1000};
  // Fees held for a table that no live process has run for this long (0: the resume window
  // plus two lease lifetimes) are given back by the sweep, which one live process runs at a time.
  Millis orphanAfter{0};

  // For tests and replays only: every match draws from this seed (hex) instead of a fresh one.
  std::string fixedSeed;
  // The clock of the countdowns, turn limits, step delays, resume windows, store retries and
  // the flood limit's refill; none: the steady clock. The keep-alive and the handshake's
  // deadline go by the steady clock whatever this is.
  std::shared_ptr<Clock> clock;

  // Gets every table's state after each event; none: no state is built.
  TableStateHandler onTableState;

  // Plays matches this many times faster than real time, for devices whose own clock runs that
  // much faster too (the bots' --speed). The server divides the countdown, startDelay,
  // noMoveDelay, stepDelay and the computers' delays by it; the turn limit becomes the device's
  // turn (kDeviceTurn by its clock, so kDeviceTurn / timeScale of ours) plus the same margin of
  // real time as at 1, and the countdown's "time" counts the device's seconds. The resume window
  // and the keep-alive stay as they are: a host reconnects and answers pings by the wall's clock.
  double timeScale = 1;
};

// The device's own turn timer, by the device's clock.
inline constexpr Millis kDeviceTurn{16000};

// The timings of `config` with its timeScale applied (the server does this when it is made).
MatchConfig scaledTimings(MatchConfig config);

class MatchServer {
 public:
  MatchServer(server::Store& store, MatchConfig config);
  ~MatchServer();
  MatchServer(const MatchServer&) = delete;
  MatchServer& operator=(const MatchServer&) = delete;

  // Binds the listening socket and starts the server's threads. Throws std::runtime_error when
  // the address cannot be bound.
  void start();
  // A clean stop: takes no more seats, refunds the tables still counting down, lets the matches
  // under way play on for the grace period, then closes every connection, gives back what is
  // still held and joins the threads.
  void drain();
  // Closes every connection, joins the threads and gives back every fee still held.
  void stop();
  unsigned short port() const;

  // Goes on with a table another process ran, from the last state it handed out (waits for the
  // store): the held fees of the table move to this server's holder name, every person's seat
  // waits for its resume for a whole resume window, and the match goes on with the same dice.
  // A table that had not started is not rebuilt: its fees go back (Refunded).
  Adoption adopt(const std::string& state);
  // Stops a table at once (another process runs it now): it sends and writes nothing more and
  // closes its connections. False when no such table runs here.
  bool fence(const std::string& tableId);

  // Figures for operators and tests.
  struct Stats {
    std::uint64_t connections = 0;    // open now
    std::uint64_t tablesWaiting = 0;  // not yet started
    std::uint64_t matchesRunning = 0;
    std::uint64_t matchesFinished = 0;
    std::uint64_t refused = 0;             // refused frames and requests
    std::uint64_t refusedConnections = 0;  // turned away at accept
  };
  Stats stats() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ludo::match
