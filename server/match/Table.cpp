#include <algorithm>
#include <cmath>

#include "server/match/Fairness.h"
#include "server/match/Internals.h"
#include "server/match/Json.h"

namespace ludo::match {

namespace {

constexpr const char* kComputerNames[] = {"Aarav", "Maya", "Leo",   "Zara", "Noah",  "Ivy",
                                          "Omar",  "Lina", "Ravi",  "Nora", "Kai",   "Sofia",
                                          "Hugo",  "Mira", "Tariq", "Elsa", "Jonah", "Priya"};
constexpr std::size_t kMaxPending = 512;

std::string serialise(const std::function<void(JsonWriter&)>& body) {
  rapidjson::StringBuffer b;
  JsonWriter w(b);
  body(w);
  return {b.GetString(), b.GetSize()};
}

Message event(std::string_view name, const std::string& payload) {
  return std::make_shared<std::string>(envelope(name, payload));
}

const char* stateName(rules::Place p) {
  switch (p) {
    case rules::Place::Yard:
      return "inhouse";
    case rules::Place::Track:
      return "outhouse";
    case rules::Place::Column:
      return "inowenpath";
    case rules::Place::Home:
      return "reached";
  }
  return "";
}

}  // namespace

Table::Table(MatchServer::Impl& server, int limit, int fee, std::string roomCode)
    : server_(server),
      strand_(net::make_strand(server.io)),
      limit_(limit),
      fee_(fee),
      roomCode_(std::move(roomCode)),
      countdown_(strand_),
      turnTimer_(strand_),
      stepTimer_(strand_),
      botRandom_(std::random_device{}()) {}

Table::~Table() {
  std::lock_guard lock(server_.tablesLock);
  server_.tables.erase(this);
}

void Table::shutdownNow() {
  for (Player& p : players_) {
    p.conn.reset();
    p.resumeTimer.reset();
  }
}

std::string Table::idFor(int viewer, int subject) const {
  if (viewer == subject && !players_[subject].bot)
    return players_[subject].accountId;
  return players_[subject].alias;
}

int Table::playerAt(int board) const {
  for (std::size_t i = 0; i < seatsOnBoard_.size(); ++i)
    if (seatsOnBoard_[i] == board)
      return static_cast<int>(i);
  return -1;
}

int Table::seatOf(const std::shared_ptr<Session>& conn) const {
  for (std::size_t i = 0; i < players_.size(); ++i)
    if (players_[i].conn == conn)
      return static_cast<int>(i);
  return -1;
}

void Table::sendTo(int seat, Message message) {
  Player& p = players_[seat];
  if (p.bot || p.out)
    return;
  if (p.conn) {
    p.conn->send(std::move(message));
  } else if (p.detached && p.pending.size() < kMaxPending) {
    p.pending.push_back(std::move(message));
  }
}

void Table::broadcast(const std::function<std::string(int viewer)>& build) {
  for (std::size_t i = 0; i < players_.size(); ++i) {
    const Player& p = players_[i];
    if (p.bot || p.out || (!p.conn && !p.detached))
      continue;
    sendTo(static_cast<int>(i), std::make_shared<std::string>(build(static_cast<int>(i))));
  }
}

void Table::refuse(const std::shared_ptr<Session>& conn, int seat, const std::string& reason) {
  server_.refused++;
  server_.log("refused " + reason + " from " +
              (seat >= 0 ? players_[seat].alias : std::string("an unseated connection")));
  conn->send(std::make_shared<std::string>(errorEvent(reason)));
}

void Table::later(Millis delay, std::function<void()> then) {
  const std::uint64_t serial = ++stepSerial_;
  if (delay.count() <= 0) {
    net::post(strand_, [self = shared_from_this(), serial, then = std::move(then)] {
      if (self->stepSerial_ == serial)
        then();
    });
    return;
  }
  stepTimer_.expires_after(delay);
  stepTimer_.async_wait(
      [self = shared_from_this(), serial, then = std::move(then)](beast::error_code ec) {
        if (!ec && self->stepSerial_ == serial)
          then();
      });
}

std::string Table::details(int viewer) const {
  return serialise([&](JsonWriter& w) {
    w.StartArray();
    for (std::size_t i = 0; i < players_.size(); ++i) {
      const Player& p = players_[i];
      w.StartObject();
      key(w, "userId");
      text(w, idFor(viewer, static_cast<int>(i)));
      key(w, "userName");
      text(w, p.name);
      key(w, "fbId");
      text(w, p.fbId);
      key(w, "image");
      w.Int(p.image);
      w.EndObject();
    }
    w.EndArray();
  });
}

void Table::seat(std::shared_ptr<Session> conn, SeatRequest r, server::Account account) {
  if (phase_ != Phase::Waiting || static_cast<int>(players_.size()) >= limit_) {
    const std::int64_t fee = roomCode_.empty() ? r.entryFee : 0;
    server_.refund(account.id, fee);
    server_.accountDone(account.id);
    conn->send(event("NoUserResponse", "{}"));
    conn->bind(nullptr, -1, {});
    return;
  }
  Player p;
  p.accountId = account.id;
  p.alias = "u" + randomHex(8);
  p.name = account.name.empty() ? r.userName : account.name;
  p.fbId = account.fbId;
  p.image = account.image;
  p.fee = roomCode_.empty() ? r.entryFee : 0;
  p.conn = conn;
  p.token = conn->token();
  players_.push_back(std::move(p));
  const int idx = static_cast<int>(players_.size()) - 1;
  server_.registerToken(players_[idx].token, shared_from_this());
  conn->bind(shared_from_this(), idx, players_[idx].alias);

  const auto now = std::chrono::steady_clock::now();
  if (idx == 0) {
    firstSeatAt_ = now;
    countdown_.expires_after(roomCode_.empty() ? server_.config.countdown
                                               : server_.config.roomWait);
    countdown_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec)
        self->countdownEnded();
    });
  }
  // Seconds of the countdown gone by the device's clock, which runs timeScale times ours.
  const double seconds =
      std::chrono::duration<double>(now - firstSeatAt_).count() * server_.config.timeScale;
  const int elapsed = static_cast<int>(std::clamp(std::floor(seconds), 0.0, 9.0));
  announceSeat(idx, elapsed);
  if (static_cast<int>(players_.size()) == limit_)
    start();
}

