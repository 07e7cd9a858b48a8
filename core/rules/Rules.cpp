/*
 * Runs the rules of a match: which tokens a roll may move, where a move ends and what it causes,
 * whose turn follows and when the match is over. A turn goes through options(), then move(), which
 * walks the token with step() and leaves home, safe and capture effects to arrive(). Neither
 * passes the turn; extraRoll in the outcome tells the caller whether the seat rolls again or
 * passTurn() is due. racing() tells who still plays, and turn order, the end and the ranking build
 * on it. computerChoice only reads the game and returns a token for the caller to move.
 */
#include "core/rules/Rules.h"

#include <algorithm>

namespace ludo::rules {

std::vector<int> seatsFor(int players) {
  // Two players take seats 0 and 2, whose start squares 0 and 26 are half the track apart;
  // passTurn relies on this pair.
  if (players == 2)
    return {0, 2};
  if (players == 3)
    return {0, 1, 2};
  return {0, 1, 2, 3};
}

std::optional<Token> step(int seat, Token at, int stepsLeft) {
  if (at.place == Place::Track) {
    if (at.square == kTrackSquares - 1)
      return Token{Place::Track, 0};
    if (at.square == kTurnBlock[seat])
      return Token{Place::Column, 0};
    return Token{Place::Track, at.square + 1};
  }
  // stepsLeft includes this step, so a move that would overshoot is refused at once: from column
  // square 3 two steps reach 5, while three fail because 3 < 3 is false.
  if (at.place == Place::Column && stepsLeft < kColumnSquares - at.square)
    return Token{Place::Column, at.square + 1};
  return std::nullopt;
}

int RollOptions::onlyMove() const {
  if (count != 1)
    return -1;
  for (int k = 0; k < kTokens; ++k)
    if (movable[k])
      return fromYard[k] ? -1 : k;
  return -1;
}

Game::Game(int players)
    : players_(std::clamp(players, 2, 4)), seats_(seatsFor(players_)), turn_(0) {}

int Game::homeCount(int seat) const {
  return static_cast<int>(std::count_if(tokens_[seat].begin(), tokens_[seat].end(),
                                        [](const Token& t) { return t.place == Place::Home; }));
}

int Game::yardCount(int seat) const {
  return static_cast<int>(std::count_if(tokens_[seat].begin(), tokens_[seat].end(),
                                        [](const Token& t) { return t.place == Place::Yard; }));
}

std::vector<int> Game::racing() const {
  std::vector<int> out;
  for (int s : seats_)
    if (!gone_[s] && !finished(s))
      out.push_back(s);
  return out;
}

RollOptions Game::options(int d) const {
  RollOptions o;
  if (over_ || d < 1 || d > kDieFaces || gone_[turn_])
    return o;
  for (int k = 0; k < kTokens; ++k) {
    const Token& t = tokens_[turn_][k];
    const bool out = t.place == Place::Yard && d == kOpeningRoll;
    // A track token can move on any roll: even a six from the turn-in square takes one step to
    // column square 0 and five more to 5, exactly home.
    const bool can = out || (t.place == Place::Track) ||
                     (t.place == Place::Column && d < kColumnSquares - t.square);
    o.movable[k] = can;
    o.fromYard[k] = out;
    o.count += can;
  }
  return o;
}

MoveOutcome Game::move(int k, int d) {
  // Expects a token that options() allows for this roll, since neither k nor d is checked here. t
  // refers to the stored token, so arrive() sees the square where the walk ended.
  Token& t = tokens_[turn_][k];
  if (t.place == Place::Yard) {
    // A six brings the token to its start square, which is safe, and gives another roll.
    MoveOutcome out;
    out.seat = turn_;
    out.token = k;
    out.steps = d;
    t = {Place::Track, kStartBlock[turn_]};
    out.fromYard = true;
    out.path = {t};
    out.safe = true;
    out.extraRoll = true;
    return out;
  }
  std::vector<Token> path;
  for (int left = d; left >= 1; --left) {
    const std::optional<Token> next = step(turn_, t, left);
    if (!next)
      break;
    t = *next;
    path.push_back(t);
  }
  MoveOutcome out = arrive(k, d);
  out.path = std::move(path);
  return out;
}

MoveOutcome Game::arrive(int k, int d) {
  const int s = turn_;
  MoveOutcome out;
  out.seat = s;
  out.token = k;
  out.steps = d;
  Token& t = tokens_[s][k];

  if (t.place == Place::Column && t.square == kHomeIndex) {
    t = {Place::Home, kHomeIndex};
    out.reachedHome = true;
    // The count already includes this token, because its place was set to Home above.
    if (homeCount(s) < kTokens) {
      out.extraRoll = true;
      return out;
    }
    out.seatFinished = true;
    finishers_.push_back(s);
    checkOver();
    out.over = over_;
    if (over_)
      out.ranking = ranking();
    out.extraRoll = !over_ && d == kOpeningRoll;
    return out;
  }

  if (t.place == Place::Track && isSafeSquare(t.square)) {
    out.safe = true;
  } else if (t.place == Place::Track) {
    // Only a lone opponent is captured; two or more opponents on one square share it safely.
    std::optional<std::pair<int, int>> lone;
    int opponents = 0;
    for (int o : seats_) {
      if (o == s || gone_[o])
        continue;
      for (int j = 0; j < kTokens; ++j) {
        // Counts tokens, not seats: one token each of seats 1 and 2 on the square makes 2, and
        // neither is captured. lone holds the last one found, so it has meaning only when the
        // count is 1.
        if (tokens_[o][j].place == Place::Track && tokens_[o][j].square == t.square) {
          ++opponents;
          lone = std::make_pair(o, j);
        }
      }
    }
    if (opponents == 1) {
      tokens_[lone->first][lone->second] = {Place::Yard, -1};
      out.captured = lone;
      out.extraRoll = true;
      return out;
    }
  }
  out.extraRoll = d == kOpeningRoll;
  return out;
}

void Game::passTurn() {
  if (over_)
    return;
  if (players_ == 2) {
    turn_ = turn_ == 0 ? 2 : 0;
    return;
  }
  for (int i = 1; i <= kSeats; ++i) {
    // With three or four players the seats are 0 to players_ - 1, so the modulo wraps correctly:
    // with three, seat 2 is followed by 0.
    const int next = (turn_ + i) % players_;
    if (!gone_[next] && !finished(next)) {
      turn_ = next;
      return;
    }
  }
}

void Game::leave(int seat) {
  if (gone_[seat] || over_)
    return;
  gone_[seat] = true;
  const bool theirTurn = seat == turn_;
  // gone_ has to be set before this, as racing() leaves out gone seats. Ending the match here does
  // not set loser_, but ranking() still lists the seat that remains.
  if (racing().size() <= 1) {
    over_ = true;
    return;
  }
  if (theirTurn)
    passTurn();
}

// Takes the values as given, without deriving or checking them. tokens_ and seats_ stay as they
// are, so token positions have to be set separately.
void Game::restore(int turn, const std::array<bool, kSeats>& gone, std::vector<int> finishers,
                   bool over, int loser) {
  turn_ = turn;
  gone_ = gone;
  finishers_ = std::move(finishers);
  over_ = over;
  loser_ = loser;
}

void Game::checkOver() {
  const std::vector<int> left = racing();
  if (left.size() > 1)
    return;
  over_ = true;
  // When no seat is left racing there is no loser to record, and loser_ keeps its value.
  if (left.size() == 1)
    loser_ = left.front();
}

std::vector<int> Game::ranking() const {
  // Finishers come first, then the seats still racing in seat order; a seat that left without
  // finishing does not appear.
  std::vector<int> order = finishers_;
  for (int s : racing())
    order.push_back(s);
  return order;
}

int computerChoice(const Game& game, int d, const std::function<int(int)>& pick) {
  const RollOptions o = game.options(d);
  if (o.count == 0)
    return -1;
  const int s = game.turn();
  // Leave the yard.
  for (int k = 0; k < kTokens; ++k)
    if (d == kOpeningRoll && game.token(s, k).place == Place::Yard)
      return k;
  // Capture a lone opponent. The landing square is estimated along the track only, as a player
  // counting squares would; a token about to turn into its column may thus aim at nothing.
  for (int k = 0; k < kTokens; ++k) {
    const Token& t = game.token(s, k);
    if (t.place != Place::Track)
      continue;
    int target = t.square + d;
    // Seat 1 on square 50 with a 4 aims at 54 - 52 = 2. Seat 0 on 49 with a 6 keeps 55, which
    // matches no token.
    if (t.square >= kTurnBlock[s] && target >= kTrackSquares)
      target -= kTrackSquares;
    if (isSafeSquare(target))
      continue;
    int opponents = 0;
    for (int other : game.seats()) {
      if (other == s || game.gone(other))
        continue;
      for (int j = 0; j < kTokens; ++j)
        opponents +=
            game.token(other, j).place == Place::Track && game.token(other, j).square == target;
    }
    if (opponents == 1)
      return k;
  }
  // Home stretch.
  for (int k = 0; k < kTokens; ++k) {
    const Token& t = game.token(s, k);
    if (t.place == Place::Track && t.square == kTurnBlock[s] && d == kOpeningRoll)
      return k;
    // The same limit as in options(): from column square 3 only a 1 or a 2 fits.
    if (t.place == Place::Column && d + t.square < kColumnSquares)
      return k;
  }
  // Any track token, at random.
  std::vector<int> onTrack;
  for (int k = 0; k < kTokens; ++k)
    if (game.token(s, k).place == Place::Track)
      onTrack.push_back(k);
  if (onTrack.empty()) {
    for (int k = 0; k < kTokens; ++k)
      if (o.movable[k])
        return k;
  }
  // pick receives the number of candidates and must return an index from 0 to one below it.
  return onTrack[pick(static_cast<int>(onTrack.size()))];
}

}  // namespace ludo::rules
