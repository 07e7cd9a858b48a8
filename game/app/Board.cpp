/*
 * Builds the board's sprites and animates them, with no state of its own: a token's place lives in
 * its node name and tag, and the top bar's open or closed state in the bar's tag. walkStep reads a
 * token through placeOf, asks the rules for the next square and writes it back through setPlace;
 * it moves nothing on the screen, so the caller pairs it with runStepMove. The animation helpers
 * start actions and return at once, and what must wait for the end goes in their callbacks.
 */
#include "game/app/Board.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/app/GameGlobals.h"
#include "game/app/SceneHelpers.h"

using engine::CallFunc;
using engine::DelayTime;
using engine::Hide;
using engine::MoveBy;
using engine::MoveTo;
using engine::RepeatForever;
using engine::RotateBy;
using engine::ScaleTo;
using engine::Sequence;
using engine::Show;
using engine::Spawn;
using engine::Sprite;
using engine::Vec2;

namespace board {

namespace {

constexpr Vec2 kRingPos{23, 23};
constexpr Vec2 kTokenAnchor{0.5f, 0.283f};

// A format with a single %d simply ignores b. The text is cut at 63 characters, which the short
// image names and numbers here do not reach.
std::string numbered(const char* fmt, int a, int b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, a, b);
  return text;
}

}  // namespace

bool isState(const Sprite* token, const std::string& state) {
  return token->getName() == state;
}

// The tag counts on the track and in the column alone; in the yard and at home the square is
// fixed, whatever the tag says.
ludo::rules::Token placeOf(const Sprite* token) {
  using ludo::rules::Place;
  const std::optional<Place> place = ludo::protocol::placeOf(token->getName());
  if (!place || *place == Place::Home)
    return {Place::Home, kHomeIndex};
  if (*place == Place::Yard)
    return {Place::Yard, -1};
  return {*place, token->getTag()};
}

void setPlace(Sprite* token, const ludo::rules::Token& place) {
  token->setName(ludo::protocol::stateName(place.place));
  token->setTag(place.square);
}

// The sprite is written after the rules have answered, so a refused step leaves name and tag as
// they were.
std::optional<ludo::rules::Token> walkStep(int seat, Sprite* token, int stepsLeft) {
  using ludo::rules::Place;
  const ludo::rules::Token at = placeOf(token);
  // A tag outside its square range is no place to walk from.
  if ((at.place == Place::Track && (at.square < 0 || at.square >= kTrackSquares)) ||
      (at.place == Place::Column && (at.square < 0 || at.square > kHomeIndex)))
    return std::nullopt;
  const std::optional<ludo::rules::Token> next = ludo::rules::step(seat, at, stepsLeft);
  if (next)
    setPlace(token, *next);
  return next;
}

// trackPos needs at least 52 entries and homePathPos four columns of six, since both are indexed
// without a check. The two output vectors are refilled from scratch, and squares[q] is track
// square q.
void buildSquares(engine::Node* parent, const std::vector<Vec2>& trackPos,
                  const std::vector<std::vector<Vec2>>& homePathPos, int z,
                  std::vector<Sprite*>& squares, std::vector<std::vector<Sprite*>>& homeSquares) {
  squares.assign(kTrackSquares, nullptr);
  for (int q = 0; q < kTrackSquares; ++q) {
    squares[q] = createSprite(parent, "block.png", trackPos[q], q, z);
    if (ludo::rules::isSafeSquare(q))
      squares[q]->setName(kSafeBlock);
  }
  homeSquares.assign(4, std::vector<Sprite*>(kColumnSquares, nullptr));
  for (int s = 0; s < 4; ++s)
    for (int h = 0; h < kColumnSquares; ++h)
      homeSquares[s][h] = createSprite(parent, "block.png", homePathPos[s][h], 0, z);
}

// The ring turns from the start even while hidden, so showing it later takes no more than
// setVisible(true). ringOf finds it as the token's first child, so anything else added to a token
// must not come before it.
Sprite* addToken(engine::Node* parent, int colour, Vec2 at, int z) {
  Sprite* token = createSprite(parent, numbered("token_%d.png", colour), at, -1, z);
  token->setAnchorPoint(kTokenAnchor);
  token->setName(kInHouse);
  Sprite* ring =
      createSprite(token, numbered("token_%d_ani.png", colour), kRingPos, engine::kInvalidTag, 0);
  ring->setVisible(false);
  ring->runAction(RepeatForever::create(RotateBy::create(kRingTurnTime, 360)));
  return token;
}

Sprite* ringOf(const Sprite* token) {
  const auto& children = token->getChildren();
  return children.empty() ? nullptr : static_cast<Sprite*>(children.front().get());
}

void blinkForever(engine::Node* indicator) {
  indicator->runAction(
      RepeatForever::create(Sequence::create({Show::create(), DelayTime::create(kBlinkHalf),
                                              Hide::create(), DelayTime::create(kBlinkHalf)})));
}