// "JoinResponse" to every seated player: the seats so far, the newcomer, the countdown gone.
void Table::announceSeat(int idx, int elapsed) {
  broadcast([&](int viewer) {
    return envelope("JoinResponse", serialise([&](JsonWriter& w) {
                      w.StartObject();
                      key(w, "limit");
                      w.Int(limit_);
                      key(w, "details");
                      const std::string d = details(viewer);
                      w.RawValue(d.c_str(), d.size(), rapidjson::kArrayType);
                      key(w, "userId");
                      text(w, idFor(viewer, idx));
                      key(w, "time");
                      w.Int(elapsed);
                      w.EndObject();
                    }));
  });
}

void Table::freeSeatBeforeStart(int seat) {
  Player p = std::move(players_[seat]);
  players_.erase(players_.begin() + seat);
  server_.refund(p.accountId, p.fee);
  server_.forgetToken(p.token);
  server_.released(shared_from_this(), p.accountId);
  if (p.conn)
    p.conn->bind(nullptr, -1, {});
  server_.log("seat given back before the start by " + p.alias);
  for (std::size_t i = seat; i < players_.size(); ++i)
    if (players_[i].conn)
      players_[i].conn->bind(shared_from_this(), static_cast<int>(i), players_[i].alias);
  if (players_.empty()) {
    countdown_.cancel();
    phase_ = Phase::Over;
    server_.stopAccepting(shared_from_this());
  }
}

void Table::countdownEnded() {
  if (phase_ != Phase::Waiting)
    return;
  if (roomCode_.empty() && server_.config.fillWithComputers && !players_.empty()) {
    fillWithComputers();
    start();
    return;
  }
  // Nobody came: every seat is given back with its fee, and the players may ask again.
  phase_ = Phase::Over;
  server_.stopAccepting(shared_from_this());
  for (Player& p : players_) {
    if (p.conn) {
      p.conn->send(event("NoUserResponse", "{}"));
      p.conn->bind(nullptr, -1, {});
    }
    server_.refund(p.accountId, p.fee);
    server_.forgetToken(p.token);
    server_.accountDone(p.accountId);
    p.conn.reset();
  }
  players_.clear();
}

