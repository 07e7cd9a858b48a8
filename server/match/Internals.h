// The match server's moving parts: a connection (Session), a table with its match (Table), and
// the server that accepts connections and seats players (MatchServer::Impl). Each session and
// each table runs on a strand of its own; the lobby's table lists sit behind one short lock.
#pragma once

// Boost 1.74 uses std::exchange without including <utility> itself.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/protocol/Names.h"
#include "core/rules/Rules.h"
#include "server/match/MatchServer.h"

namespace ludo::match {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Strand = net::strand<net::io_context::executor_type>;
using Message = std::shared_ptr<const std::string>;

class Table;

// A seat request as the client sent it.
struct SeatRequest {
  enum class Kind { Public, CreateRoom, JoinRoom } kind = Kind::Public;
  std::string userId;
  std::string userName;
  std::string roomCode;
  int tableLimit = 0;
  int entryFee = 0;
};

// A call of a seated player, handed to its table.
struct PlayCall {
  enum class Kind { Roll, Move, Leave, FullUpdate } kind = Kind::Roll;
  int value = 0;
  std::string token;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, MatchServer::Impl& server);
  ~Session();
  void run();
  // Thread-safe: queues a frame for this connection.
  void send(Message message);
  // Thread-safe: the table this connection now plays at (or none).
  void bind(std::shared_ptr<Table> table, int seat, std::string alias);
  // Thread-safe: drops the connection without a closing handshake.
  void cut();
  // With the server's threads stopped: lets go of the table.
  void detachNow() { table_.reset(); }
  const std::string& token() const { return token_; }
  // A short name for log lines: the alias of its seat once seated, else a connection number.
  std::string label() const;

 private:
  void onAccept(beast::error_code ec);
  void readNext();
  void onRead(beast::error_code ec, std::size_t bytes);
  void handle(const std::string& frame);
  void refuse(const std::string& reason);
  void queue(Message message);
  void writeNext();
  void onWrite(beast::error_code ec, std::size_t bytes);
  void closed(bool clean);
  bool withinFloodLimit();

  websocket::stream<beast::tcp_stream> ws_;
  MatchServer::Impl& server_;
  beast::flat_buffer buffer_;
  std::deque<Message> outbox_;
  std::size_t queuedBytes_ = 0;
  bool writing_ = false;
  bool open_ = false;
  bool closed_ = false;
  bool seatAsked_ = false;
  const std::string token_;
  const std::uint64_t number_;
  std::shared_ptr<Table> table_;
  int seat_ = -1;
  std::string alias_;
  double floodTokens_;
  std::chrono::steady_clock::time_point floodAt_;
};

// One seated player, person or computer.
struct Player {
  std::string accountId;  // empty for a computer player
  std::string alias;      // how every other device sees this player's id
  std::string name;
  std::string fbId;
  int image = 0;
  bool bot = false;
  std::int64_t fee = 0;  // coins taken for the seat
  std::shared_ptr<Session> conn;
  std::string token;  // resume token of the current connection
  bool detached = false;
  bool out = false;  // left, dropped, or finished and paid
  int misses = 0;
  std::int64_t prize = 0;
  bool lost = false;
  bool settled = false;  // prize and win already in the store, written when the seat finished
  std::deque<Message> pending;  // frames kept for a dropped connection
  std::unique_ptr<net::steady_timer> resumeTimer;
};

class Table : public std::enable_shared_from_this<Table> {
 public:
  Table(MatchServer::Impl& server, int limit, int fee, std::string roomCode);
  ~Table();

  int limit() const { return limit_; }
  int fee() const { return fee_; }
  const std::string& roomCode() const { return roomCode_; }

  // All run on the table's strand (post them there).
  void seat(std::shared_ptr<Session> conn, SeatRequest request, server::Account account);
  void call(std::shared_ptr<Session> conn, int seat, PlayCall call);
  void connectionClosed(std::shared_ptr<Session> conn, int seat, bool clean);
  void resume(std::shared_ptr<Session> conn, const std::string& token);

  Strand& strand() { return strand_; }
  // With the server's threads stopped: lets go of every connection.
  void shutdownNow();

  // Guarded by the server's lobby lock.
  int reserved = 0;
  bool accepting = true;

 private:
  enum class Phase { Waiting, Starting, Roll, Move, Between, Over };

