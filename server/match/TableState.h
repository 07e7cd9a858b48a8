// A table's match state as one text: everything another match-server process needs to go on with
// the match where this one left it (the seats, the seed and the rolls drawn so far, the board,
// the turn and what it waits for, the pot, every timer as a deadline on the wall clock, the
// record so far). A table hands it out after every event (MatchConfig::onTableState) and
// MatchServer::adopt rebuilds the table from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/rules/Board.h"

namespace ludo::match {

// The format's number: a reader refuses a state of another format.
inline constexpr int kTableStateFormat = 1;

struct TableSeatState {
  std::string accountId;  // empty for a computer
  std::string alias;
  std::string name;
  std::string fbId;
  int image = 0;
  bool bot = false;
  std::int64_t fee = 0;  // held for the seat
  int serial = -1;       // the seat's number in the table's holds
  std::int64_t balance = 0;
  bool rolled = false;
  bool out = false;
  int misses = 0;
  std::int64_t prize = 0;
  bool lost = false;
  bool settled = false;       // its prize was written when it finished
  std::string tokenHash;      // SHA-256 (hex) of the seat's resume token; empty for a computer
  bool dropped = false;       // its connection is gone and it waits for a resume
  std::int64_t resumeBy = 0;  // the end of its resume window (wall clock, ms), 0 for none
};

struct TableTokenState {
  int place = 0;  // rules::Place
  int square = -1;
};

// What the table waits for besides the turn's limit: a step due at `stepDue` or the store.
struct TableStepState {
  enum class Kind { None, Begin, BotRoll, Pass, BotMove, Arrive, Pay, Close };
  Kind kind = Kind::None;
  int seat = -1;  // the player (seat index) the step is for
  // Arrive and Pay: what the move did that the step goes on from.
  int boardSeat = -1;
  int capturedSeat = -1;  // board seat of the token sent home, -1 for none
  int capturedToken = -1;
  bool seatFinished = false;
  bool extraRoll = false;
  // Close: the match's end as it is being written.
  int loser = -1;
  std::vector<int> lastWinners;
  bool calledOff = false;
};

inline TableStepState tableStep(TableStepState::Kind kind, int seat = -1) {
  TableStepState step;
  step.kind = kind;
  step.seat = seat;
  return step;
}

struct TableState {
  int format = kTableStateFormat;
  std::string tableId;  // the table's id in the ledger and its match's id
  std::uint64_t version = 0;
  std::int64_t writtenAt = 0;  // wall clock, ms since the epoch
  int limit = 0;
  int fee = 0;
  std::string roomCode;
  std::string phase;    // waiting, starting, roll, move, between, over
  bool closed = false;  // the match's end is written and told: nothing left to go on with
  std::string seed;     // empty before the start
  std::string seedHash;
  std::uint64_t rollCount = 0;
  std::vector<TableSeatState> seats;
  std::int64_t firstSeatAt = 0;   // wall clock, ms
  std::int64_t countdownDue = 0;  // wall clock, ms, 0 for none
  // The board, once started.
  bool started = false;
  std::vector<int> seatsOnBoard;  // board seat of each seat
  int turn = 0;
  std::array<std::array<TableTokenState, rules::kTokens>, rules::kSeats> tokens{};
  std::array<bool, rules::kSeats> gone{};
  std::vector<int> finishers;  // board seats
  bool over = false;
  int boardLoser = -1;
  int dice = 0;              // the last roll of the turn, 0 before it
  std::int64_t turnDue = 0;  // wall clock, ms, 0 for none
  TableStepState step;
  std::int64_t stepDue = 0;  // wall clock, ms, 0 for none
  std::vector<int> winners;  // seat indices in finishing order
  std::int64_t pot = 0;
  std::int64_t potLeft = 0;
  int nextSerial = 0;
  std::uint64_t turnSerial = 0;
  std::uint64_t stepSerial = 0;
  bool finishWanted = false;
  // The record so far: each roll as two digits (board seat, value), each move as three (board
  // seat, token, value).
  std::string rolls;
  std::string moves;
};

std::string writeTableState(const TableState& state);
// None for a text that is not a state of this format, or one that does not hold together (seat
// numbers, board seats and winners out of range).
std::optional<TableState> readTableState(std::string_view text);

}  // namespace ludo::match