void Table::fillWithComputers() {
  std::vector<std::string> names(std::begin(kComputerNames), std::end(kComputerNames));
  std::shuffle(names.begin(), names.end(), botRandom_);
  std::size_t next = 0;
  while (static_cast<int>(players_.size()) < limit_) {
    Player bot;
    bot.bot = true;
    bot.alias = "u" + randomHex(8);
    while (std::any_of(players_.begin(), players_.end(),
                       [&](const Player& p) { return p.name == names[next]; }))
      ++next;
    bot.name = names[next++];
    bot.image = static_cast<int>(botRandom_() % 30) + 1;
    players_.push_back(std::move(bot));
    const int idx = static_cast<int>(players_.size()) - 1;
    announceSeat(idx, 9);
  }
}

void Table::start() {
  countdown_.cancel();
  phase_ = Phase::Starting;
  server_.stopAccepting(shared_from_this());
  server_.matchesRunning++;
  seatsOnBoard_ = rules::seatsFor(limit_);
  game_ = std::make_unique<rules::Game>(limit_);
  seed_ = server_.config.fixedSeed.empty() ? randomHex(32) : server_.config.fixedSeed;
  seedHash_ = seedCommitment(seed_);
  matchId_ = randomHex(12);
  for (const Player& p : players_)
    pot_ += p.fee;
  potLeft_ = pot_;
  broadcast([&](int viewer) {
    return envelope("StartResponse", serialise([&](JsonWriter& w) {
                      w.StartObject();
                      key(w, "details");
                      const std::string d = details(viewer);
                      w.RawValue(d.c_str(), d.size(), rapidjson::kArrayType);
                      key(w, "matchId");
                      text(w, matchId_);
                      key(w, "seedHash");
                      text(w, seedHash_);
                      w.EndObject();
                    }));
  });
  later(server_.config.startDelay, [this] { beginTurn(); });
}

void Table::beginTurn() {
  if (game_->over()) {
    finish();
    return;
  }
  phase_ = Phase::Roll;
  dice_ = 0;
  const int cur = current();
  broadcast([&](int viewer) {
    return envelope("TurnResponse", serialise([&](JsonWriter& w) {
                      w.StartObject();
                      key(w, "userId");
                      text(w, idFor(viewer, cur));
                      w.EndObject();
                    }));
  });
  const std::uint64_t serial = ++turnSerial_;
  turnTimer_.expires_after(server_.config.turnLimit);
  turnTimer_.async_wait([self = shared_from_this(), serial](beast::error_code ec) {
    if (!ec && self->turnSerial_ == serial)
      self->turnTimedOut();
  });
  if (players_[cur].bot)
    later(server_.config.botRollDelay, [this, cur] { roll(cur); });
}

void Table::roll(int seat) {
  const int d = rollFromSeed(seed_, rollCount_++);
  dice_ = d;
  record_ += (record_.empty() ? "" : ",") + serialise([&](JsonWriter& w) {
               w.StartObject();
               key(w, "seat");
               w.Int(boardSeat(seat));
               key(w, "val");
               w.Int(d);
               w.EndObject();
             });
  players_[seat].misses = 0;
  const rules::RollOptions o = game_->options(d);
  broadcast([&](int viewer) {
    return envelope("DiceResponse", serialise([&](JsonWriter& w) {
                      w.StartObject();
                      key(w, "userId");
                      text(w, idFor(viewer, seat));
                      key(w, "val");
                      w.Int(d);
                      key(w, "NoOfMoveableCoockie");
                      w.Int(o.count);
                      key(w, "moveAbleCoockie");
                      w.StartObject();
                      for (int k = 0; k < rules::kTokens; ++k) {
                        key(w, protocol::kTokenNames[k]);
                        w.Bool(o.movable[k]);
                      }
                      w.EndObject();
                      w.EndObject();
                    }));
  });
  if (o.count == 0) {
    phase_ = Phase::Between;
    ++turnSerial_;
    later(server_.config.noMoveDelay, [this] {
      game_->passTurn();
      beginTurn();
    });
    return;
  }
  phase_ = Phase::Move;
  if (players_[seat].bot) {
    later(server_.config.botMoveDelay, [this, seat, d, o] {
      int k = -1;
      if (o.count == 1) {
        for (int j = 0; j < rules::kTokens; ++j)
          if (o.movable[j])
            k = j;
      } else {
        k = rules::computerChoice(*game_, d,
                                  [this](int n) { return static_cast<int>(botRandom_() % n); });
      }
      move(seat, k);
    });
  }
}