  std::string idFor(int viewer, int subject) const;
  void sendTo(int seat, Message message);
  void broadcast(const std::function<std::string(int viewer)>& build);
  std::string details(int viewer) const;
  std::string state(int viewer) const;
  void logRefused(int seat, const std::string& reason);

  void announceSeat(int idx, int elapsed);
  void countdownEnded();
  void fillWithComputers();
  void freeSeatBeforeStart(int seat);
  void start();
  void beginTurn();
  void roll(int seat);
  void move(int seat, int token);
  void turnTimedOut();
  void afterMove(const rules::MoveOutcome& outcome);
  void nextTurnAfter(Millis delay);
  void leave(int seat, bool dropped);
  void paySeat(int seat);
  void settleSeat(int seat, int place);
  void finish();
  int seatOf(const std::shared_ptr<Session>& conn) const;
  int current() const { return playerAt(game_->turn()); }
  void refuse(const std::shared_ptr<Session>& conn, int seat, const std::string& reason);
  void later(Millis delay, std::function<void()> then);
  int boardSeat(int seat) const { return seatsOnBoard_[seat]; }
  int playerAt(int board) const;
  void closeTable();

  MatchServer::Impl& server_;
  Strand strand_;
  const int limit_;
  const int fee_;
  const std::string roomCode_;
  std::vector<Player> players_;
  std::vector<int> seatsOnBoard_;
  Phase phase_ = Phase::Waiting;
  std::chrono::steady_clock::time_point firstSeatAt_;
  net::steady_timer countdown_;
  net::steady_timer turnTimer_;
  net::steady_timer stepTimer_;
  std::unique_ptr<rules::Game> game_;
  std::uint64_t turnSerial_ = 0;
  std::uint64_t stepSerial_ = 0;
  std::mt19937 botRandom_;
  int dice_ = 0;
  std::uint64_t rollCount_ = 0;
  std::int64_t pot_ = 0;
  std::int64_t potLeft_ = 0;
  int places_ = 0;
  std::string matchId_;
  std::string seed_;
  std::string seedHash_;
  std::string record_;  // the rolls and moves so far, as JSON array elements
  std::string moves_;
  std::vector<int> winners_;  // player indices in finishing order
};

struct MatchServer::Impl {
  Impl(server::Store& store, MatchConfig config);

  void accept();
  // On the asking session's strand: checks the request, takes the fee and picks a table.
  void seat(std::shared_ptr<Session> conn, SeatRequest request);
  void resume(std::shared_ptr<Session> conn, const std::string& token);
  // From a table: a seat before the start was given back.
  void released(const std::shared_ptr<Table>& table, const std::string& accountId);
  // From a table: it starts or closes and takes no more seats.
  void stopAccepting(const std::shared_ptr<Table>& table);
  void accountDone(const std::string& accountId);
  void registerToken(const std::string& token, std::shared_ptr<Table> table);
  void forgetToken(const std::string& token);
  void refund(const std::string& accountId, std::int64_t fee);
  void log(const std::string& line);

  server::Store& store;
  MatchConfig config;
  std::atomic<std::uint64_t> nextSession{1};
  std::atomic<std::uint64_t> connections{0};
  std::atomic<std::uint64_t> matchesRunning{0};
  std::atomic<std::uint64_t> matchesFinished{0};
  std::atomic<std::uint64_t> refused{0};

  std::mutex lobby;
  std::map<std::pair<int, int>, std::shared_ptr<Table>> openTables;  // by size and fee
  std::map<std::string, std::shared_ptr<Table>> rooms;               // by code
  std::set<std::string> seatedAccounts;
  std::map<std::string, std::weak_ptr<Table>> tokens;
  std::set<std::shared_ptr<Table>> waiting;

  // Every live table, for shutting down; a lock of its own, as a table leaves it from its
  // destructor, which may run while the lobby lock is held.
  std::mutex tablesLock;
  std::map<Table*, std::weak_ptr<Table>> tables;

  std::mutex sessionsLock;
  std::map<Session*, std::weak_ptr<Session>> sessions;

  // Declared last so that it goes first: the handlers it still holds release sessions and
  // tables, which use the members above.
  net::io_context io{std::max(1, config.threads)};
  tcp::acceptor acceptor{io};
  std::vector<std::thread> threads;
};

}  // namespace ludo::match
