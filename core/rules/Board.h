// The board's geometry and numbers, the one definition every part of the game uses: seats,
// tokens, the 52-square track with its start, turn-in and safe squares, the home columns, the
// die, and where the squares lie in the 768 × 1024 design area (origin bottom-left, y up).
#pragma once

#include <array>

namespace ludo::rules {

inline constexpr int kSeats = 4;
inline constexpr int kTokens = 4;
inline constexpr int kTrackSquares = 52;
// A home column has six squares; a token on its last one is home.
inline constexpr int kColumnSquares = 6;
inline constexpr int kHomeIndex = kColumnSquares - 1;
inline constexpr int kDieFaces = 6;
// The roll that brings a token out of its yard, and gives another roll.
inline constexpr int kOpeningRoll = 6;

// The square where each seat's tokens enter the track, and the one from which they turn into
// their home column.
inline constexpr std::array<int, kSeats> kStartBlock = {0, 13, 26, 39};
inline constexpr std::array<int, kSeats> kTurnBlock = {50, 11, 24, 37};
// No capture happens on these.
inline constexpr std::array<int, 8> kSafeBlocks = {0, 8, 13, 21, 26, 34, 39, 47};

constexpr bool isSafeSquare(int square) {
  for (int safe : kSafeBlocks)
    if (safe == square)
      return true;
  return false;
}

// The track square before `square`, the way a captured token runs back.
constexpr int previousSquare(int square) {
  return square == 0 ? kTrackSquares - 1 : square - 1;
}

// A point of the design area.
struct Point {
  float x = 0;
  float y = 0;
};

// Square 0 and the size of a square, in design points.
inline constexpr Point kTrackOrigin{334, 212};
inline constexpr float kSquareSize = 50;

// The 52 track squares' centres, from the origin one square at a time.
std::array<Point, kTrackSquares> trackPositions();
// Each seat's home column, index 0 to 5 (5 being home), in design points.
std::array<std::array<Point, kColumnSquares>, kSeats> homeColumnPositions();

}  // namespace ludo::rules
