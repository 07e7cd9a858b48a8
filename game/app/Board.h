// The board both game screens play on: the token states and their names, the squares, a token
// with its ring, the step move and the run-back, the layout of tokens that share a square, the
// die's roll and the top bar. The local screen decides moves itself and the online screen shows
// what the server decides; what they draw and how it moves is the same, and lives here.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/protocol/Names.h"
#include "core/rules/Board.h"
#include "core/rules/Rules.h"
#include "platform/engine/actions/Action.h"
#include "platform/engine/base/Geometry.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Node.h"
#include "platform/engine/scene/Sprite.h"

namespace board {

// Token states; a token's node name is its state and its tag is its place: -1 in the yard, the
// track square, or the index in its home column.
inline constexpr const char* kInHouse = ludo::protocol::kInHouse;
inline constexpr const char* kOutHouse = ludo::protocol::kOutHouse;
inline constexpr const char* kInOwnPath = ludo::protocol::kInOwnPath;
inline constexpr const char* kReached = ludo::protocol::kReached;
// The node name of the safe track squares.
inline constexpr const char* kSafeBlock = "safeblock";

// The rules' numbers.
inline constexpr int kTrackSquares = ludo::rules::kTrackSquares;
inline constexpr int kColumnSquares = ludo::rules::kColumnSquares;
inline constexpr int kHomeIndex = ludo::rules::kHomeIndex;
inline constexpr int kTokensPerSeat = ludo::rules::kTokens;
inline constexpr int kDieFaces = ludo::rules::kDieFaces;
inline constexpr int kOpeningRoll = ludo::rules::kOpeningRoll;

// Where a seat that is not in play, or a removed player's pieces, are parked.
inline constexpr engine::Vec2 kOffBoard{100000, 100000};

inline constexpr const char* kFont = "phagspab_4.ttf";

// Timings shared by both boards, in seconds.
inline constexpr float kBlinkHalf = 0.2f;
inline constexpr float kDiceFrame = 0.05f;
inline constexpr int kDiceFrames = 9;
inline constexpr float kDicePulseHalf = 0.225f;
inline constexpr float kDicePulseScale = 2.0f;
inline constexpr float kRingTurnTime = 1.0f;
inline constexpr float kStepGap = 0.01f;
inline constexpr float kStepPulseScale = 1.2f;

// The top bar, in the bar's own coordinates where not said otherwise.
inline constexpr engine::Vec2 kDropButtonPos{384, 49.888f};
inline constexpr engine::Vec2 kCoinLabelPos{119, 38};
inline constexpr engine::Vec2 kBackButtonPos{54.073f, 133.497f};
inline constexpr float kTopBarTravel = 104;
inline constexpr float kTopBarSlideTime = 0.2f;
inline constexpr int kTopBarZ = 100;
inline constexpr int kTopBarClosedTag = 1;
inline constexpr int kTopBarOpenTag = 0;

bool isState(const engine::Sprite* token, const std::string& state);

// A token sprite's place, read from its name and tag; a name that is none of the four states
// (a departed player's token) reads as home, out of the race.
ludo::rules::Token placeOf(const engine::Sprite* token);
// Writes a place into a token sprite's name and tag.
void setPlace(engine::Sprite* token, const ludo::rules::Token& place);
// One square of a token's walk, the same on both boards: the rules' next square for the token of
// `seat` with `stepsLeft` squares to go, written into its name and tag. Nothing (and nothing
// written) when the token cannot take the step.
std::optional<ludo::rules::Token> walkStep(int seat, engine::Sprite* token, int stepsLeft);

// The 52 track squares (tag = index, the safe ones named kSafeBlock) and the four home columns
// of six (tag 0), as "block.png" sprites on `parent` at the given places.
void buildSquares(engine::Node* parent, const std::vector<engine::Vec2>& trackPos,
                  const std::vector<std::vector<engine::Vec2>>& homePathPos, int z,
                  std::vector<engine::Sprite*>& squares,
                  std::vector<std::vector<engine::Sprite*>>& homeSquares);

// A token of `colour` in its yard at `at` (tag -1), with its turning ring hidden as its child.
engine::Sprite* addToken(engine::Node* parent, int colour, engine::Vec2 at, int z);
// The ring of a token made by addToken.
engine::Sprite* ringOf(const engine::Sprite* token);

// The dimmed turn indicator of a panel blinking for ever.
void blinkForever(engine::Node* indicator);
// The roll animation of one colour's die.
engine::RefPtr<engine::Animation> diceAnimation(int colour);
// The die's pulse and its roll animation, then `rolled`.
void rollDie(engine::Sprite* die, engine::Animation* animation, std::function<void()> rolled);

// One square of a move: to `target` in `stepTime`, with a pulse.
void runStepMove(engine::Sprite* token, engine::Vec2 target, float stepTime);
// One square of the run back to the yard after a capture: to `target` in `seconds`, then `next`.
void runBackStep(engine::Sprite* token, engine::Vec2 target, float seconds,
                 std::function<void()> next);

// The tokens sharing the square at `square` side by side within half a square of its centre,
// each scaled to 1 / n, in the order given. On the track, tokens lower on the screen are drawn in
// front. A token for which `keepPlace` answers true is scaled but not moved.
void layOutSharing(const std::vector<engine::Sprite*>& sharing, engine::Vec2 square, bool onTrack,
                   const std::function<bool(size_t)>& keepPlace = nullptr);

// The top bar "home_top.png" at (384, y) on `parent`, closed, with its drop button.
struct TopBar {
  engine::Sprite* bar = nullptr;
  engine::Sprite* dropButton = nullptr;
};
TopBar buildTopBar(engine::Node* parent, float y);
// The coin icon at `iconPos` on the bar and the balance `coins` beside it, right-aligned.
engine::Label* addCoinBalance(engine::Sprite* bar, engine::Vec2 iconPos, int coins, float fontSize,
                              int labelZ);
engine::Sprite* addBackButton(engine::Sprite* bar);
// Opens a closed bar or closes an open one, sliding it and flipping the drop button.
void toggleTopBar(const TopBar& topBar);
// Slides an open bar back up; a closed one stays where it is.
void closeTopBar(const TopBar& topBar);

}  // namespace board
