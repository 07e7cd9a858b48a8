// A table and its match: seats players (holding their fees in the store), counts down, plays
// the match through the shared rules on its own strand, times the turns, pays the places and
// writes the match's end. Every frame it sends is written through the protocol core.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/protocol/Messages.h"
#include "core/rules/Rules.h"
#include "server/match/MatchServer.h"
#include "server/match/Net.h"
#include "server/match/Player.h"
#include "server/match/TableState.h"
#include "server/match/Timer.h"

namespace ludo::match {

class Session;

// A seat request as the client sent it.
struct SeatRequest {
  enum class Kind { Public, CreateRoom, JoinRoom } kind = Kind::Public;
  std::string userId;
  std::string userName;
  std::string roomCode;
  int tableLimit = 0;
  int entryFee = 0;
  // Sent here by another process of the cluster: the seat is answered as a resume ("Resumed").
  bool redirected = false;
};

// A call of a seated player, handed to its table.
struct PlayCall {
  enum class Kind { Roll, Move, Leave, FullUpdate } kind = Kind::Roll;
  int value = 0;
  std::string token;
};

class Table : public std::enable_shared_from_this<Table> {
 public:
  Table(MatchServer::Impl& server, int limit, int fee, std::string roomCode);
  // A table rebuilt from the state another process handed out, started with adopted().
  Table(MatchServer::Impl& server, const TableState& state);
  ~Table();

  const std::string& id() const { return matchId_; }
  int limit() const { return limit_; }
  int fee() const { return fee_; }
  const std::string& roomCode() const { return roomCode_; }

  // All run on the table's strand (post them there).
  void seat(std::shared_ptr<Session> conn, SeatRequest request, server::Account account);
  // A table still counting down is refunded (the server is stopping).
  void drain();
  void call(const std::shared_ptr<Session>& conn, int seat, const PlayCall& call);
  void connectionClosed(const std::shared_ptr<Session>& conn, int seat, bool clean);
  // `tokenHash`: SHA-256 of the resume token the connection presented.
  void resume(const std::shared_ptr<Session>& conn, const std::string& tokenHash);
  // A rebuilt table goes on: every person's seat dropped with its resume window starting now,
  // the turn's limit and the pending step given what was left of them when the state was
  // written (nobody loses the time the table stood still), the computers playing on.
  void adopted(const TableState& state);
  // Stops at once (another process may run the table now): sends and writes nothing more,
  // cancels its timers, closes its connections and leaves the server's lists.
  void fence();
  // The server is stopping and another process is to go on with the match: the table hands
  // over its newest state and stops acting as fence() does, but keeps its connections until
  // handedOver(), once its lease is let go, so that its hosts resume where the lease is free.
  // False for a table with no match under way (or one whose match is over).
  bool handOver();
  void handedOver();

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
  // The frames of one turn of the table's strand go to each connection in one hand-over, at the
  // turn's end (after the steps it starts at once); a frame sent straight to a connection first
  // sends what is held, so that nothing overtakes it.
  void deliver(const std::shared_ptr<Session>& conn, Message message);
  void sendNow(const std::shared_ptr<Session>& conn, Message message);
  void flushSoon();
  void flushOutgoing();
  // The two halves of fence(): no more frames, writes or timers; then the connections and the
  // server's lists let go.
  void stopActing();
  void letConnectionsGo();
  // Sends each player its own text: a whole frame, or the message of `event`.
  void broadcast(const std::function<std::string(int viewer)>& build);
  void broadcast(const protocol::Method& event,
                 const std::function<std::string(int viewer)>& message);
  // The same for a message about one seat, which only that seat's own player reads with its
  // account id: the others share one frame, built once.
  void broadcastAbout(int subject, const protocol::Method& event,
                      const std::function<std::string(int viewer)>& message);
  std::vector<protocol::Player> details(int viewer) const;
  std::string state(int viewer) const;
  // Counts an event; with a state handler, the state is handed out before the next frames leave.
  void changed();
  TableState snapshot() const;
  void logRefused(int seat, const std::string& reason);

  void seatHeld(std::shared_ptr<Session> conn, const SeatRequest& r, server::Account account,
                int serial, std::int64_t fee, std::optional<std::optional<std::int64_t>> held);
  void announceSeat(int idx, int elapsed);
  void refundAll(const std::string& reason);
  void countdownEnded();
  void fillWithComputers();
  void freeSeatBeforeStart(int seat);
  void start();
  void beginTurn();
  void armTurnLimit(Millis limit);
  void roll(int seat);
  void botMove(int seat);
  void move(int seat, int token);
  void turnTimedOut();
  // After a move's walk: its capture, a finisher's pay, then the next turn.
  void afterMove(const TableStepState& arrival);
  void proceed(const TableStepState& arrival);
  void armResumeWindow(int seat, Millis window);
  void leave(int seat, bool dropped);
  std::int64_t placePrize(int seat);
  void paySeat(int seat, TableStepState arrival);
  void settleSeat(int seat, TableStepState arrival);
  void sendWin(int seat);
  void finish();
  server::MatchSettlement finalSettlement(int loser, bool calledOff) const;
  void settleFinal(server::MatchSettlement settlement, int loser, std::vector<int> lastWinners,
                   int attempt);
  void closeMatch(int loser, const std::vector<int>& lastWinners);
  int seatOf(const std::shared_ptr<Session>& conn) const;
  int current() const { return playerAt(game_->turn()); }
  void refuse(const std::shared_ptr<Session>& conn, int seat, const std::string& reason);
  // The table's next step after `delay` (what it waits for, in its state).
  void later(Millis delay, TableStepState step);
  void runStep();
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
  Clock::TimePoint firstSeatAt_;
  Timer countdown_;
  Timer turnTimer_;
  Timer stepTimer_;
  std::unique_ptr<rules::Game> game_;
  std::uint64_t turnSerial_ = 0;
  std::uint64_t stepSerial_ = 0;
  std::vector<std::pair<std::shared_ptr<Session>, std::vector<Message>>> outgoing_;
  bool flushPosted_ = false;
  int stepsPosted_ = 0;         // steps posted to run at once, not yet run
  std::minstd_rand botRandom_;  // the computers' names and pictures: a small generator
  int dice_ = 0;
  std::uint64_t rollCount_ = 0;
  std::int64_t pot_ = 0;
  std::int64_t potLeft_ = 0;
  int nextSerial_ = 0;
  int settling_ = 0;           // early settlements under way
  bool finishWanted_ = false;  // the match ended while one was under way
  std::string matchId_;        // the table's id in the ledger, and its match's id
  std::string seed_;
  std::string seedHash_;
  // The record's rolls and moves so far: a roll as its board seat and value (two digits), a move
  // as its board seat, token and value (three).
  std::string rollLog_;
  std::string moveLog_;
  std::vector<int> winners_;  // player indices in finishing order
  // What the table waits for besides its turn limit, and when each is due.
  TableStepState step_;
  Clock::TimePoint stepDue_{};
  Clock::TimePoint turnDue_{};
  std::uint64_t version_ = 0;  // events so far
  bool stateChanged_ = false;  // an event whose state is not handed out yet
  bool closed_ = false;        // the match's end is written and told, or the table was refunded
  bool fenced_ = false;
};

}  // namespace ludo::match
