// A game screen on the harness, with scripted dice and tokens placed straight into a position.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "game/local/PlayAreaLocal.h"
#include "tests/support/EngineFixture.h"

class LocalGameTest : public testing_support::EngineFixture {
 protected:
  void TearDown() override;

  // Builds the screen the way the set-up popups leave the shared values, with playerNames as the
  // names typed in for pass-and-play.
  PlayAreaLocal* startGame(int gameType, int players, int colour = 0, int turn = 0);
  std::string playerNames[4] = {"Ann", "Bob", "Cid", "Dee"};
  // Every seat, the first included, played by the computer opponent, as the simulator plays.
  bool computerOnly = false;

  // The next die faces (1-6), in order.
  void scriptDice(std::initializer_list<int> faces);

  // Puts a token into a state ("inhouse", "outhouse", "inowenpath", "reached") with its tag,
  // keeping yardCount and homeCount in step, then lays the board out.
  void place(int seat, int token, const std::string& state, int tag);

  void tapDie();
  void tapSquare(int square);
  void tapHomeSquare(int seat, int index);
  void tapToken(int seat, int token);
  // Taps the die with the face scripted and waits until the roll has been evaluated.
  void rollByTap(int face);
  // Starts the computer's roll of the seat to play with the face scripted, and waits until the
  // roll has been evaluated.
  void rollByComputer(int face);

  int stateCount(int seat, const std::string& state) const;
  int countEffect(const std::string& file) const;
  bool ringShown(int seat, int token) const;
  engine::Vec2 tokenAt(int seat, int token) const;
  // The home-arrival particle effect is on the board.
  bool hasHomeEffect() const;

  PlayAreaLocal* game = nullptr;
};

// A parameterised case's name as a test name: letters and digits, words joined by '_'.
std::string caseName(const std::string& text);

// Roll animation plus the evaluation delay, with a margin for the float durations.
inline constexpr double kRollEvaluated = 0.45 + 0.1 + 0.02;
// One square of movement.
inline constexpr double kStep = 0.41;
