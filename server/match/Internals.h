// The match server's moving parts: a connection (Session), a table with its match (Table), and
// the server that accepts connections and seats players (MatchServer::Impl). Each session and
// each table runs on a strand of its own; the lobby's table lists sit behind one short lock.
#pragma once

// Boost 1.74 uses std::exchange without including <utility> itself.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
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
#include <unordered_map>
#include <vector>

#include "core/protocol/Names.h"
#include "core/rules/Rules.h"
#include "server/match/MatchServer.h"

namespace ludo::match {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Strand = net::strand<net::io_context::executor_type>;
using Message = std::shared_ptr<const std::string>;

class Table;

// The coins a device asks of a player who enters a private room (rooms charge no fee).
inline constexpr std::int64_t kRoomMinimumCoins = 100;

// The "NoUserResponse" frame: `{"coin":N,"reason":".."}`, each member only when known or given.
std::string noSeatMessage(std::optional<std::int64_t> balance, const std::string& reason);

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
  // `address` is the peer's, admitted by the server's per-address count.
  Session(tcp::socket&& socket, MatchServer::Impl& server, std::string address);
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
  net::any_io_executor executor() { return ws_.get_executor(); }
  // A short name for log lines: the alias of its seat once seated, else a connection number.
  std::string label() const;

 private:
  void onUpgradeRequest(beast::error_code ec);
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
  const std::string address_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> upgrade_;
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
  std::int64_t fee = 0;      // coins held for the seat
  int serial = -1;           // the seat's number in the table's ledger (its held fee)
  std::int64_t balance = 0;  // the account's balance once the fee was held
  bool rolled = false;       // has asked for a roll of its own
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
  // A table still counting down is refunded (the server is stopping).
  void drain();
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

  void seatHeld(std::shared_ptr<Session> conn, SeatRequest r, server::Account account, int serial,
                std::int64_t fee, std::optional<std::optional<std::int64_t>> held);
  void announceSeat(int idx, int elapsed);
  void refundAll(const std::string& reason);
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
  std::int64_t placePrize(int seat);
  void paySeat(int seat, std::function<void()> then);
  void sendWin(int seat);
  void finish();
  void settleFinal(server::MatchSettlement settlement, int loser, std::vector<int> lastWinners,
                   int attempt);
  void closeMatch(int loser, const std::vector<int>& lastWinners);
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
  int nextSerial_ = 0;
  int settling_ = 0;           // early settlements under way
  bool finishWanted_ = false;  // the match ended while one was under way
  std::string matchId_;        // the table's id in the ledger, and its match's id
  std::string seed_;
  std::string seedHash_;
  std::string record_;  // the rolls and moves so far, as JSON array elements
  std::string moves_;
  std::vector<int> winners_;  // player indices in finishing order
};

struct MatchServer::Impl {
  Impl(server::Store& store, MatchConfig config);

  void accept();
  // Admits an accepted connection under the per-address and overall caps, or turns it away.
  void admit(tcp::socket socket);
  // Out of descriptors: refuses the waiting clients and accepts again after a pause.
  void pauseAccepting();
  // From a session's destructor: the connection from `address` is gone.
  void left(const std::string& address);
  // A refused frame or request: counted, and logged at most once a second per reason (the
  // line says how many more there were since the last one).
  void refusal(const std::string& reason, const std::string& from);
  void flushRefusals();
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
  void log(const std::string& line);
  // The store's message for a log line, with every long run of letters and digits (an id it may
  // quote) cut to its first four.
  static std::string redacted(const std::string& message);

  // Runs `work` with the store on the store's own threads, never on those that serve
  // connections, and then `done` with its result on `executor` (the asking strand); the result is
  // none when the store failed, which is logged.
  template <typename Result, typename Work, typename Done>
  void ask(net::any_io_executor executor, const char* what, Work work, Done done) {
    net::post(storePool,
              [this, executor, what, work = std::move(work), done = std::move(done)]() mutable {
                std::optional<Result> result;
                try {
                  result.emplace(work(store));
                } catch (const std::exception& e) {
                  log(std::string("the store failed (") + what + "): " + redacted(e.what()));
                }
                net::post(executor, [done = std::move(done), result = std::move(result)]() mutable {
                  done(std::move(result));
                });
              });
  }
  // Gives back what is still held for the table, trying again a few times while the store fails
  // (what is left then goes back when the server starts again); then `done` with the balances.
  void refundTable(const std::string& tableId, net::any_io_executor executor,
                   std::function<void(std::optional<server::Refund>)> done, int attempt = 0);
  // Gives back every fee this server still holds; the seats and coins given back are logged.
  void refundEverythingHeld(const char* when);

  server::Store& store;
  MatchConfig config;
  std::atomic<bool> draining{false};
  // What a clean stop waits for before it closes the connections: refunds whose players have not
  // heard of them yet, and frames not yet written.
  std::atomic<int> refundsUnderWay{0};
  std::atomic<std::int64_t> bytesQueued{0};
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

  std::mutex addressesLock;
  std::unordered_map<std::string, int> perAddress;
  std::uint64_t admitted = 0;  // under addressesLock
  std::atomic<int> refusedLingering{0};
  std::atomic<std::uint64_t> refusedConnections{0};
  int spareDescriptor = -1;
  std::chrono::steady_clock::time_point lastDescriptorLog{};

  struct RefusalCount {
    std::chrono::steady_clock::time_point logged{};
    std::uint64_t unlogged = 0;
    std::string lastFrom;
  };
  std::mutex refusalsLock;
  std::map<std::string, RefusalCount> refusals;
  bool refusalFlushPending = false;  // under refusalsLock

  // Declared last so that it goes first: the handlers it still holds release sessions and
  // tables, which use the members above.
  net::io_context io{std::max(1, config.threads)};
  net::thread_pool storePool{static_cast<std::size_t>(std::max(1, config.storeThreads))};
  tcp::acceptor acceptor{io};
  net::steady_timer acceptPause{io};
  net::steady_timer refusalFlush{io};
  std::vector<std::thread> threads;
};

}  // namespace ludo::match
