/*
 * Computes where the squares lie in design points. The track is built by walking from its origin,
 * each square placed relative to the one before, so a changed step shifts all squares after it;
 * the home columns are straight runs from a first square.
 */
#include "core/rules/Board.h"

namespace ludo::rules {

namespace {

// The direction of the step from square i to square i + 1, in squares.
Point trackStep(int i) {
  if (i <= 3)
    return {0, 1};
  // The steps from 4, 17, 30 and 43 are diagonal: square 4 at (334, 412) is followed by square 5
  // at (284, 462).
  if (i == 4)
    return {-1, 1};
  if (i <= 9)
    return {-1, 0};
  if (i <= 11)
    return {0, 1};
  if (i <= 16)
    return {1, 0};
  if (i == 17)
    return {1, 1};
  if (i <= 22)
    return {0, 1};
  if (i <= 24)
    return {1, 0};
  if (i <= 29)
    return {0, -1};
  if (i == 30)
    return {1, -1};
  if (i <= 35)
    return {1, 0};
  if (i <= 37)
    return {0, -1};
  if (i <= 42)
    return {-1, 0};
  if (i == 43)
    return {-1, -1};
  if (i <= 48)
    return {0, -1};
  return {-1, 0};
}

}  // namespace

std::array<Point, kTrackSquares> trackPositions() {
  std::array<Point, kTrackSquares> track{};
  track[0] = kTrackOrigin;
  // The last step taken is from 50 to 51, which lands on (334, 162), one square below square 0, so
  // the ring closes.
  for (int i = 0; i + 1 < kTrackSquares; ++i) {
    const Point step = trackStep(i);
    track[i + 1] = {track[i].x + step.x * kSquareSize, track[i].y + step.y * kSquareSize};
  }
  return track;
}

std::array<std::array<Point, kColumnSquares>, kSeats> homeColumnPositions() {
  // Each column begins next to its seat's turn-in square: seat 0 turns in from square 50 at (384,
  // 162) to (384, 212) and ends at (384, 462).
  constexpr Point kFirst[kSeats] = {{384, 212}, {84, 512}, {384, 812}, {684, 512}};
  constexpr Point kDirection[kSeats] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
  std::array<std::array<Point, kColumnSquares>, kSeats> home{};
  for (int s = 0; s < kSeats; ++s)
    for (int h = 0; h < kColumnSquares; ++h)
      home[s][h] = {kFirst[s].x + kDirection[s].x * (kSquareSize * h),
                    kFirst[s].y + kDirection[s].y * (kSquareSize * h)};
  return home;
}

}  // namespace ludo::rules
