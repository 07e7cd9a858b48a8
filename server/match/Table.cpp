/*
 * Runs one match on a single event loop, from the first seat to the settled end. Seats are taken
 * with their fees held in the store, a full table starts the game, and turns then pass through the
 * phases Roll, Move and Between, driven by players' calls, the turn limit and the steps set with
 * later. Timers carry a serial and do nothing once turnSerial_ or stepSerial_ has moved on. Frames
 * gather in outgoing_ and leave after the table's state has been handed on, so another process can
 * continue from what players have seen. Once fenced_ is set the table acts no more.
 */
#include "server/match/Table.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/protocol/Json.h"
#include "core/protocol/Messages.h"
#include "server/match/Fairness.h"
#include "server/match/Frames.h"
#include "server/match/MatchServerImpl.h"
#include "server/match/Session.h"

namespace ludo::match {

namespace {

constexpr const char* kComputerNames[] = {"Aarav", "Maya", "Leo",   "Zara", "Noah",  "Ivy",
                                          "Omar",  "Lina", "Ravi",  "Nora", "Kai",   "Sofia",
                                          "Hugo",  "Mira", "Tariq", "Elsa", "Jonah", "Priya"};
// Past this number further frames for a dropped player are not kept. The full state sent at the
// resume still shows the board as it then is.
constexpr std::size_t kMaxPending = 512;

using protocol::ObjectWriter;

// A computer's choice among its tokens follows from the match's seed and the rolls drawn so far,
// so that a table rebuilt on another process chooses as this one would have.
std::mt19937 choiceRandom(const std::string& seed, std::uint64_t rolls) {
  // The first 8 hex digits of the hash are 32 bits, just what the generator's seed takes. The same
  // seed and roll count give the same choice on any process.
  const std::string hash = sha256Hex(seed + ":" + std::to_string(rolls));
  return std::mt19937(static_cast<std::uint32_t>(std::stoul(hash.substr(0, 8), nullptr, 16)));
}

// Writes a bare string, for places where the key was written through raw() already or where there
// is none, as in an array.
void textValue(ObjectWriter& w, std::string_view value) {
  w.raw().String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

}  // namespace

// The match id is drawn here and not at the start, because fees are held under it while the seats
// are still filling.
Table::Table(MatchServer::Impl& server, int limit, int fee, std::string roomCode)
    : server_(server),
      strand_(server.loop().get_executor()),
      limit_(limit),
      fee_(fee),
      roomCode_(std::move(roomCode)),
      countdown_(strand_, server.clock()),
      turnTimer_(strand_, server.clock()),
      stepTimer_(strand_, server.clock()),
      botRandom_(std::random_device{}()),
      matchId_(randomHex(12)) {}

Table::~Table() {
  std::lock_guard lock(server_.tablesLock);
  server_.tables.erase(this);
}

// Restores the fields from a written state and starts nothing. Timers, counts and the open step
// follow in adopted, since they need shared_from_this, which a constructor cannot use.
Table::Table(MatchServer::Impl& server, const TableState& s)
    : server_(server),
      strand_(server.loop().get_executor()),
      limit_(s.limit),
      fee_(s.fee),
      roomCode_(s.roomCode),
      countdown_(strand_, server.clock()),
      turnTimer_(strand_, server.clock()),
      stepTimer_(strand_, server.clock()),
      botRandom_(std::random_device{}()),
      matchId_(s.tableId) {
  static constexpr const char* kPhases[] = {"waiting", "starting", "roll",
                                            "move",    "between",  "over"};
  // The names stand in the order of the Phase values, here, in snapshot and in state, so the index
  // is the phase: "roll" is index 2. An unknown name leaves phase_ at its initial value.
  for (int i = 0; i < 6; ++i)
    if (s.phase == kPhases[i])
      phase_ = static_cast<Phase>(i);
  for (const TableSeatState& q : s.seats) {
    Player p;
    p.accountId = q.accountId;
    p.alias = q.alias;
    p.name = q.name;
    p.fbId = q.fbId;
    p.image = q.image;
    p.bot = q.bot;
    p.fee = q.fee;
    p.serial = q.serial;
    p.balance = q.balance;
    p.rolled = q.rolled;
    p.out = q.out;
    p.misses = q.misses;
    p.prize = q.prize;
    p.lost = q.lost;
    p.settled = q.settled;
    p.tokenHash = q.tokenHash;
    players_.push_back(std::move(p));
  }
  if (s.started) {
    seatsOnBoard_ = s.seatsOnBoard;
    game_ = std::make_unique<rules::Game>(limit_);
    for (int seat = 0; seat < rules::kSeats; ++seat)
      for (int k = 0; k < rules::kTokens; ++k)
        game_->token(seat, k) = {static_cast<rules::Place>(s.tokens[seat][k].place),
                                 s.tokens[seat][k].square};
    game_->restore(s.turn, s.gone, s.finishers, s.over, s.boardLoser);
  }
  // The die is a function of the seed and the roll count, so with both restored the next roll is
  // the one the former process would have drawn.
  dice_ = s.dice;
  rollCount_ = s.rollCount;
  pot_ = s.pot;
  potLeft_ = s.potLeft;
  nextSerial_ = s.nextSerial;
  finishWanted_ = s.finishWanted;
  seed_ = s.seed;
  seedHash_ = s.seedHash;
  rollLog_ = s.rolls;
  moveLog_ = s.moves;
  winners_ = s.winners;
  turnSerial_ = s.turnSerial;
  stepSerial_ = s.stepSerial;
  version_ = s.version;
  closed_ = s.closed;
}

// To be called once, after the table rebuilt from this same state is owned by a shared pointer. It
// sets the timers going again and picks up the step that was open when the state was written.
void Table::adopted(const TableState& s) {
  server_.matchesRunning++;
  // What was left of the turn and of the step when the state was written.
  const auto left = [&s](std::int64_t due) {
    // With a state written at 1000, a turn due at 6000 has 5000 ms left and a step due at 900 has
    // 0. The time between the write and the takeover is not deducted.
    return Millis(std::max<std::int64_t>(0, due - s.writtenAt));
  };
  for (std::size_t i = 0; i < players_.size(); ++i) {
    Player& p = players_[i];
    if (p.bot || p.out || p.accountId.empty())
      continue;
    // No connection comes over from the former process, so each person still in the match counts
    // as dropped and frames are kept for them. Those still racing get a full resume window; a
    // finished seat has nothing to lose and gets no timer.
    p.detached = true;
    if (!game_->finished(boardSeat(static_cast<int>(i)))) {
      server_.seatedAgain(p.accountId);
      armResumeWindow(static_cast<int>(i), server_.config.resumeWindow);
    }
  }
  server_.log("took over match " + matchId_ + " at event " + std::to_string(version_));
  if (phase_ == Phase::Roll || phase_ == Phase::Move)
    armTurnLimit(left(s.turnDue));
  switch (s.step.kind) {
    case TableStepState::Kind::Begin:
    case TableStepState::Kind::BotRoll:
    case TableStepState::Kind::Pass:
    case TableStepState::Kind::BotMove:
    case TableStepState::Kind::Arrive:
      later(left(s.stepDue), s.step);
      break;
    case TableStepState::Kind::Pay:
      // The prize may have been written already: its id is settled once only.
      settleSeat(s.step.seat, s.step);
      break;
    case TableStepState::Kind::Close:
      // The prizes and the loser were set before this step was written, so the settlement can be
      // built again from the seats. If the former process did write it, the store knows its id.
      phase_ = Phase::Over;
      step_ = s.step;
      settleFinal(finalSettlement(s.step.loser, s.step.calledOff), s.step.loser, s.step.lastWinners,
                  0);
      break;
    case TableStepState::Kind::None:
      break;
  }
  // Writes the state under a new version, now with the resume windows set here.
  changed();
}

// Stops the table and drops its connections in one go. handOver and handedOver do the same in two
// parts, with the newest state sent out first and time for the caller to act between them.
void Table::fence() {
  if (fenced_)
    return;
  stopActing();
  letConnectionsGo();
}

bool Table::handOver() {
  // Before the game exists, or once the match is over, there is no play to move, and the table
  // ends where it is.
  if (fenced_ || !game_ || closed_ || phase_ == Phase::Over)
    return false;
  // Its newest state goes to the cluster with the frames of its events.
  flushOutgoing();
  stopActing();
  return true;
}

void Table::handedOver() {
  letConnectionsGo();
}

// Cancelling a timer does not recall a handler that is already queued, so the serials are raised
// as well and fenced_ is set for the callbacks that look at it.
void Table::stopActing() {
  fenced_ = true;
  ++turnSerial_;
  ++stepSerial_;
  countdown_.cancel();
  turnTimer_.cancel();
  stepTimer_.cancel();
  outgoing_.clear();
  server_.stopAccepting(shared_from_this());
}

void Table::letConnectionsGo() {
  for (Player& p : players_) {
    p.resumeTimer.reset();
    p.pending.clear();
    server_.forgetToken(p.tokenHash);
    if (!p.bot)
      server_.accountDone(p.accountId);
    // The table is unbound before the cut, and both are posted to the same loop in this order. The
    // closing connection thus has no table_ left to report to.
    if (p.conn) {
      // The host resumes elsewhere.
      p.conn->bind(nullptr, -1, {});
      p.conn->cut();
      p.conn.reset();
    }
  }
  // The match was counted when it started or was adopted. closeMatch takes a finished one off the
  // count itself and sets closed_, so none is taken off twice.
  if (game_ && !closed_)
    server_.matchesRunning--;
  closed_ = true;
  server_.log("match " + matchId_ + " stopped here: another process may run it");
  server_.forgetTable(this);
}

// Three changes in one handler raise the version by 3 but lead to one write, because the flag is
// cleared by the flush that follows.
void Table::changed() {
  ++version_;
  if (!server_.config.onTableState || fenced_)
    return;
  stateChanged_ = true;
  flushSoon();
}

TableState Table::snapshot() const {
  static constexpr const char* kPhases[] = {"waiting", "starting", "roll",
                                            "move",    "between",  "over"};
  // Every deadline as a time on the wall clock, from one reading of each clock.
  const Clock::TimePoint now = server_.now();
  const std::int64_t wallNow =
      std::chrono::duration_cast<Millis>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const auto wallClock = [&](Clock::TimePoint at) {
    return wallNow + std::chrono::duration_cast<Millis>(at - now).count();
  };
  TableState s;
  s.tableId = matchId_;
  s.version = version_;
  s.writtenAt = wallNow;
  s.limit = limit_;
  s.fee = fee_;
  s.roomCode = roomCode_;
  s.phase = kPhases[static_cast<int>(phase_)];
  s.closed = closed_;
  s.seed = seed_;
  s.seedHash = seedHash_;
  s.rollCount = rollCount_;
  for (const Player& p : players_) {
    TableSeatState q;
    q.accountId = p.accountId;
    q.alias = p.alias;
    q.name = p.name;
    q.fbId = p.fbId;
    q.image = p.image;
    q.bot = p.bot;
    q.fee = p.fee;
    q.serial = p.serial;
    q.balance = p.balance;
    q.rolled = p.rolled;
    q.out = p.out;
    q.misses = p.misses;
    q.prize = p.prize;
    q.lost = p.lost;
    q.settled = p.settled;
    q.tokenHash = p.tokenHash;
    // The end of the window is written only while its timer exists: a finished player on an
    // adopted table is detached without one.
    q.dropped = p.detached;
    if (p.detached && p.resumeTimer)
      q.resumeBy = wallClock(p.resumeBy);
    s.seats.push_back(std::move(q));
  }
  if (!players_.empty()) {
    s.firstSeatAt = wallClock(firstSeatAt_);
    if (phase_ == Phase::Waiting)
      s.countdownDue = wallClock(
          firstSeatAt_ + (roomCode_.empty() ? server_.config.countdown : server_.config.roomWait));
  }
  if (game_) {
    s.started = true;
    s.seatsOnBoard = seatsOnBoard_;
    s.turn = game_->turn();
    for (int seat = 0; seat < rules::kSeats; ++seat) {
      for (int k = 0; k < rules::kTokens; ++k) {
        const rules::Token& t = game_->token(seat, k);
        s.tokens[seat][k] = {static_cast<int>(t.place), t.square};
      }
      s.gone[seat] = game_->gone(seat);
    }
    s.finishers = game_->finishers();
    s.over = game_->over();
    s.boardLoser = game_->loser();
  }
  s.dice = dice_;
  // In the other phases turnSerial_ has been raised or no turn has begun, so turnDue_ means
  // nothing there.
  if (phase_ == Phase::Roll || phase_ == Phase::Move)
    s.turnDue = wallClock(turnDue_);
  s.step = step_;
  // Pay and Close wait for the store and not for a time, so they have no deadline to write;
  // adopted runs them at once.
  if (step_.kind != TableStepState::Kind::None && step_.kind != TableStepState::Kind::Pay &&
      step_.kind != TableStepState::Kind::Close)
    s.stepDue = wallClock(stepDue_);
  s.winners = winners_;
  s.pot = pot_;
  s.potLeft = potLeft_;
  s.nextSerial = nextSerial_;
  s.turnSerial = turnSerial_;
  s.stepSerial = stepSerial_;
  s.finishWanted = finishWanted_;
  s.rolls = rollLog_;
  s.moves = moveLog_;
  return s;
}

// Lets go of the sessions and of the resume timers, whose handlers hold the table. Without this
// the table and its connections would keep each other alive.
void Table::shutdownNow() {
  for (Player& p : players_) {
    p.conn.reset();
    p.resumeTimer.reset();
  }
}

// A person sees the account id for the own seat and aliases for the rest. Frames that take their
// ids from here show no player's account id to another.
std::string Table::idFor(int viewer, int subject) const {
  if (viewer == subject && !players_[subject].bot)
    return players_[subject].accountId;
  return players_[subject].alias;
}

// The reverse of seatsOnBoard_, which gives each player's seat on the board. With {0, 2} there,
// board seat 2 belongs to player 1 and board seat 1 gives -1.
int Table::playerAt(int board) const {
  for (std::size_t i = 0; i < seatsOnBoard_.size(); ++i)
    if (seatsOnBoard_[i] == board)
      return static_cast<int>(i);
  return -1;
}

// Calls are matched by connection and not by the index sent along, because indexes shift when
// somebody leaves before the start. A connection replaced by a resume gives -1.
int Table::seatOf(const std::shared_ptr<Session>& conn) const {
  for (std::size_t i = 0; i < players_.size(); ++i)
    if (players_[i].conn == conn)
      return static_cast<int>(i);
  return -1;
}

// A connected player gets the frame, a dropped one has it kept, and for computers and those who
// are out it ends here.
void Table::sendTo(int seat, Message message) {
  Player& p = players_[seat];
  if (p.bot || p.out || fenced_)
    return;
  if (p.conn) {
    deliver(p.conn, std::move(message));
  } else if (p.detached && p.pending.size() < kMaxPending) {
    p.pending.push_back(std::move(message));
  }
}

void Table::broadcast(const std::function<std::string(int viewer)>& build) {
  // The change counts even when nobody is connected to hear of it: the state is written all the
  // same.
  changed();
  for (std::size_t i = 0; i < players_.size(); ++i) {
    const Player& p = players_[i];
    if (p.bot || p.out || (!p.conn && !p.detached))
      continue;
    sendTo(static_cast<int>(i), std::make_shared<std::string>(build(static_cast<int>(i))));
  }
}

void Table::broadcast(const protocol::Method& event,
                      const std::function<std::string(int viewer)>& message) {
  broadcast([&](int viewer) { return eventText(event, message(viewer)); });
}

// Builds at most two texts, one for the subject and one shared by the rest, so four people cost
// two texts and not four. This holds only while the message names no player but the subject, as
// any other id could differ between viewers.
void Table::broadcastAbout(int subject, const protocol::Method& event,
                           const std::function<std::string(int viewer)>& message) {
  changed();
  Message others;
  for (std::size_t i = 0; i < players_.size(); ++i) {
    const Player& p = players_[i];
    const int viewer = static_cast<int>(i);
    if (p.bot || p.out || (!p.conn && !p.detached))
      continue;
    if (viewer == subject) {  // a person reads its own account id (idFor)
      sendTo(viewer, std::make_shared<std::string>(eventText(event, message(viewer))));
      continue;
    }
    if (!others)
      others = std::make_shared<std::string>(eventText(event, message(viewer)));
    sendTo(viewer, others);
  }
}

void Table::refuse(const std::shared_ptr<Session>& conn, int seat, const std::string& reason) {
  server_.refusal(reason, seat >= 0 ? players_[seat].alias : std::string("an unseated connection"));
  sendNow(conn, errorFrame(reason));
}

void Table::deliver(const std::shared_ptr<Session>& conn, Message message) {
  // Frames for one connection are gathered in one batch and so leave in one send. Whoever added
  // the first frame has already asked for the flush.
  for (auto& [to, frames] : outgoing_)
    if (to == conn) {
      frames.push_back(std::move(message));
      return;
    }
  outgoing_.emplace_back(conn, std::vector<Message>{std::move(message)});
  flushSoon();
}

// What is held goes out first, so this frame cannot overtake earlier ones, nor the state they rest
// on.
void Table::sendNow(const std::shared_ptr<Session>& conn, Message message) {
  flushOutgoing();
  if (fenced_)
    return;
  conn->send(std::move(message));
}

void Table::flushSoon() {
  if (flushPosted_)
    return;
  // However many frames a handler adds, one flush is posted, and it runs after that handler has
  // ended. If steps are posted at that moment, the last of them flushes instead.
  flushPosted_ = true;
  net::post(strand_, [self = shared_from_this()] {
    self->flushPosted_ = false;
    // A step that runs at once sends what it adds together with what is held.
    if (self->stepsPosted_ == 0)
      self->flushOutgoing();
  });
}

void Table::flushOutgoing() {
  if (fenced_) {
    outgoing_.clear();
    return;
  }
  // The state goes out before the frames of its events.
  if (stateChanged_) {
    // Cleared before the write, so a change that comes later asks for a new one.
    stateChanged_ = false;
    server_.config.onTableState(matchId_, version_, writeTableState(snapshot()));
  }
  for (auto& [to, frames] : outgoing_)
    to->send(std::move(frames));
  outgoing_.clear();
}

// The table has one open step at a time: the raised serial makes an earlier one do nothing. The
// step is kept as plain data in step_, so that it can be written with the state and continued by
// another process.
void Table::later(Millis delay, TableStepState step) {
  const std::uint64_t serial = ++stepSerial_;
  step_ = std::move(step);
  stepDue_ = server_.now() + delay;
  if (delay.count() <= 0) {
    // A step without delay is posted and not called, so the caller finishes its own work first. It
    // is counted even if it is overtaken, which brings the count back to 0.
    ++stepsPosted_;
    net::post(strand_, [self = shared_from_this(), serial] {
      if (self->stepSerial_ == serial && !self->fenced_)
        self->runStep();
      // A step that sets the next one without delay has raised the count again by now, so a chain
      // of such steps sends its frames together at its end.
      if (--self->stepsPosted_ == 0)
        self->flushOutgoing();
    });
    return;
  }
  stepTimer_.wait(delay, [self = shared_from_this(), serial] {
    if (self->stepSerial_ == serial && !self->fenced_)
      self->runStep();
  });
}

void Table::runStep() {
  // step_ is emptied before the step runs, because the step may set the next one and clearing
  // afterwards would wipe that out.
  const TableStepState step = std::exchange(step_, {});
  switch (step.kind) {
    case TableStepState::Kind::Begin:
      beginTurn();
      return;
    case TableStepState::Kind::BotRoll:
      roll(step.seat);
      return;
    case TableStepState::Kind::Pass:
      game_->passTurn();
      beginTurn();
      return;
    case TableStepState::Kind::BotMove:
      botMove(step.seat);
      return;
    case TableStepState::Kind::Arrive:
      afterMove(step);
      return;
    // These two go on when the store answers, in the callbacks of settleSeat and settleFinal, and
    // not by a timer.
    case TableStepState::Kind::Pay:
    case TableStepState::Kind::Close:
    case TableStepState::Kind::None:
      return;
  }
}

std::vector<protocol::Player> Table::details(int viewer) const {
  std::vector<protocol::Player> list;
  for (std::size_t i = 0; i < players_.size(); ++i) {
    const Player& p = players_[i];
    list.push_back({idFor(viewer, static_cast<int>(i)), p.name, p.fbId, p.image});
  }
  return list;
}

void Table::seat(std::shared_ptr<Session> conn, SeatRequest r, server::Account account) {
  if (fenced_) {
    server_.accountDone(account.id);
    conn->bind(nullptr, -1, {});
    conn->cut();
    return;
  }
  // Tables opened with a room code take no fee, whatever the request says.
  const std::int64_t fee = roomCode_.empty() ? r.entryFee : 0;
  // A player another process sent here: to the host, the seat request resumes here.
  if (r.redirected) {
    flushOutgoing();
    conn->send(redirectedSeatFrames(conn->token(), limit_));
  }
  // Checked here to spare a hold that would go straight back, and once more in seatHeld, since the
  // table can fill while the store is at work.
  if (phase_ != Phase::Waiting || static_cast<int>(players_.size()) >= limit_) {
    server_.giveBackSeat(account.id, strand_,
                         [self = shared_from_this(), conn, coins = account.coins] {
                           self->sendNow(conn, noSeatFrame(coins, {}));
                           conn->bind(nullptr, -1, {});
                         });
    return;
  }
  // A serial is used up even if the seat fails, so no two holds of a table share one and a refund
  // by serial cannot hit another seat.
  const int serial = nextSerial_++;
  if (fee <= 0) {
    const std::int64_t coins = account.coins;
    seatHeld(std::move(conn), r, std::move(account), serial, 0, std::optional<std::int64_t>(coins));
    return;
  }
  // The fee is taken and held in one transaction before anybody hears of the seat.
  server::FeeHold hold{matchId_, serial, account.id, fee, server_.config.holder};
  server_.ask<std::optional<std::int64_t>>(
      strand_, "seat", [hold](server::Store& s) { return s.holdFee(hold); },
      [self = shared_from_this(), conn = std::move(conn), r = std::move(r),
       account = std::move(account), serial, fee](auto held) mutable {
        self->seatHeld(std::move(conn), r, std::move(account), serial, fee, std::move(held));
      });
}

// held has two layers. Empty outside means that the store failed, empty inside that the coins do
// not suffice; otherwise it is the account's balance after the hold.
void Table::seatHeld(std::shared_ptr<Session> conn, const SeatRequest& r, server::Account account,
                     int serial, std::int64_t fee,
                     std::optional<std::optional<std::int64_t>> held) {
  if (fenced_) {
    // Whatever was held here goes back with the rest of the table's holds.
    server_.accountDone(account.id);
    conn->bind(nullptr, -1, {});
    conn->cut();
    return;
  }
  // The answer goes out before the unbinding, which lets the connection ask for another seat.
  auto noSeat = [&](const std::string& reason, std::optional<std::int64_t> balance) {
    server_.refused++;
    server_.log("refused a seat to " + conn->label() + ": " + reason);
    server_.released(shared_from_this(), account.id);
    sendNow(conn, errorFrame(reason));
    sendNow(conn, noSeatFrame(balance, reason));
    conn->bind(nullptr, -1, {});
  };
  if (!held) {
    // The hold may or may not have been written: giving it back makes sure of it.
    if (fee > 0)
      server_.ask<server::Refund>(
          strand_, "refund",
          [id = matchId_, serial](server::Store& s) { return s.refundSeat(id, serial); },
          [](auto) {});
    return noSeat("the store is not available", std::nullopt);
  }
  if (!*held)
    return noSeat("not enough coins", std::nullopt);
  if (phase_ != Phase::Waiting || static_cast<int>(players_.size()) >= limit_) {
    // The table started or closed while the fee was being held: it goes back at once.
    server_.released(shared_from_this(), account.id);
    // For a free seat there is nothing to give back, so the known balance is sent at once.
    if (fee <= 0) {
      sendNow(conn, noSeatFrame(**held, {}));
      conn->bind(nullptr, -1, {});
      return;
    }
    server_.ask<server::Refund>(
        strand_, "refund",
        [id = matchId_, serial](server::Store& s) { return s.refundSeat(id, serial); },
        [self = shared_from_this(), conn,
         accountId = account.id](std::optional<server::Refund> refund) {
          // Stays empty when the refund failed, so the player is not told a balance that the store
          // did not confirm.
          std::optional<std::int64_t> balance;
          if (refund && refund->balances.count(accountId))
            balance = refund->balances.at(accountId);
          self->sendNow(conn, noSeatFrame(balance, {}));
          conn->bind(nullptr, -1, {});
        });
    return;
  }
  Player p;
  p.accountId = account.id;
  p.alias = "u" + randomHex(8);
  p.name = account.name.empty() ? r.userName : account.name;
  p.fbId = account.fbId;
  p.image = account.image;
  p.fee = fee;
  p.serial = serial;
  p.balance = **held;
  p.conn = conn;
  // The table knows the resume token by its hash alone. The hash is registered with the server so
  // that a later connection showing the token can be led back here.
  p.tokenHash = sha256Hex(conn->token());
  players_.push_back(std::move(p));
  const int idx = static_cast<int>(players_.size()) - 1;
  server_.registerToken(players_[idx].tokenHash, shared_from_this());
  // Bound before the seat is announced, so a call the client sends in answer finds its table.
  conn->bind(shared_from_this(), idx, players_[idx].alias);

  const Clock::TimePoint now = server_.now();
  // The first seat starts the countdown, and later ones do not prolong it.
  if (idx == 0) {
    firstSeatAt_ = now;
    countdown_.wait(roomCode_.empty() ? server_.config.countdown : server_.config.roomWait,
                    [self = shared_from_this()] { self->countdownEnded(); });
  }
  // Seconds of the countdown gone by the device's clock, which runs timeScale times ours.
  const double seconds =
      std::chrono::duration<double>(now - firstSeatAt_).count() * server_.config.timeScale;
  // 2.5 seconds at a timeScale of 2 are 5 on the device's countdown; anything from 9 on is sent as
  // 9.
  const int elapsed = static_cast<int>(std::clamp(std::floor(seconds), 0.0, 9.0));
  announceSeat(idx, elapsed);
  if (static_cast<int>(players_.size()) == limit_)
    start();
}

// "JoinResponse" to every seated player: the seats so far, the newcomer, the countdown gone.
void Table::announceSeat(int idx, int elapsed) {
  broadcast(protocol::kJoinResponse, [&](int viewer) {
    return protocol::writeJoinMessage({limit_, details(viewer), idFor(viewer, idx), elapsed});
  });
}

// Meant for a table without a game, where seats may still shift. Once a game exists, leave keeps
// the player's place in the list, because seatsOnBoard_ relies on the indexes.
void Table::freeSeatBeforeStart(int seat) {
  Player p = std::move(players_[seat]);
  players_.erase(players_.begin() + seat);
  if (p.fee > 0)
    server_.ask<server::Refund>(
        strand_, "refund",
        [id = matchId_, serial = p.serial](server::Store& s) { return s.refundSeat(id, serial); },
        [](auto) {});
  server_.forgetToken(p.tokenHash);
  server_.released(shared_from_this(), p.accountId);
  if (p.conn)
    p.conn->bind(nullptr, -1, {});
  server_.log("seat given back before the start by " + p.alias);
  // The players behind the gap move up and must be told: when seat 1 of four leaves, seats 2 and 3
  // become 1 and 2.
  for (std::size_t i = seat; i < players_.size(); ++i)
    if (players_[i].conn)
      players_[i].conn->bind(shared_from_this(), static_cast<int>(i), players_[i].alias);
  // An empty table closes for good rather than wait for a new first player.
  if (players_.empty()) {
    countdown_.cancel();
    phase_ = Phase::Over;
    closed_ = true;
    server_.stopAccepting(shared_from_this());
    server_.tableClosed(shared_from_this());
  }
  changed();
}

void Table::countdownEnded() {
  if (phase_ != Phase::Waiting)
    return;
  // Computers fill public tables only, and none once the server drains, as that would begin a
  // match during the stop.
  if (roomCode_.empty() && server_.config.fillWithComputers && !players_.empty() &&
      !server_.draining) {
    fillWithComputers();
    return;
  }
  // Nobody came: every seat is given back with its fee, and the players may ask again.
  refundAll({});
}

void Table::drain() {
  if (fenced_)
    return;
  // A match that has begun is played on. Starting without a game is the time in which the house's
  // fees are being held.
  if (phase_ == Phase::Waiting || (phase_ == Phase::Starting && !game_))
    refundAll("the server is stopping");
}

// Closes a table before its start: every fee it holds goes back in one transaction, then each
// player hears "NoUserResponse" with the balance the server now holds for them.
void Table::refundAll(const std::string& reason) {
  countdown_.cancel();
  // Set before the store is asked: a fee hold that comes back meanwhile finds the phase changed,
  // and seatHeld returns it.
  phase_ = Phase::Over;
  closed_ = true;
  changed();
  server_.stopAccepting(shared_from_this());
  server_.tableClosed(shared_from_this());
  // The players move into the callback, which still needs their connections, and the table itself
  // is left without seats.
  auto seated = std::make_shared<std::vector<Player>>(std::move(players_));
  players_.clear();
  for (Player& p : *seated) {
    server_.forgetToken(p.tokenHash);
    if (!p.bot)
      server_.accountDone(p.accountId);
  }
  server_.refundsUnderWay++;
  server_.refundTable(
      matchId_, strand_,
      [self = shared_from_this(), seated, reason](std::optional<server::Refund> refund) {
        // The destructor counts down on each way out of the callback, the early return of a fenced
        // table included, so the count cannot stay raised.
        struct Done {
          std::atomic<int>& count;
          ~Done() { count--; }
        } done{self->server_.refundsUnderWay};
        if (self->fenced_)
          return;
        for (Player& p : *seated) {
          if (!p.conn)
            continue;
          // The store's balance is used when there is one, the balance known from seating when no
          // fee was held, and none at all when the refund failed.
          std::optional<std::int64_t> balance;
          if (refund && refund->balances.count(p.accountId))
            balance = refund->balances.at(p.accountId);
          else if (refund && p.fee <= 0)
            balance = p.balance;  // nothing was held
          if (!refund)
            self->sendNow(p.conn,
                          errorFrame("the store is not available; the fee comes back later"));
          self->sendNow(p.conn, noSeatFrame(balance, reason));
          p.conn->bind(nullptr, -1, {});
          p.conn.reset();
        }
      });
}

void Table::fillWithComputers() {
  std::vector<std::string> names(std::begin(kComputerNames), std::end(kComputerNames));
  std::shuffle(names.begin(), names.end(), botRandom_);
  std::size_t next = 0;
  while (static_cast<int>(players_.size()) < limit_) {
    Player bot;
    bot.bot = true;
    bot.alias = "u" + randomHex(8);
    // The names are shuffled, and one that a player at the table already has is passed over.
    while (std::any_of(players_.begin(), players_.end(),
                       [&](const Player& p) { return p.name == names[next]; }))
      ++next;
    bot.name = names[next++];
    bot.image = static_cast<int>(botRandom_() % 30) + 1;
    bot.fee = fee_;
    // A computer's seat takes a serial like a person's, so its fee is a hold of its own in the
    // table's ledger.
    bot.serial = nextSerial_++;
    players_.push_back(std::move(bot));
    const int idx = static_cast<int>(players_.size()) - 1;
    announceSeat(idx, 9);
  }
  // The house pays the computers' fees, so that the pot pays what the table shows.
  server_.stopAccepting(shared_from_this());
  std::vector<server::FeeHold> holds;
  for (const Player& p : players_)
    if (p.bot && p.fee > 0)
      holds.push_back({matchId_, p.serial, std::string(), p.fee, server_.config.holder});
  if (holds.empty()) {
    start();
    return;
  }
  // Leaves Waiting before the store is asked, so nobody else is seated and the countdown has no
  // effect while the house's fees are being held.
  phase_ = Phase::Starting;
  server_.ask<bool>(
      strand_, "seat",
      [holds](server::Store& s) {
        for (const server::FeeHold& hold : holds)
          s.holdFee(hold);
        return true;
      },
      [self = shared_from_this()](std::optional<bool> held) {
        // The table may have been fenced, or drained and refunded, while the store was at work;
        // the answer then starts nothing.
        if (self->fenced_ || self->phase_ != Phase::Starting || self->game_)
          return;
        if (!held) {
          self->refundAll("the store is not available");
          return;
        }
        // A player who left meanwhile got the fee back; the others are asked to try again.
        if (static_cast<int>(self->players_.size()) != self->limit_) {
          self->refundAll({});
          return;
        }
        self->start();
      });
}

void Table::start() {
  countdown_.cancel();
  phase_ = Phase::Starting;
  server_.stopAccepting(shared_from_this());
  server_.matchesRunning++;
  seatsOnBoard_ = rules::seatsFor(limit_);
  game_ = std::make_unique<rules::Game>(limit_);
  seed_ = server_.config.fixedSeed.empty() ? randomHex(32) : server_.config.fixedSeed;
  // The commitment goes out with the start, before any roll, and closeMatch reveals the seed at
  // the end. Players can then check that the rolls were fixed beforehand.
  seedHash_ = seedCommitment(seed_);
  for (const Player& p : players_)
    pot_ += p.fee;
  // potLeft_ goes down as places are taken, while pot_ keeps the full sum: four seats at 100 give
  // 400.
  potLeft_ = pot_;
  broadcast(protocol::kStartResponse, [&](int viewer) {
    return protocol::writeStartMessage({details(viewer), matchId_, seedHash_});
  });
  later(server_.config.startDelay, tableStep(TableStepState::Kind::Begin));
}

// Starts a turn for whoever the board says is next, so callers move the turn on first where that
// is needed. An extra roll comes through here again for the same player.
void Table::beginTurn() {
  if (game_->over()) {
    finish();
    return;
  }
  phase_ = Phase::Roll;
  dice_ = 0;
  const int cur = current();
  // The limit runs before anybody hears of the turn.
  armTurnLimit(server_.config.turnLimit);
  broadcastAbout(cur, protocol::kTurnResponse,
                 [&](int viewer) { return protocol::writeTurnMessage({idFor(viewer, cur)}); });
  if (players_[cur].bot) {
    later(server_.config.botRollDelay, tableStep(TableStepState::Kind::BotRoll, cur));
  }
}

// One limit covers the roll and the move together, since roll does not set it anew. An extra roll
// begins a new turn and with it a new limit.
void Table::armTurnLimit(Millis limit) {
  const std::uint64_t serial = ++turnSerial_;
  turnDue_ = server_.now() + limit;
  turnTimer_.wait(limit, [self = shared_from_this(), serial] {
    if (self->turnSerial_ == serial && !self->fenced_)
      self->turnTimedOut();
  });
}

// The caller has checked that it is this seat's turn in phase Roll. The die comes from the seed
// and the number of rolls so far, and nothing the client sent goes into it.
void Table::roll(int seat) {
  const int d = rollFromSeed(seed_, rollCount_++);
  dice_ = d;
  // Two signs for each roll, so board seat 2 rolling a 5 adds "25"; finalSettlement reads the log
  // back in pairs.
  rollLog_ += static_cast<char>('0' + boardSeat(seat));
  rollLog_ += static_cast<char>('0' + d);
  players_[seat].misses = 0;
  // One roll by an opponent is enough for a forfeit to count as a win; finish looks at this flag.
  players_[seat].rolled = true;
  const rules::RollOptions o = game_->options(d);
  broadcastAbout(seat, protocol::kDiceResponse, [&](int viewer) {
    return protocol::writeDiceMessage({idFor(viewer, seat), d, o.count, o.movable});
  });
  if (o.count == 0) {
    // No token can move, so the turn is over. The phase bars further calls and the raised serial
    // stops the limit while the players see the die.
    phase_ = Phase::Between;
    ++turnSerial_;
    later(server_.config.noMoveDelay, tableStep(TableStepState::Kind::Pass));
    return;
  }
  phase_ = Phase::Move;
  if (players_[seat].bot) {
    later(server_.config.botMoveDelay, tableStep(TableStepState::Kind::BotMove, seat));
  }
}

void Table::botMove(int seat) {
  const rules::RollOptions o = game_->options(dice_);
  // With one movable token there is nothing to choose. Otherwise the choice is seeded with
  // rollCount_, which already includes this roll, so a rebuilt table picks the same token.
  int k = -1;
  if (o.count == 1) {
    for (int j = 0; j < rules::kTokens; ++j)
      if (o.movable[j])
        k = j;
  } else {
    std::mt19937 random = choiceRandom(seed_, rollCount_);
    k = rules::computerChoice(*game_, dice_,
                              [&random](int n) { return static_cast<int>(random() % n); });
  }
  move(seat, k);
}

// Token k must be movable with dice_: call checks this for a person, botMove takes from the same
// options. The board changes at once, while a capture or a finish is announced after the walk, in
// afterMove.
void Table::move(int seat, int k) {
  ++turnSerial_;
  phase_ = Phase::Between;
  const rules::MoveOutcome out = game_->move(k, dice_);
  // Three signs for each move: board seat 0 moving token 3 by a 6 adds "036".
  moveLog_ += static_cast<char>('0' + boardSeat(seat));
  moveLog_ += static_cast<char>('0' + k);
  moveLog_ += static_cast<char>('0' + dice_);
  broadcastAbout(seat, protocol::kMoveResponse, [&](int viewer) {
    return protocol::writeMoveMessage({idFor(viewer, seat), k, out.steps, out.fromYard});
  });
  // At 200 ms a step, 6 steps take 1200 ms. Leaving the yard is shown as one step, whatever the
  // die.
  const Millis walk = server_.config.stepDelay * (out.fromYard ? 1 : out.steps);
  // The outcome travels in the step itself, so a process that takes over during the walk can still
  // announce the capture and pay the finisher.
  TableStepState arrival = tableStep(TableStepState::Kind::Arrive, seat);
  arrival.boardSeat = out.seat;
  if (out.captured) {
    arrival.capturedSeat = out.captured->first;
    arrival.capturedToken = out.captured->second;
  }
  arrival.seatFinished = out.seatFinished;
  arrival.extraRoll = out.extraRoll;
  later(walk, arrival);
}

void Table::afterMove(const TableStepState& a) {
  // The capture is told before a prize is paid, because paying may wait for the store.
  if (a.capturedSeat >= 0) {
    const int owner = playerAt(a.capturedSeat);
    broadcast(protocol::kKillResponse, [&](int viewer) {
      return protocol::writeKillMessage({idFor(viewer, owner), a.capturedToken});
    });
  }
  if (a.seatFinished) {
    paySeat(a.seat, a);
    return;
  }
  proceed(a);
}

// Goes on after a move, directly or once a finisher's prize has been dealt with.
void Table::proceed(const TableStepState& a) {
  if (game_->over()) {
    finish();
    return;
  }
  // A seat that has finished has nothing left to roll for.
  if (!a.extraRoll || game_->finished(a.boardSeat))
    game_->passTurn();
  beginTurn();
}

// Reached from the limit's timer and also from a person's roll call with the value 0. Phase
// Between has no turn to lose, so there it does nothing.
void Table::turnTimedOut() {
  if (phase_ != Phase::Roll && phase_ != Phase::Move)
    return;
  ++turnSerial_;
  const int cur = current();
  broadcast(protocol::kTimeOverResponse,
            [&](int viewer) { return protocol::writeTimeOverMessage({idFor(viewer, cur)}); });
  Player& p = players_[cur];
  server_.log("turn ran out for " + p.alias);
  // A roll sets misses back to 0, so the count grows over turns without one. With missesToDrop at
  // 3, three such turns in a row drop the player, while a roll in between starts the count again.
  if (!p.bot && ++p.misses >= server_.config.missesToDrop) {
    // Sent before leave, which marks the player as out, after which sendTo passes over the seat.
    sendTo(cur, eventFrame(protocol::kMoveMissResponse.name));
    leave(cur, true);
    return;
  }
  phase_ = Phase::Between;
  game_->passTurn();
  beginTurn();
}

void Table::leave(int seat, bool dropped) {
  Player& p = players_[seat];
  if (p.out || phase_ == Phase::Over)
    return;
  server_.log(p.alias + (dropped ? " was dropped from the match" : " left the match"));
  // Read before the board is told of the departure, since that can change whose turn it is.
  const bool theirTurn = game_->turn() == boardSeat(seat) && !game_->finished(boardSeat(seat));
  p.out = true;
  p.detached = false;
  p.pending = {};
  p.resumeTimer.reset();
  server_.forgetToken(p.tokenHash);
  server_.accountDone(p.accountId);
  if (p.conn) {
    p.conn->bind(nullptr, -1, {});
    p.conn.reset();
  }
  broadcast(protocol::kLeftResponse,
            [&](int viewer) { return protocol::writeLeftMessage({idFor(viewer, seat)}); });
  // A seat that has finished keeps its place on the board; its player only stops watching.
  if (!game_->finished(boardSeat(seat)))
    game_->leave(boardSeat(seat));
  // With every person gone the computers would only play on for nobody.
  const bool personRacing = std::any_of(players_.begin(), players_.end(), [&](const Player& q) {
    // The lambda is given the player alone, so the index comes from the address within the vector.
    return !q.bot && !q.out && !game_->finished(boardSeat(static_cast<int>(&q - players_.data())));
  });
  if (game_->over() || !personRacing) {
    finish();
    return;
  }
  // During Starting the Begin step is still open and will start the first turn. Otherwise the
  // leaver's turn ends here, and the raised serials make its limit and any open step do nothing.
  if (theirTurn && phase_ != Phase::Starting) {
    ++turnSerial_;
    ++stepSerial_;
    step_ = {};
    beginTurn();
  }
}

// The prize of the next place, taken from what is left of the pot (the fees held for the table,
// the house's for the computers' seats): a computer's place uses up its prize too, so the sum
// paid never exceeds the pot.
std::int64_t Table::placePrize(int seat) {
  // winners_ holds the places in order, so its size before the push is this seat's place, counted
  // from 0. At four seats and a fee of 100 the pot of 400 pays 300, then 100, then nothing; three
  // seats pay 200 and 100, two pay 200.
  const int place = static_cast<int>(winners_.size());
  winners_.push_back(seat);
  std::int64_t prize = 0;
  if (limit_ == 2 && place == 0)
    prize = 2LL * fee_;
  else if (limit_ == 3 && place <= 1)
    prize = (place == 0 ? 2LL : 1LL) * fee_;
  else if (limit_ == 4 && place <= 1)
    prize = (place == 0 ? 3LL : 1LL) * fee_;
  const std::int64_t paid = std::min(prize, potLeft_);
  potLeft_ -= paid;
  // For a computer the sum leaves the pot but is not noted as a prize.
  if (!players_[seat].bot)
    players_[seat].prize = paid;
  return paid;
}

// A finisher's device asks the game server for its totals as soon as its result shows, so its
// prize and win are written before it hears of them, and the table waits for that write; the
// match's end writes everything else. The write is a settlement of its own, under an id made
// from the match and the seat, which the store takes once only, and it draws the prize from the
// fees the table holds.
void Table::paySeat(int seat, TableStepState arrival) {
  placePrize(seat);
  Player& p = players_[seat];
  if (p.bot) {
    proceed(arrival);
    return;
  }
  server_.accountDone(p.accountId);
  // Without a prize there is nothing to write first, so the result shows at once. The seat stays
  // unsettled and is entered with the match's end.
  if (p.prize <= 0) {
    sendWin(seat);
    proceed(arrival);
    return;
  }
  settleSeat(seat, std::move(arrival));
}

void Table::settleSeat(int seat, TableStepState arrival) {
  Player& p = players_[seat];
  // Looked up in winners_ and not passed in, because after a takeover this is called for a place
  // given out earlier.
  const int place =
      static_cast<int>(std::find(winners_.begin(), winners_.end(), seat) - winners_.begin());
  server::MatchSettlement settlement;
  // Match "ab12" and board seat 2 give "ab12-2", which differs from the id of the final
  // settlement, the bare match id.
  settlement.matchId = matchId_ + "-" + std::to_string(boardSeat(seat));
  settlement.tableId = matchId_;
  settlement.final = false;
  settlement.seats.push_back({p.accountId, p.prize, true, false});
  settlement.record = ObjectWriter()
                          .text("matchId", matchId_)
                          .number("seat", boardSeat(seat))
                          .text("userId", p.alias)
                          .number("place", place + 1)
                          .number("prize", p.prize)
                          .done();
  // While this is above 0, finish puts the end off, so the final settlement knows whether this
  // prize has been written.
  ++settling_;
  const std::uint64_t serial = ++stepSerial_;
  // The step keeps the whole arrival and changes its kind only, so a process that takes over can
  // pay and then go on with the turn.
  arrival.kind = TableStepState::Kind::Pay;
  step_ = arrival;
  changed();
  server_.ask<bool>(
      strand_, "settlement", [settlement](server::Store& s) { return s.settleMatch(settlement); },
      [self = shared_from_this(), seat, serial, arrival](std::optional<bool> done) {
        if (self->fenced_)
          return;
        Player& p = self->players_[seat];
        --self->settling_;
        // Somebody may have left meanwhile and a new step been set, which must not be cleared
        // here.
        if (self->step_.kind == TableStepState::Kind::Pay)
          self->step_ = {};
        if (!done) {
          // Nothing was written: the match's end pays it with the rest.
          self->server_.log("the prize of " + p.alias + " waits for the match's end");
        } else {
          // False only when the store refuses it: not paid twice at the end either.
          if (!*done)
            self->server_.log("the prize of " + p.alias + " in match " + self->matchId_ +
                              " could not be paid");
          p.settled = true;
        }
        self->sendWin(seat);
        if (self->finishWanted_) {
          self->finish();
          return;
        }
        // An unchanged serial means that nothing else has carried the match on since the write
        // began; otherwise the turn is already in other hands.
        if (self->stepSerial_ == serial && self->phase_ != Phase::Over)
          self->proceed(arrival);
      });
}

void Table::sendWin(int seat) {
  Player& p = players_[seat];
  protocol::WinMessage win;
  win.userId = idFor(seat, seat);
  for (int wnr : winners_)
    win.winners.push_back(idFor(seat, wnr));
  // A prize is at most three fees of the dearest table.
  win.winAmount = static_cast<int>(p.prize);
  sendTo(seat, eventFrame(protocol::kWinResponse.name, protocol::writeWinMessage(win)));
}

void Table::finish() {
  if (phase_ == Phase::Over)
    return;
  if (settling_ > 0) {
    // A finisher's prize is being written: the end follows once it is.
    finishWanted_ = true;
    // Freezes play until the prize is written: neither the turn limit nor an open step may act on
    // a match that is ending.
    ++turnSerial_;
    ++stepSerial_;
    return;
  }
  finishWanted_ = false;
  phase_ = Phase::Over;
  ++turnSerial_;
  ++stepSerial_;
  // The board names its loser by board seat, or gives a negative number when the match ended by
  // departures.
  const int loser = game_->loser() >= 0 ? playerAt(game_->loser()) : -1;
  // A match ended by departures: whoever is still racing wins the next place.
  std::vector<int> lastWinners;
  for (int board : game_->racing())
    if (playerAt(board) != loser) {
      placePrize(playerAt(board));
      lastWinners.push_back(playerAt(board));
    }
  // A match that never really began, every opponent having left before a roll of their own, is
  // called off for the one left: the fee comes back instead of a prize, and no win is counted.
  // A forfeit thus moves no coins from the leavers to the one who stays.
  bool calledOff = false;
  if (loser < 0 && lastWinners.size() == 1) {
    const int stayer = lastWinners.front();
    // Holds when the one left is a person and each opponent was a person who never rolled. One
    // computer, or one roll by an opponent, makes it a normal win.
    calledOff = !players_[stayer].bot;
    for (std::size_t i = 0; i < players_.size(); ++i)
      if (static_cast<int>(i) != stayer && (players_[i].bot || players_[i].rolled))
        calledOff = false;
    if (calledOff) {
      // Replaces what placePrize has just given: in a match for two at a fee of 100, the 200
      // become 100.
      players_[stayer].prize = players_[stayer].fee;
      server_.log("match " + matchId_ + " called off: every opponent left before a roll");
    }
  }
  if (loser >= 0)
    players_[loser].lost = !players_[loser].bot;
  // The step is written with the prizes already set, so a process that takes over now can build
  // the same settlement again.
  step_ = tableStep(TableStepState::Kind::Close);
  step_.loser = loser;
  step_.lastWinners = lastWinners;
  step_.calledOff = calledOff;
  changed();
  settleFinal(finalSettlement(loser, calledOff), loser, std::move(lastWinners), 0);
}

// The match's end as one settlement: what the seats not paid yet get, and the record.
server::MatchSettlement Table::finalSettlement(int loser, bool calledOff) const {
  server::MatchSettlement settlement;
  settlement.matchId = matchId_;
  settlement.tableId = matchId_;
  for (const Player& p : players_) {
    // Seats paid by settleSeat are left out, so their prize is not entered a second time. One
    // whose write failed is still unsettled and is paid here.
    if (p.bot || p.settled)
      continue;
    server::SeatResult r;
    r.accountId = p.accountId;
    r.prize = p.prize;
    // In a called-off match the prize is the returned fee, which is not a win.
    r.won = p.prize > 0 && !calledOff;
    r.lost = p.lost;
    settlement.seats.push_back(r);
  }
  ObjectWriter record;
  record.text("matchId", matchId_)
      .number("limit", limit_)
      .number("entryFee", fee_)
      .text("seedHash", seedHash_)
      .text("seed", seed_);
  record.raw().Key("seats");
  record.raw().StartArray();
  for (std::size_t i = 0; i < players_.size(); ++i) {
    const std::string seat = ObjectWriter()
                                 .number("seat", seatsOnBoard_[i])
                                 .text("userId", players_[i].alias)
                                 .text("userName", players_[i].name)
                                 .flag("computer", players_[i].bot)
                                 .number("fee", players_[i].fee)
                                 .number("prize", players_[i].prize)
                                 .done();
    record.raw().RawValue(seat.c_str(), seat.size(), rapidjson::kObjectType);
  }
  record.raw().EndArray();
  auto& w = record.raw();
  w.Key("rolls");
  w.StartArray();
  // Reads the pairs that roll wrote: "25" becomes seat 2 and val 5. The test with i + 1 also holds
  // for an empty log, where size() - 1 would wrap around.
  for (std::size_t i = 0; i + 1 < rollLog_.size(); i += 2) {
    w.StartObject();
    w.Key("seat");
    w.Int64(rollLog_[i] - '0');
    w.Key("val");
    w.Int64(rollLog_[i + 1] - '0');
    w.EndObject();
  }
  w.EndArray();
  w.Key("moves");
  w.StartArray();
  // Reads the triples of move: "036" is seat 0, the name of token 3 and val 6.
  for (std::size_t i = 0; i + 2 < moveLog_.size(); i += 3) {
    w.StartObject();
    w.Key("seat");
    w.Int64(moveLog_[i] - '0');
    w.Key("move");
    textValue(record, protocol::kTokenNames[moveLog_[i + 1] - '0']);
    w.Key("val");
    w.Int64(moveLog_[i + 2] - '0');
    w.EndObject();
  }
  w.EndArray();
  record.raw().Key("allWinner");
  record.raw().StartArray();
  for (int wnr : winners_)
    textValue(record, players_[wnr].alias);
  record.raw().EndArray();
  record.text("looser", loser >= 0 ? players_[loser].alias : std::string());
  if (calledOff)
    record.flag("calledOff", true);
  settlement.record = record.done();
  return settlement;
}

// The match's end is written before anybody hears of it; while the store fails it is tried
// again, and when it keeps failing the players are told and the fees wait to be given back
// (they are, at the latest, when the server stops or starts again).
void Table::settleFinal(server::MatchSettlement settlement, int loser, std::vector<int> lastWinners,
                        int attempt) {
  server_.ask<bool>(
      strand_, "settlement", [settlement](server::Store& s) { return s.settleMatch(settlement); },
      [self = shared_from_this(), settlement, loser, lastWinners,
       attempt](std::optional<bool> done) mutable {
        if (self->fenced_)
          return;
        constexpr int kAttempts = 5;
        // Any answer of the store ends the match here, also a refusal, which is logged; only a
        // missing answer is tried again.
        if (done) {
          if (!*done)
            self->server_.log("match " + self->matchId_ + " could not be settled");
          self->closeMatch(loser, lastWinners);
          return;
        }
        // The players are told of the delay once, at the first failure.
        if (attempt == 0)
          self->broadcast([](int) { return *errorFrame("the result is not written yet"); });
        if (attempt + 1 >= kAttempts || self->server_.draining) {
          self->server_.log("match " + self->matchId_ +
                            " is not settled; its fees wait to be given back");
          self->broadcast([](int) { return *errorFrame("the result could not be written"); });
          // Closed without loser or winners, so no result is announced that was never written.
          self->closeMatch(-1, {});
          return;
        }
        // The waits are 250, 500, 1000 and 2000 ms after attempts 0 to 3. The fifth try gives up,
        // after 3.75 seconds of waiting in all.
        self->stepTimer_.wait(std::chrono::milliseconds(250 << attempt),
                              [self, settlement = std::move(settlement), loser,
                               lastWinners = std::move(lastWinners), attempt]() mutable {
                                self->settleFinal(std::move(settlement), loser,
                                                  std::move(lastWinners), attempt + 1);
                              });
      });
}

// Comes after the settlement was written or given up. Finishers heard of their win from settleSeat
// or paySeat, so only those who got a place through the match's end hear of it here, before the
// game over and the revealed seed.
void Table::closeMatch(int loser, const std::vector<int>& lastWinners) {
  for (int seat : lastWinners)
    if (!players_[seat].bot)
      sendWin(seat);
  if (loser >= 0) {
    broadcast(protocol::kGameOverResponse,
              [&](int viewer) { return protocol::writeGameOverMessage({idFor(viewer, loser)}); });
  }
  protocol::EventFrame end;
  end.event = protocol::kMatchEndEvent;
  end.matchId = matchId_;
  end.seed = seed_;
  std::string text = protocol::writeEventFrame(end);
  broadcast([&](int) { return text; });
  server_.matchesRunning--;
  server_.matchesFinished++;
  step_ = {};
  closed_ = true;
  closeTable();
}

// The connections stay open and, once unbound, may ask for a new seat. Frames still in outgoing_
// hold their own pointer to the connection, so they leave although the player lets go of it here.
void Table::closeTable() {
  server_.tableClosed(shared_from_this());
  for (Player& p : players_) {
    server_.forgetToken(p.tokenHash);
    if (!p.bot)
      server_.accountDone(p.accountId);
    p.resumeTimer.reset();
    if (p.conn) {
      p.conn->bind(nullptr, -1, {});
      p.conn.reset();
    }
  }
}

std::string Table::state(int viewer) const {
  static constexpr const char* kPhases[] = {"waiting", "starting", "roll",
                                            "move",    "between",  "over"};
  protocol::MatchStateMessage m;
  m.matchId = matchId_;
  m.seedHash = seedHash_;
  m.limit = limit_;
  m.details = details(viewer);
  m.phase = kPhases[static_cast<int>(phase_)];
  m.running = game_ != nullptr;
  if (game_) {
    // A match that is over has no turn to show; the places and the board are still filled in.
    if (phase_ != Phase::Over)
      m.turn = idFor(viewer, current());
    m.value = dice_;
    for (std::size_t i = 0; i < players_.size(); ++i) {
      protocol::SeatState seat{idFor(viewer, static_cast<int>(i)), players_[i].out, {}};
      for (int k = 0; k < rules::kTokens; ++k) {
        const rules::Token& t = game_->token(seatsOnBoard_[i], k);
        seat.tokens[k] = {t.place, t.square};
      }
      m.seats.push_back(std::move(seat));
    }
    for (int wnr : winners_)
      m.winners.push_back(idFor(viewer, wnr));
  }
  return protocol::writeMatchStateMessage(m);
}

// The seat comes from the connection and not from the index passed along, which can be out of
// date.
void Table::call(const std::shared_ptr<Session>& conn, int, const PlayCall& c) {
  if (fenced_)
    return;
  const int i = seatOf(conn);
  if (i < 0) {
    refuse(conn, -1, "not seated");
    return;
  }
  switch (c.kind) {
    case PlayCall::Kind::FullUpdate:
      sendTo(i, eventFrame(protocol::kFullUpdateEvent, state(i)));
      return;
    case PlayCall::Kind::Leave:
      // Before the game exists the seat is given back with its fee. Afterwards leaving is a
      // forfeit and the fee stays in the pot.
      if (phase_ == Phase::Waiting || !game_)
        freeSeatBeforeStart(i);
      else
        leave(i, false);
      return;
    case PlayCall::Kind::Roll:
      if (!game_ || phase_ != Phase::Roll || current() != i) {
        refuse(conn, i, "not your turn to roll");
      } else if (c.value == 0) {
        // A die of 0 reports a missed turn and has the same effect as the limit running out.
        turnTimedOut();
      } else if (c.value < 1 || c.value > 6) {
        // The value only has to be a possible die. What is rolled is drawn in roll, whatever
        // number the client named.
        refuse(conn, i, "no such die value");
      } else {
        roll(i);
      }
      return;
    case PlayCall::Kind::Move: {
      if (!game_ || phase_ != Phase::Move || current() != i) {
        refuse(conn, i, "not your turn to move");
        return;
      }
      // The client names the die it is moving for: a move sent for a 4 while a 6 lies on the table
      // belongs to another roll.
      if (c.value != dice_) {
        refuse(conn, i, "stale move");
        return;
      }
      const int k = protocol::tokenIndex(c.token);
      // An unknown token name gives a negative index, which is tested before it is used.
      if (k < 0 || !game_->options(dice_).movable[k]) {
        refuse(conn, i, "token may not move");
        return;
      }
      move(i, k);
      return;
    }
  }
}

void Table::connectionClosed(const std::shared_ptr<Session>& conn, int, bool clean) {
  if (fenced_)
    return;
  // A connection that was replaced or unbound is found at no seat, so its late close does not
  // touch the player who resumed.
  const int i = seatOf(conn);
  if (i < 0)
    return;
  // Before the start a seat does not wait for a resume: it is given back, which lets somebody else
  // sit down.
  if (phase_ == Phase::Waiting || !game_) {
    freeSeatBeforeStart(i);
    return;
  }
  Player& p = players_[i];
  p.conn.reset();
  if (phase_ == Phase::Over || p.out)
    return;
  // A finished player is neither dropped nor waited for, and no frames are kept.
  if (game_->finished(seatsOnBoard_[i]))
    return;
  if (clean) {
    leave(i, false);
    return;
  }
  server_.log(p.alias + " dropped; the seat waits for a resume");
  p.detached = true;
  armResumeWindow(i, server_.config.resumeWindow);
  changed();
}

void Table::armResumeWindow(int seat, Millis window) {
  Player& p = players_[seat];
  p.resumeTimer = std::make_unique<Timer>(strand_, server_.clock());
  p.resumeBy = server_.now() + window;
  // The handler looks for the hash and not for the seat: a resume gives the player a new one, so a
  // timer that had already fired finds nobody to drop.
  const std::string tokenHash = p.tokenHash;
  p.resumeTimer->wait(window, [self = shared_from_this(), tokenHash] {
    if (self->fenced_)
      return;
    for (std::size_t j = 0; j < self->players_.size(); ++j)
      if (self->players_[j].tokenHash == tokenHash && self->players_[j].detached)
        self->leave(static_cast<int>(j), true);
  });
}

void Table::resume(const std::shared_ptr<Session>& conn, const std::string& tokenHash) {
  if (fenced_) {
    // This table runs elsewhere now: the host resumes there.
    conn->bind(nullptr, -1, {});
    conn->cut();
    return;
  }
  int i = -1;
  for (std::size_t j = 0; j < players_.size(); ++j)
    if (players_[j].tokenHash == tokenHash)
      i = static_cast<int>(j);
  // The token is of no use once the player is out or the match over, nor before the game exists,
  // when a lost connection gives up its seat.
  if (i < 0 || players_[i].out || phase_ == Phase::Over || !game_) {
    refuse(conn, -1, "unknown or expired resume token");
    conn->bind(nullptr, -1, {});
    return;
  }
  Player& p = players_[i];
  // Unbound before it is cut, so that the end of the old connection is not reported as a drop of
  // the resumed seat.
  if (p.conn) {
    // The old connection is still thought alive: the new one wins.
    p.conn->bind(nullptr, -1, {});
    p.conn->cut();
  }
  p.resumeTimer.reset();
  // A token serves for one resume: its hash is forgotten, and the new connection's token takes its
  // place.
  server_.forgetToken(p.tokenHash);
  p.tokenHash = sha256Hex(conn->token());
  server_.registerToken(p.tokenHash, shared_from_this());
  p.conn = conn;
  p.detached = false;
  conn->bind(shared_from_this(), i, p.alias);
  server_.log(p.alias + " resumed");
  // Marks the state as changed before the frames below. sendNow flushes first, so the new hash is
  // handed to the cluster before the client hears that the resume worked.
  changed();
  protocol::EventFrame session;
  session.event = protocol::kSessionEvent;
  session.token = conn->token();
  sendNow(conn, frame(session));
  sendNow(conn, eventFrame(protocol::kResumedEvent, state(i)));
  // What was kept follows the full state, in the order in which it happened.
  for (Message& m : p.pending)
    sendNow(conn, std::move(m));
  p.pending = {};
}

}  // namespace ludo::match