void Table::move(int seat, int k) {
  ++turnSerial_;
  phase_ = Phase::Between;
  const rules::MoveOutcome out = game_->move(k, dice_);
  moves_ += (moves_.empty() ? "" : ",") + serialise([&](JsonWriter& w) {
              w.StartObject();
              key(w, "seat");
              w.Int(boardSeat(seat));
              key(w, "move");
              text(w, protocol::kTokenNames[k]);
              key(w, "val");
              w.Int(dice_);
              w.EndObject();
            });
  broadcast([&](int viewer) {
    return envelope("MoveResponse", serialise([&](JsonWriter& w) {
                      w.StartObject();
                      key(w, "userId");
                      text(w, idFor(viewer, seat));
                      key(w, "move");
                      text(w, protocol::kTokenNames[k]);
                      key(w, "coockieChange");
                      w.Int(out.steps);
                      key(w, "isFirst");
                      w.Bool(out.fromYard);
                      w.EndObject();
                    }));
  });
  const Millis walk = server_.config.stepDelay * (out.fromYard ? 1 : out.steps);
  later(walk, [this, out] { afterMove(out); });
}

void Table::afterMove(const rules::MoveOutcome& out) {
  const int seat = playerAt(out.seat);
  if (out.captured) {
    const int owner = playerAt(out.captured->first);
    broadcast([&](int viewer) {
      return envelope("KillResponse", serialise([&](JsonWriter& w) {
                        w.StartObject();
                        key(w, "userId");
                        text(w, idFor(viewer, owner));
                        key(w, "Coockie");
                        text(w, protocol::kTokenNames[out.captured->second]);
                        w.EndObject();
                      }));
    });
  }
  if (out.seatFinished)
    paySeat(seat);
  if (game_->over()) {
    finish();
    return;
  }
  // A seat that has finished has nothing left to roll for.
  if (!out.extraRoll || game_->finished(out.seat))
    game_->passTurn();
  beginTurn();
}

