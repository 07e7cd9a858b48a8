// The rules of a Ludo match in one place: turn order, the die's effect, which tokens may move,
// the walk of a token square by square, captures, safe squares, home, extra rolls, finishing
// order and the computer's choice. Seats are numbered as on the board (0 bottom-left,
// clockwise); two players sit at 0 and 2.
// The match server plays every online match through these rules; the local game screen asks
// them at every decision, and both game screens walk their tokens with step().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/rules/Board.h"

namespace ludo::rules {

// The seats in play for a table of 2, 3 or 4 players, in turn order.
std::vector<int> seatsFor(int players);

enum class Place { Yard, Track, Column, Home };

struct Token {
  Place place = Place::Yard;
  int square = -1;  // track square 0-51 on the track, home index 0-5 in the column, 5 at home
  bool operator==(const Token&) const = default;
};

// One square of a walk of `seat`'s token from `at` with `stepsLeft` squares still to go (at
// least 1): the next track square (51 is followed by 0), the first square of the seat's column
// after its turn-in square, or the next square up the column. Nothing when the token cannot take
// the step: in its yard, at home, or in its column with more squares to go than the column has.
std::optional<Token> step(int seat, Token at, int stepsLeft);

// What a roll lets the seat on turn do.
struct RollOptions {
  std::array<bool, kTokens> movable{};   // tokens that may move, yard tokens included on a 6
  std::array<bool, kTokens> fromYard{};  // the movable tokens that would leave their yard
  int count = 0;                         // how many may move
  // The one token that moves without a choice: exactly one may move and it is not leaving its
  // yard (bringing a token out is always the player's own tap). -1 otherwise.
  int onlyMove() const;
};

// What one move did.
struct MoveOutcome {
  int seat = -1;
  int token = -1;
  int steps = 0;                                // squares to animate (the die value)
  bool fromYard = false;                        // the token left its yard
  std::vector<Token> path;                      // every square the token passes, the last its end
  bool safe = false;                            // it ended on a safe track square
  std::optional<std::pair<int, int>> captured;  // seat and token sent back to the yard
  bool reachedHome = false;
  bool seatFinished = false;  // the seat's fourth token came home
  bool over = false;          // the match ended with this move
  std::vector<int> ranking;   // once it is over: the finishing order, as Game::ranking()
  bool extraRoll = false;     // the same seat rolls again
};

class Game {
 public:
  explicit Game(int players);

  int players() const { return players_; }
  const std::vector<int>& seats() const { return seats_; }
  int turn() const { return turn_; }
  // Gives the turn to a seat in play (a position set up from outside, such as a board).
  void setTurn(int seat) { turn_ = seat; }
  const Token& token(int seat, int k) const { return tokens_[seat][k]; }
  Token& token(int seat, int k) { return tokens_[seat][k]; }
  int homeCount(int seat) const;
  int yardCount(int seat) const;
  bool finished(int seat) const { return homeCount(seat) == kTokens; }
  bool gone(int seat) const { return gone_[seat]; }
  // Seats that have brought all four tokens home, in the order they did.
  const std::vector<int>& finishers() const { return finishers_; }
  // Seats still racing: in play, not finished and not gone.
  std::vector<int> racing() const;
  bool over() const { return over_; }

  RollOptions options(int dieValue) const;
  // Moves token k of the seat on turn by the die value; the move must be one of options().
  MoveOutcome move(int k, int dieValue);
  // What follows once token k of the seat on turn has walked its squares and stands where they
  // end: a capture of a lone opponent, home, the seat's finish, the end of the match, another
  // roll. move() is the walk followed by this.
  MoveOutcome arrive(int k, int dieValue);
  // Passes the turn to the next seat still racing (after a roll that moved nothing or a move
  // without an extra roll). Does nothing once the match is over.
  void passTurn();
  // The seat leaves (left the match or was dropped). The turn passes on if it was theirs.
  void leave(int seat);

  // The finishing order of a match that is over: finishers first, then the seats that were still
  // racing when it ended; the last of these is the loser unless the match ended by departures.
  std::vector<int> ranking() const;
  // The seat that lost: the one left racing when every other seat finished, or -1.
  int loser() const { return loser_; }

  // Sets up a match where another game left it (the tokens through token()): who has gone, who
  // finished in which order, and whether it is over and with which loser.
  void restore(int turn, const std::array<bool, kSeats>& gone, std::vector<int> finishers,
               bool over, int loser);

 private:
  void checkOver();

  int players_;
  std::vector<int> seats_;
  int turn_;
  std::array<std::array<Token, kTokens>, kSeats> tokens_{};
  std::array<bool, kSeats> gone_{};
  std::vector<int> finishers_;
  bool over_ = false;
  int loser_ = -1;
};

// The computer's choice of token for the seat on turn, among the options of a roll that leaves a
// choice: leave the yard on a 6, else capture a lone opponent on an unsafe square, else a token
// that can go home or up its column, else a random track token. `pick` returns an index below its
// argument (the shuffle of the last rule). -1 when nothing may move.
int computerChoice(const Game& game, int dieValue, const std::function<int(int)>& pick);

}  // namespace ludo::rules