// Frames are numbered from 1: colour 2 gives diceAni_2_1.png to diceAni_2_9.png.
engine::RefPtr<engine::Animation> diceAnimation(int colour) {
  std::vector<std::string> frames;
  for (int f = 1; f <= kDiceFrames; ++f)
    frames.push_back(numbered("diceAni_%d_%d.png", colour, f));
  return engine::Animation::create(frames, kDiceFrame);
}

// Stopping the old actions also drops an unfinished roll together with its callback, and the scale
// is reset because a pulse cut short would leave the die enlarged. Pulse and animation run side by
// side for the same time: 2 × 0.225 s and 9 × 0.05 s are both 0.45 s.
void rollDie(Sprite* die, engine::Animation* animation, std::function<void()> rolled) {
  die->stopAllActions();
  die->setScale(1);
  die->runAction(Sequence::create(
      {ScaleTo::create(kDicePulseHalf, kDicePulseScale), ScaleTo::create(kDicePulseHalf, 1.0f)}));
  die->runAction(
      Sequence::create({engine::Animate::create(animation), CallFunc::create(std::move(rolled))}));
}

// The slide and the pulse both last stepTime. The pulse ends at scale 1, so a token shrunk by
// layOutSharing is back at full size after its step.
void runStepMove(Sprite* token, Vec2 target, float stepTime) {
  token->runAction(Spawn::create({MoveTo::create(stepTime, target),
                                  Sequence::create({ScaleTo::create(stepTime / 2, kStepPulseScale),
                                                    ScaleTo::create(stepTime / 2, 1.0f)})}));
}

void runBackStep(Sprite* token, Vec2 target, float seconds, std::function<void()> next) {
  token->runAction(
      Sequence::create({MoveTo::create(seconds, target), CallFunc::create(std::move(next))}));
}

// Each token stops its running actions first, a kept one too, or a step's pulse would overwrite
// the new scale.
void layOutSharing(const std::vector<Sprite*>& sharing, Vec2 square, bool onTrack,
                   const std::function<bool(size_t)>& keepPlace) {
  const int n = static_cast<int>(sharing.size());
  float x = square.x - 25;
  for (size_t i = 0; i < sharing.size(); ++i) {
    Sprite* t = sharing[i];
    t->stopAllActions();
    t->setScale(1.0f / n);
    // The gap is 50 / (n + 1): two tokens stand about 8.3 left and right of the centre, a single
    // one exactly on it. x advances for a kept token as well, so its slot stays free.
    x += 50.0f / (n + 1);
    if (!keepPlace || !keepPlace(i))
      t->setPosition(x, square.y);
    if (onTrack)
      // Tokens lower on the screen are drawn in front.
      t->setLocalZOrder(50 - (static_cast<int>(std::floor(square.y)) - 162) / 50);
  }
}

TopBar buildTopBar(engine::Node* parent, float y) {
  TopBar topBar;
  topBar.bar = createSprite(parent, "home_top.png", Vec2(384, y), kTopBarClosedTag, kTopBarZ);
  topBar.dropButton =
      createSprite(topBar.bar, "dropdown_btn.png", kDropButtonPos, engine::kInvalidTag, kTopBarZ);
  return topBar;
}

engine::Label* addCoinBalance(Sprite* bar, Vec2 iconPos, int coins, float fontSize, int labelZ) {
  Sprite* coinIcon = createSprite(bar, "coins.png", iconPos, engine::kInvalidTag, 0);
  engine::Label* label =
      createLabelWithTTF(coinIcon, numbered("%d", coins), kFont, kCoinLabelPos, fontSize,
                         engine::Color3B::WHITE, engine::kInvalidTag, labelZ);
  // Anchored at its right edge, the number grows to the left as it gets longer.
  label->setAnchorPoint(Vec2(1, 0.5f));
  return label;
}

Sprite* addBackButton(Sprite* bar) {
  return createSprite(bar, "btn_back.png", kBackButtonPos, engine::kInvalidTag, 0);
}

// The tag changes at once, before the slide has ended. The move is relative, so openings and
// closings must alternate for the bar to return to its place, and the tag sees to that.
void toggleTopBar(const TopBar& topBar) {
  const bool wasClosed = topBar.bar->getTag() == kTopBarClosedTag;
  topBar.bar->setTag(wasClosed ? kTopBarOpenTag : kTopBarClosedTag);
  topBar.bar->runAction(
      MoveBy::create(kTopBarSlideTime, Vec2(0, wasClosed ? -kTopBarTravel : kTopBarTravel)));
  topBar.dropButton->setFlippedY(wasClosed);
}

void closeTopBar(const TopBar& topBar) {
  if (topBar.bar->getTag() != kTopBarOpenTag)
    return;
  toggleTopBar(topBar);
}

}  // namespace board