void Table::turnTimedOut() {
  if (phase_ != Phase::Roll && phase_ != Phase::Move)
    return;
  ++turnSerial_;
  const int cur = current();
  broadcast([&](int viewer) {
    return envelope("TimeOverResponse", serialise([&](JsonWriter& w) {
                      w.StartObject();
                      key(w, "userId");
                      text(w, idFor(viewer, cur));
                      w.EndObject();
                    }));
  });
  Player& p = players_[cur];
  server_.log("turn ran out for " + p.alias);
  if (!p.bot && ++p.misses >= server_.config.missesToDrop) {
    sendTo(cur, std::make_shared<std::string>(bareEvent("MoveMissResponse")));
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
  const bool theirTurn = game_->turn() == boardSeat(seat) && !game_->finished(boardSeat(seat));
  p.out = true;
  p.detached = false;
  p.pending.clear();
  p.resumeTimer.reset();
  server_.forgetToken(p.token);
  server_.accountDone(p.accountId);
  if (p.conn) {
    p.conn->bind(nullptr, -1, {});
    p.conn.reset();
  }
  broadcast([&](int viewer) {
    return envelope("LeftResponse", serialise([&](JsonWriter& w) {
                      w.StartObject();
                      key(w, "userId");
                      text(w, idFor(viewer, seat));
                      w.EndObject();
                    }));
  });
  if (!game_->finished(boardSeat(seat)))
    game_->leave(boardSeat(seat));
  // With every person gone the computers would only play on for nobody.
  const bool personRacing = std::any_of(players_.begin(), players_.end(), [&](const Player& q) {
    return !q.bot && !q.out && !game_->finished(boardSeat(static_cast<int>(&q - players_.data())));
  });
  if (game_->over() || !personRacing) {
    finish();
    return;
  }
  if (theirTurn && phase_ != Phase::Starting) {
    ++turnSerial_;
    ++stepSerial_;
    beginTurn();
  }
}

void Table::paySeat(int seat) {
  Player& p = players_[seat];
  const int place = static_cast<int>(winners_.size());
  winners_.push_back(seat);
  std::int64_t prize = 0;
  if (limit_ == 2 && place == 0)
    prize = 2LL * fee_;
  else if (limit_ == 3 && place <= 1)
    prize = (place == 0 ? 2LL : 1LL) * fee_;
  else if (limit_ == 4 && place <= 1)
    prize = (place == 0 ? 3LL : 1LL) * fee_;
  // Places are paid in order from the fees taken; a computer's place uses up its prize too, so
  // the sum paid never exceeds the pot.
  const std::int64_t paid = std::min(prize, potLeft_);
  potLeft_ -= paid;
  if (p.bot)
    return;
  p.prize = paid;
  settleSeat(seat, place);
  server_.accountDone(p.accountId);
  sendTo(seat, event("WinResponse", serialise([&](JsonWriter& w) {
                       w.StartObject();
                       key(w, "userId");
                       text(w, idFor(seat, seat));
                       key(w, "allWinner");
                       w.StartArray();
                       for (int wnr : winners_)
                         text(w, idFor(seat, wnr));
                       w.EndArray();
                       key(w, "winAmount");
                       w.Int64(p.prize);
                       w.EndObject();
                     })));
}

// A finisher's device asks the game server for its totals as soon as its result shows, so its
// prize and win are written before it hears of them; the match's end writes everything else.
// The write is a settlement of its own, under an id made from the match and the seat, which the
// store takes once only.
void Table::settleSeat(int seat, int place) {
  Player& p = players_[seat];
  if (p.prize <= 0)
    return;  // nothing to pay or count
  server::MatchSettlement settlement;
  settlement.matchId = matchId_ + "-" + std::to_string(boardSeat(seat));
  settlement.seats.push_back({p.accountId, p.prize, true, false});
  settlement.record = serialise([&](JsonWriter& w) {
    w.StartObject();
    key(w, "matchId");
    text(w, matchId_);
    key(w, "seat");
    w.Int(boardSeat(seat));
    key(w, "userId");
    text(w, p.alias);
    key(w, "place");
    w.Int(place + 1);
    key(w, "prize");
    w.Int64(p.prize);
    w.EndObject();
  });
  try {
    // False only when the store refuses it (a balance would overflow): not retried at the end.
    if (!server_.store.settleMatch(settlement))
      server_.log("the prize of " + p.alias + " in match " + matchId_ + " could not be paid");
    p.settled = true;
  } catch (const std::exception& e) {
    // Nothing was written: the match's end pays it with the rest.
    server_.log("the prize of " + p.alias + " waits for the match's end: " + e.what());
  }
}

void Table::finish() {
  if (phase_ == Phase::Over)
    return;
  phase_ = Phase::Over;
  ++turnSerial_;
  ++stepSerial_;
  const int loser = game_->loser() >= 0 ? playerAt(game_->loser()) : -1;
  // A match ended by departures: whoever is still racing wins the next place.
  for (int board : game_->racing())
    if (playerAt(board) != loser)
      paySeat(playerAt(board));
  if (loser >= 0) {
    players_[loser].lost = !players_[loser].bot;
    server_.accountDone(players_[loser].accountId);
    broadcast([&](int viewer) {
      return envelope("GameOverResponse", serialise([&](JsonWriter& w) {
                        w.StartObject();
                        key(w, "looser");
                        text(w, idFor(viewer, loser));
                        w.EndObject();
                      }));
    });
  }

  server::MatchSettlement settlement;
  settlement.matchId = matchId_;
  for (const Player& p : players_) {
    if (p.bot || p.settled)
      continue;
    server::SeatResult r;
    r.accountId = p.accountId;
    r.prize = p.prize;
    r.won = p.prize > 0;
    r.lost = p.lost;
    settlement.seats.push_back(r);
  }
  settlement.record = serialise([&](JsonWriter& w) {
    w.StartObject();
    key(w, "matchId");
    text(w, matchId_);
    key(w, "limit");
    w.Int(limit_);
    key(w, "entryFee");
    w.Int(fee_);
    key(w, "seedHash");
    text(w, seedHash_);
    key(w, "seed");
    text(w, seed_);
    key(w, "seats");
    w.StartArray();
    for (std::size_t i = 0; i < players_.size(); ++i) {
      w.StartObject();
      key(w, "seat");
      w.Int(seatsOnBoard_[i]);
      key(w, "userId");
      text(w, players_[i].alias);
      key(w, "userName");
      text(w, players_[i].name);
      key(w, "computer");
      w.Bool(players_[i].bot);
      key(w, "fee");
      w.Int64(players_[i].fee);
      key(w, "prize");
      w.Int64(players_[i].prize);
      w.EndObject();
    }
    w.EndArray();
    key(w, "rolls");
    const std::string rolls = "[" + record_ + "]";
    w.RawValue(rolls.c_str(), rolls.size(), rapidjson::kArrayType);
    key(w, "moves");
    const std::string moves = "[" + moves_ + "]";
    w.RawValue(moves.c_str(), moves.size(), rapidjson::kArrayType);
    key(w, "allWinner");
    w.StartArray();
    for (int wnr : winners_)
      text(w, players_[wnr].alias);
    w.EndArray();
    key(w, "looser");
    text(w, loser >= 0 ? players_[loser].alias : std::string());
    w.EndObject();
  });
  if (!server_.store.settleMatch(settlement))
    server_.log("match " + matchId_ + " could not be settled");

  const std::string end = serialise([&](JsonWriter& w) {
    w.StartObject();
    key(w, "event");
    text(w, "MatchEnd");
    key(w, "matchId");
    text(w, matchId_);
    key(w, "seed");
    text(w, seed_);
    w.EndObject();
  });
  broadcast([&](int) { return end; });
  server_.matchesRunning--;
  server_.matchesFinished++;
  closeTable();
}

void Table::closeTable() {
  for (Player& p : players_) {
    server_.forgetToken(p.token);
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
  return serialise([&](JsonWriter& w) {
    w.StartObject();
    if (!matchId_.empty()) {
      key(w, "matchId");
      text(w, matchId_);
      key(w, "seedHash");
      text(w, seedHash_);
    }
    key(w, "limit");
    w.Int(limit_);
    key(w, "details");
    const std::string d = details(viewer);
    w.RawValue(d.c_str(), d.size(), rapidjson::kArrayType);
    key(w, "phase");
    static constexpr const char* kPhases[] = {"waiting", "starting", "roll",
                                              "move",    "between",  "over"};
    text(w, kPhases[static_cast<int>(phase_)]);
    if (game_) {
      if (phase_ != Phase::Over) {
        key(w, "turn");
        text(w, idFor(viewer, current()));
      }
      key(w, "val");
      w.Int(dice_);
      key(w, "tokens");
      w.StartArray();
      for (std::size_t i = 0; i < players_.size(); ++i) {
        w.StartObject();
        key(w, "userId");
        text(w, idFor(viewer, static_cast<int>(i)));
        key(w, "left");
        w.Bool(players_[i].out);
        key(w, "coockies");
        w.StartArray();
        for (int k = 0; k < rules::kTokens; ++k) {
          const rules::Token& t = game_->token(seatsOnBoard_[i], k);
          w.StartObject();
          key(w, "name");
          text(w, protocol::kTokenNames[k]);
          key(w, "state");
          text(w, stateName(t.place));
          key(w, "tag");
          w.Int(t.square);
          w.EndObject();
        }
        w.EndArray();
        w.EndObject();
      }
      w.EndArray();
      key(w, "allWinner");
      w.StartArray();
      for (int wnr : winners_)
        text(w, idFor(viewer, wnr));
      w.EndArray();
    }
    w.EndObject();
  });
}

void Table::call(std::shared_ptr<Session> conn, int, PlayCall c) {
  const int i = seatOf(conn);
  if (i < 0) {
    refuse(conn, -1, "not seated");
    return;
  }
  switch (c.kind) {
    case PlayCall::Kind::FullUpdate:
      sendTo(i, event("FullUpdate", state(i)));
      return;
    case PlayCall::Kind::Leave:
      if (phase_ == Phase::Waiting)
        freeSeatBeforeStart(i);
      else
        leave(i, false);
      return;
    case PlayCall::Kind::Roll:
      if (phase_ != Phase::Roll || current() != i) {
        refuse(conn, i, "not your turn to roll");
      } else if (c.value == 0) {
        turnTimedOut();
      } else if (c.value < 1 || c.value > 6) {
        refuse(conn, i, "no such die value");
      } else {
        roll(i);
      }
      return;
    case PlayCall::Kind::Move: {
      if (phase_ != Phase::Move || current() != i) {
        refuse(conn, i, "not your turn to move");
        return;
      }
      if (c.value != dice_) {
        refuse(conn, i, "stale move");
        return;
      }
      const int k = protocol::tokenIndex(c.token);
      if (k < 0 || !game_->options(dice_).movable[k]) {
        refuse(conn, i, "token may not move");
        return;
      }
      move(i, k);
      return;
    }
  }
}

void Table::connectionClosed(std::shared_ptr<Session> conn, int, bool clean) {
  const int i = seatOf(conn);
  if (i < 0)
    return;
  if (phase_ == Phase::Waiting) {
    freeSeatBeforeStart(i);
    return;
  }
  Player& p = players_[i];
  p.conn.reset();
  if (phase_ == Phase::Over || p.out)
    return;
  if (game_->finished(seatsOnBoard_[i]))
    return;
  if (clean) {
    leave(i, false);
    return;
  }
  server_.log(p.alias + " dropped; the seat waits for a resume");
  p.detached = true;
  p.resumeTimer = std::make_unique<net::steady_timer>(strand_);
  p.resumeTimer->expires_after(server_.config.resumeWindow);
  const std::string token = p.token;
  p.resumeTimer->async_wait([self = shared_from_this(), token](beast::error_code ec) {
    if (ec)
      return;
    for (std::size_t j = 0; j < self->players_.size(); ++j)
      if (self->players_[j].token == token && self->players_[j].detached)
        self->leave(static_cast<int>(j), true);
  });
}

void Table::resume(std::shared_ptr<Session> conn, const std::string& token) {
  int i = -1;
  for (std::size_t j = 0; j < players_.size(); ++j)
    if (players_[j].token == token)
      i = static_cast<int>(j);
  if (i < 0 || players_[i].out || phase_ == Phase::Over || phase_ == Phase::Waiting) {
    refuse(conn, -1, "unknown or expired resume token");
    conn->bind(nullptr, -1, {});
    return;
  }
  Player& p = players_[i];
  if (p.conn) {
    // The old connection is still thought alive: the new one wins.
    p.conn->bind(nullptr, -1, {});
    p.conn->cut();
  }
  p.resumeTimer.reset();
  server_.forgetToken(p.token);
  p.token = conn->token();
  server_.registerToken(p.token, shared_from_this());
  p.conn = conn;
  p.detached = false;
  conn->bind(shared_from_this(), i, p.alias);
  server_.log(p.alias + " resumed");
  conn->send(std::make_shared<std::string>(serialise([&](JsonWriter& w) {
    w.StartObject();
    key(w, "event");
    text(w, "Session");
    key(w, "token");
    text(w, p.token);
    w.EndObject();
  })));
  conn->send(event("Resumed", state(i)));
  while (!p.pending.empty()) {
    conn->send(std::move(p.pending.front()));
    p.pending.pop_front();
  }
}

}  // namespace ludo::match
