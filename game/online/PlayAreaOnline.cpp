/*
 * Shows an online match and sends the local player's rolls and token choices to the game server,
 * whose messages decide turns, dice and moves. A turn runs from onTurnStart through rollDice and
 * onDiceValue to a chosen or automatic move, and onMoveResponce then walks the token square by
 * square. The turn flags, such as diceReady and moveSent, keep a tap, the countdown and a message
 * from answering the same step twice. The seats must be complete before seated_ goes up, because
 * the handlers rely on it before touching them.
 */
#include "game/online/PlayAreaOnline.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <optional>

#include "game/app/Board.h"
#include "game/app/ConformPopUp.h"
#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/SceneHelpers.h"
#include "game/app/SpriteEx.h"
#include "game/bridges/Ludo.h"
#include "game/bridges/MatchMessages.h"
#include "game/bridges/NativeInterface.h"
#include "game/online/GameOverMultiplayer.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/nodes/ClippingNode.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/MessageBox.h"
#include "platform/engine/services/Random.h"
#include "platform/engine/services/SettingsStore.h"

using engine::CallFunc;
using engine::DelayTime;
using engine::MoveTo;
using engine::RepeatForever;
using engine::RotateBy;
using engine::ScaleTo;
using engine::Sequence;
using engine::Sprite;
using engine::Vec2;

namespace {

using namespace board;

// Top bar, in the bar's own coordinates.
constexpr Vec2 kCoinIconPos{671.665f, 132.243f};
constexpr Vec2 kFirstPrizeIconPos{290.369f, 129.001f};
constexpr Vec2 kFirstPrizePos{315.771f, 122.544f};
constexpr Vec2 kSecondPrizeIconPos{475.87f, 129.001f};
constexpr Vec2 kSecondPrizePos{504.771f, 122.544f};
constexpr float kTopBarDrop = 15;

constexpr float kBarFontSize = 30;
constexpr float kNameFontSize = 20;
constexpr float kAvatarScale = 0.6105263f;
constexpr float kAccountPictureScale = 0.29f;

// Drawing order.
constexpr int kBackgroundZ = 0;
constexpr int kBoardLayerZ = 0;
// Within the board layer the squares lie under the board picture. Touches are matched against
// their bounding boxes in chooseToken.
constexpr int kSquareZ = -1;
constexpr int kBoardPictureZ = 1;
// Equal to the board picture's order without competing with it: tokens are children of the screen,
// the picture is a child of the board layer at order 0, so tokens draw above the whole board.
constexpr int kTokenZ = 1;
constexpr int kPanelZ = 10;
constexpr int kIndicatorZ = -1;
constexpr int kRingZ = 10;
constexpr int kDieZ = 10;
constexpr int kNameZ = 100;
constexpr int kAvatarZ = 100;

// Timings of a turn, in seconds.
constexpr int kTurnSeconds = 15;
constexpr float kTimerTick = 1.0f;
// The roll animation's length: highlights and automatic moves wait for it.
constexpr float kAfterRoll = 0.45f;

// Token moves, in seconds.
constexpr float kChosenPulseScale = 1.1f;
constexpr float kChosenPulseHalf = 0.5f;
// Time for one square on the way back, so a token 30 squares past its start needs about 0.06 s of
// movement.
constexpr float kRunBackStep = 0.002f;
constexpr float kIntoYardTime = 0.05f;
constexpr float kReachedScale = 0.5f;
constexpr int kHomeEffectZ = 500;
constexpr const char* kLayoutKey = "checkCookieOnOneBloack";

// Counts places from 0. A place past the third has no text and gives null, which the caller must
// test.
const char* placeText(std::size_t place) {
  static const char* const kTexts[] = {"YOU ARE FIRST WINNER", "YOU ARE SECOND WINNER",
                                       "YOU ARE THIRD WINNER"};
  return place < std::size(kTexts) ? kTexts[place] : nullptr;
}

// The two ring places that differ once the board is turned for a player other than the first.
constexpr Vec2 kTurnedRingTopLeft{104.041f, 1024.0f - 957.531f};
constexpr Vec2 kTurnedRingBottomRight{665.738f, 1024.0f - 64.857f};

// The attribute lets the compiler check the arguments against the format string, as it does for
// printf.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  // vsnprintf cuts longer text to 127 characters plus the terminator, so this helper suits short
  // labels, keys and file names only.
  char buffer[128];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
}

// Message handlers receive plain C strings. Building a std::string from null, or printing null
// with %s, is undefined, so null becomes an empty text first.
const char* orEmpty(const char* text) {
  return text ? text : "";
}

}  // namespace

engine::RefPtr<engine::Scene> PlayAreaOnline::createScene() {
  return createSceneWith<PlayAreaOnline>();
}

engine::RefPtr<PlayAreaOnline> PlayAreaOnline::create() {
  return engine::createNode<PlayAreaOnline>();
}

Vec2 PlayAreaOnline::toScreen(Vec2 design) const {
  return designToWindow(design, winSize.height);
}

// Tokens are children of the screen while the squares turn with the board layer. Going through
// world coordinates applies the layer's rotation, so a token lands on the square as the player
// sees it.
Vec2 PlayAreaOnline::boardToScreen(Vec2 boardPoint) const {
  return convertToNodeSpace(boardLayer->convertToWorldSpace(boardPoint));
}

std::string PlayAreaOnline::localUserId() const {
  return engine::SettingsStore::shared().getStringForKey("userId");
}

// The id doubles as the sign of an occupied seat: seatPlayers leaves it empty where nobody sits,
// and onLeftResponse clears it when a player goes.
bool PlayAreaOnline::isSeatInPlay(int seat) const {
  return seated_ && seat >= 0 && seat < 4 && !userIdStack[seat].empty();
}

bool PlayAreaOnline::isLocalTurn() const {
  // With two players the local player is seat 0 or 2; with more, the seat is the list position.
  // Either way it is the seat the board was turned for.
  return seated_ && WhichPlayerTurn >= 0 && WhichPlayerTurn < 4 && WhichPlayerTurn == mySeat;
}

// ---- building ----

bool PlayAreaOnline::init() {
  if (!ScreenLayer::init())
    return false;
  // This global outlives the screen, and a place without a text of its own leaves it untouched.
  // Without the reset, the result could show the text of an earlier match.
  multiResponse.clear();
  registerTouchListener();
  Touch_Enable();
  // Messages may arrive from here on, before any seat exists. The handlers that touch seats return
  // early while seated_ is false.
  Ludo::getInstance()->setListener(this);

  createBackgroundSprite(this, "bg.png", Vec2(winSize.width / 2, winSize.height / 2),
                         engine::kInvalidTag, kBackgroundZ);
  diceValue = 1;
  // No seat plays until the server names one.
  WhichPlayerTurn = -1;
  buildTopBar();

  auto layer = engine::Layer::create();
  boardLayer = layer.get();
  // Turns about the window centre.
  boardLayer->setAnchorPoint(Vec2(0.5f, 0.5f));
  boardLayer->setPosition(Vec2(winSize.width / 2, winSize.height / 2));
  addChild(boardLayer, kBoardLayerZ);
  boardPicture = createSprite(boardLayer, "board.png", Vec2(384, winSize.height / 2),
                              engine::kInvalidTag, kBoardPictureZ);

  // At most a full table takes part; further entries have no seat.
  const int players = static_cast<int>(std::min<std::size_t>(activeUsersId.size(), 4));
  // The screen still opens without a table: the top bar and the back button work, while seated_
  // stays false and board touches and messages have no effect on seats.
  if (players <= 1) {
    engine::log("r-> no players to seat (%d)", players);
    return true;
  }
  // Must come before the colours and buildSeat: it sets mySeat, turns the board layer and fills
  // the position tables that they read.
  seatPlayers(players);
  buildSquares();

  seatColors.assign(4, 0);
  // The remainder of a negative number is negative in C++, so 4 is added before the second
  // remainder: -1 gives -1, then 3. The result is a valid index from 0 to 3.
  const int colour = ((selectedColor % 4) + 4) % 4;
  // Colours run round the table from the local seat, which gets the chosen one. With colour 1 and
  // mySeat 2, seats 0 to 3 get colours 3, 0, 1 and 2.
  for (int s = 0; s < 4; ++s)
    seatColors[s] = ((colour + s - mySeat) % 4 + 4) % 4;
  // The picture's own turn cancels the layer's, so the chosen colour's yard lies bottom-left.
  const float layerTurn = boardLayer->getRotation();
  // For the third of three players with colour 1 the layer stands at -180 and the picture at 180 -
  // 90 = 90, which nets -90. The first player gets the same -90 from the picture alone.
  boardPicture->setRotation(userIndex == 0 ? -90.0f * colour
                                           : std::abs(layerTurn) - 90.0f * colour);

  // Kept by colour and not by seat. A roll finds its animation through seatColors of the seat
  // whose turn it is.
  for (int c = 0; c < 4; ++c)
    diceAnimations_[c] = diceAnimation(c);
  // Empty seats are built too and parked off the board, so later loops over panels, rings and
  // tokens need no null checks once seated_ is true.
  for (int s = 0; s < 4; ++s)
    buildSeat(s);

  dieSprite = createSprite(this, "dice_1_1.png", kOffBoard, engine::kInvalidTag, kDieZ);
  // Raised last, when everything the handlers dereference exists.
  seated_ = true;
  return true;
}

void PlayAreaOnline::buildTopBar() {
  const TopBar bar = board::buildTopBar(this, winSize.height - kTopBarDrop);
  topBar = bar.bar;
  dropButton = bar.dropButton;
  coinLabel = addCoinBalance(topBar, kCoinIconPos, NativeInterface::GetCoins(), kBarFontSize, 0);
  firstPrizeIcon =
      createSprite(topBar, "1st_winner.png", kFirstPrizeIconPos, engine::kInvalidTag, 0);
  firstPrizeLabel = createLabelWithTTF(topBar, "0", kFont, kFirstPrizePos, kBarFontSize,
                                       engine::Color3B::WHITE, engine::kInvalidTag, 0);
  secondPrizeIcon =
      createSprite(topBar, "2nd_winner.png", kSecondPrizeIconPos, engine::kInvalidTag, 0);
  secondPrizeLabel = createLabelWithTTF(topBar, "0", kFont, kSecondPrizePos, kBarFontSize,
                                        engine::Color3B::WHITE, engine::kInvalidTag, 0);
  backButton = addBackButton(topBar);
}

void PlayAreaOnline::seatPlayers(int players) {
  const std::string me = localUserId();
  // Stays 0 if the local id is not in the list, and the board is then shown from the first seat.
  userIndex = 0;
  for (int i = 0; i < players; ++i)
    if (online::sameUser(activeUsersId[i], me))
      userIndex = i;

  // Every seat starts empty, so nothing of an earlier match (a name, a picture) shows in a seat
  // that nobody takes now.
  for (int s = 0; s < 4; ++s) {
    userIdStack[s].clear();
    userNameStack[s].clear();
    userFbIdStack[s].clear();
    userImageIdStack[s] = 0;
  }
  for (int i = 0; i < players; ++i) {
    // Two players sit opposite each other: list entries 0 and 1 take seats 0 and 2. Three players
    // take seats 0, 1 and 2 and leave seat 3 empty.
    const int seat = players == 2 ? 2 * i : i;
    const auto index = static_cast<std::size_t>(i);
    userIdStack[seat] = activeUsersId[index];
    // The lists run parallel to the ids but may be shorter. A missing entry gets an empty name or
    // account id, or image id 0.
    userNameStack[seat] = index < activeUsersName.size() ? activeUsersName[index] : "";
    userFbIdStack[seat] = index < activeUsersFbId.size() ? activeUsersFbId[index] : "";
    userImageIdStack[seat] = index < activeUsersImageId.size() ? activeUsersImageId[index] : 0;
  }

  // rewriteSeatTables compares this with kTwoPlayers, so it has to be set before that call at the
  // end.
  PlayerType = players + kPlayerTypeOffset;
  const long fee = entryFeeAmount;
  // With a fee of 100, two players play for 200 and no second prize, three for 200 and 100, four
  // for 300 and 100. The prizes add up to the fees of the table.
  if (players == 2) {
    firstPrizeLabel->setString(format("%ld", 2 * fee));
    secondPrizeIcon->setPosition(kOffBoard);
    secondPrizeLabel->setPosition(kOffBoard);
  } else {
    firstPrizeLabel->setString(format("%ld", (players == 3 ? 2 : 3) * fee));
    secondPrizeLabel->setString(format("%ld", fee));
  }

  mySeat = players == 2 ? 2 * userIndex : userIndex;
  // Brings the local seat to the same place on the window: half a turn for the second of two
  // players, otherwise a quarter turn for each place in the list, so -270 for the fourth.
  boardLayer->setRotation(players == 2 ? (userIndex == 0 ? 0.0f : -180.0f) : -90.0f * userIndex);
  rewriteSeatTables();
}

void PlayAreaOnline::rewriteSeatTables() {
  // Every build starts from the constant tables, so a second match turns the board from the same
  // base as the first.
  namespace base = boardTables;
  // A two-player board keeps the constant ring places even when it is turned by half a turn.
  const bool turnedRing = PlayerType != kTwoPlayers && userIndex > 0;
  for (int s = 0; s < 4; ++s) {
    // Counts the place from the local seat, which always takes place 0 of the constant tables.
    // With mySeat 1, seats 0 to 3 read places 3, 0, 1 and 2.
    const int from = ((s - mySeat) % 4 + 4) % 4;
    // The token tables are flat, four entries to a seat, so token k of seat s stands at 4 * s + k.
    // A seat's four entries move as one group.
    for (int k = 0; k < 4; ++k) {
      posCookie2[4 * s + k] = base::kCookie[4 * from + k];
      posCookieReached2[4 * s + k] = base::kCookieReached[4 * from + k];
    }
    posPlayerDetail2[s] = base::kPlayerDetail[from];
    posPlayerProfile2[s] = base::kPlayerProfile[from];
    posPlayerName2[s] = base::kPlayerName[from];
    posPlayerDice2[s] = base::kDice[from];
    posPlayerProgress2[s] = base::kPlayerProgress[from];
    if (turnedRing && from == 1)
      posPlayerProgress2[s] = kTurnedRingTopLeft;
    if (turnedRing && from == 3)
      posPlayerProgress2[s] = kTurnedRingBottomRight;
  }
}

void PlayAreaOnline::buildSquares() {
  // The same squares as the local board, in the layer's coordinates so that they turn with it.
  trackPos = computeTrackPositions();
  for (Vec2& p : trackPos)
    p = toScreen(p);
  homePathPos = computeHomePathPositions();
  for (auto& column : homePathPos)
    for (Vec2& p : column)
      p = toScreen(p);

  board::buildSquares(boardLayer, trackPos, homePathPos, kSquareZ, squareSprites,
                      homeSquareSprites);
}

void PlayAreaOnline::buildSeat(int s) {
  const int colour = seatColors[s];
  const Vec2 panelAt = designPoint(posPlayerDetail2[s]);
  panels[s] =
      createSprite(this, "player_detail_1.png", toScreen(panelAt), engine::kInvalidTag, kPanelZ);
  // The design is centred on x = 384, so this picks the panel and indicator pictures meant for the
  // right half.
  const bool rightSide = panelAt.x > 384;
  if (rightSide)
    panels[s]->setTexture("player_detail_2.png");
  // Read after the picture has been chosen, because the indicator is centred in the panel that is
  // finally shown.
  const engine::Size panelSize = panels[s]->getContentSize();
  turnIndicators[s] = createSprite(panels[s], rightSide ? "bg_indicator2.png" : "bg_indicator.png",
                                   Vec2(panelSize.width / 2, panelSize.height / 2),
                                   engine::kInvalidTag, kIndicatorZ);
  turnIndicators[s]->setVisible(false);

  auto ringPicture = Sprite::create("timer_gameplay.png");
  auto ring = engine::ProgressTimer::create(ringPicture.get());
  ring->setType(engine::ProgressTimer::Type::RADIAL);
  ring->setReverseDirection(true);
  ring->setMidpoint(Vec2(0.5f, 0.5f));
  // Hidden and full until its seat's turn, when onTurnStart shows it and runs it down to 0.
  ring->setVisible(false);
  ring->setPosition(toScreen(designPoint(posPlayerProgress2[s])));
  ring->setPercentage(100);
  addChild(ring.get(), kRingZ);
  turnRings[s] = ring.get();

  nameLabels[s] =
      createLabelWithTTF(this, userNameStack[s], kFont, toScreen(designPoint(posPlayerName2[s])),
                         kNameFontSize, engine::Color3B::WHITE, engine::kInvalidTag, kNameZ);

  buildAvatar(s, toScreen(designPoint(posPlayerProfile2[s])));

  for (int k = 0; k < 4; ++k) {
    tokens[s][k] = addToken(this, colour, toScreen(designPoint(posCookie2[4 * s + k])), kTokenZ);
  }

  // The ring needs no parking: it is hidden already and shows only for the seat whose turn it is.
  // The indicator goes along as a child of the panel.
  if (userIdStack[s].empty()) {
    panels[s]->setPosition(kOffBoard);
    nameLabels[s]->setPosition(kOffBoard);
    avatars[s]->setPosition(kOffBoard);
    for (Sprite* token : tokens[s])
      token->setPosition(kOffBoard);
  }
}

void PlayAreaOnline::buildAvatar(int s, Vec2 at) {
  // Image id 0 asks for the account picture. If none can be made, control falls through and the
  // built-in picture for id 0 is loaded instead.
  if (userImageIdStack[s] == 0) {
    const AccountPicture account =
        addAccountPicture(this, userFbIdStack[s], "white2.png", at,
                          Vec2(kAccountPictureScale, kAccountPictureScale), kAvatarZ);
    if (account.picture) {
      avatars[s] = account.picture;
      return;
    }
  }
  // A seat with an odd account id (it would go into an address) shows its built-in avatar.
  auto picture = SpriteEx::create();
  avatars[s] = picture.get();
  picture->setPosition(at);
  picture->setTexture(format("avtar_dp_%d.png", userImageIdStack[s]));
  picture->setScale(kAvatarScale);
  addChild(picture.get(), kAvatarZ);
}

// Timing runs on scheduled callbacks and actions, so there is nothing to do per frame.
void PlayAreaOnline::update(float) {}

void PlayAreaOnline::onExit() {
  Ludo* ludo = Ludo::getInstance();
  // The usual ways out have removed the listener before this runs, so the test catches a screen
  // replaced in some other way. It also spares a connection for which another object is listening
  // by now.
  if (ludo->getListener() == this) {
    engine::log("r-> leaving the board while still in the match");
    ludo->SocketDisconnect();
    ludo->removeListener();
  }
  ScreenLayer::onExit();
}

// ---- touches ----

bool PlayAreaOnline::onTouchBegan(engine::Touch* touch, engine::Event*) {
  touchPoint_ = touchPoint(touch);
  const Vec2 world = convertToWorldSpace(touchPoint_);
  // The touch is kept in two systems: the screen's for the die and for tokens in a yard, and the
  // turned board layer's for the squares.
  boardTouchPoint_ = boardLayer->convertToNodeSpace(world);
  if (hasPopup())
    return true;

  const Vec2 inBar = topBar->convertToNodeSpace(world);
  if (dropButton->getBoundingBox().containsPoint(inBar)) {
    // A tap while the bar is still sliding is swallowed, so a second slide cannot start from a
    // halfway position.
    if (topBar->getNumberOfRunningActions() == 0)
      toggleTopBar();
    return true;
  }
  if (backButton->getBoundingBox().containsPoint(inBar)) {
    TapSound();
    openQuitPopup();
    return true;
  }
  // The bar above works without a table. The die and the squares below exist only once the seats
  // are built.
  if (!seated_)
    return true;

  // The time test keeps a roll and a time-out apart: once the count is 0, the next tick reports an
  // unrolled turn, and a tap in that last second must not roll as well.
  if (dieSprite->getBoundingBox().containsPoint(touchPoint_) && isLocalTurn() && diceReady &&
      turnRemainSec > 0) {
    rollDice();
    return true;
  }
  chooseToken(touchPoint_);
  return true;
}

void PlayAreaOnline::onTouchMoved(engine::Touch* touch, engine::Event*) {
  touchPoint_ = touchPoint(touch);
}

void PlayAreaOnline::onTouchEnded(engine::Touch* touch, engine::Event*) {
  touchPoint_ = touchPoint(touch);
}

void PlayAreaOnline::toggleTopBar() {
  TapSound();
  board::toggleTopBar({topBar, dropButton});
}

void PlayAreaOnline::openQuitPopup() {
  auto popup = ConformPopUp::create();
  if (!popup)
    return;
  openGrowingPopup(popup.get());
}

void PlayAreaOnline::chooseToken(Vec2 screenPoint) {
  // tokenChosen falls only when onDiceValue has offered a choice, so a tap before the dice message
  // or after a choice does nothing.
  if (!isLocalTurn() || tokenChosen || moveSent)
    return;
  // A token on the board is chosen by its square, which stays put under a moving token.
  int track = -1;
  for (int q = 0; q < kTrackSquares; ++q)
    if (squareSprites[q]->getBoundingBox().containsPoint(boardTouchPoint_))
      track = q;
  int column = -1, index = -1;
  for (int s = 0; s < 4; ++s)
    for (int h = 0; h < kColumnSquares - 1; ++h)
      if (homeSquareSprites[s][h]->getBoundingBox().containsPoint(boardTouchPoint_)) {
        column = s;
        index = h;
      }

  // Tokens sharing a square carry the same tag, so a tap on them takes the lowest-numbered movable
  // one.
  for (int k = 0; k < 4; ++k)
    for (int l = 0; l < 4; ++l) {
      if (!movableTokens[k][l])
        continue;
      Sprite* token = tokens[k][l];
      const std::string& state = token->getName();
      // A yard token is hit by its own box, a track token by its square, a column token by seat
      // and square. The tests for >= 0 keep a tap beside the squares, which leaves -1, from
      // matching a token whose tag is -1.
      const bool chosen =
          (state == kInHouse && token->getBoundingBox().containsPoint(screenPoint)) ||
          (state == kOutHouse && token->getTag() == track && track >= 0) ||
          (state == kInOwnPath && k == column && token->getTag() == index && index >= 0);
      if (chosen) {
        sendChosenToken(k, l);
        return;
      }
    }
}

void PlayAreaOnline::sendChosenToken(int seat, int token) {
  moveSent = true;
  engine::log("r-> sendUserMoves");
  // The token only pulses here. It starts to walk when the server's move message arrives, and
  // moveCookie then stops the pulse and restores the scale.
  tokens[seat][token]->runAction(
      RepeatForever::create(Sequence::create({ScaleTo::create(kChosenPulseHalf, kChosenPulseScale),
                                              ScaleTo::create(kChosenPulseHalf, 1.0f)})));
  online::sendTokenMove(token, diceValue);
  for (bool& movable : movableTokens[seat])
    movable = false;
  tokenChosen = true;
}

// ---- turn flow ----

void PlayAreaOnline::stopIndicators() {
  for (Sprite* indicator : turnIndicators) {
    // onDiceValue calls this before it checks seated_, so the indicators may not have been built.
    if (!indicator)
      continue;
    indicator->stopAllActions();
    indicator->setVisible(false);
  }
}

void PlayAreaOnline::placeDie() {
  // Needs WhichPlayerTurn between 0 and 3; both callers check that first.
  dieSprite->setPosition(toScreen(designPoint(posPlayerDice2[WhichPlayerTurn])));
}

void PlayAreaOnline::onTurnStart(const char* message) {
  engine::log("r-> Turn = %s", orEmpty(message));
  // The countdown and the flags restart before the message is read, so even an unreadable turn
  // message ends the previous turn's count.
  unschedule(kTimerKey);
  turnRemainSec = kTurnSeconds;
  moveSent = false;
  localTurnThisTurn = false;
  localDiceThisTurn = false;
  // A choice left over from an earlier roll is no choice in this turn: only this turn's dice
  // message offers tokens again.
  for (auto& seat : movableTokens)
    for (bool& movable : seat)
      movable = false;
  schedule([this](float) { turnTimeCounter(); }, kTimerKey, kTimerTick);

  const std::optional<online::UserMessage> turn = online::readTurnMessage(orEmpty(message));
  if (!turn || !seated_)
    return;
  for (int s = 0; s < 4; ++s) {
    turnIndicators[s]->stopAllActions();
    turnIndicators[s]->setVisible(false);
    turnRings[s]->stopAllActions();
    turnRings[s]->setPercentage(100);
    turnRings[s]->setVisible(false);
    if (online::sameUser(userIdStack[s], turn->userId))
      WhichPlayerTurn = s;
  }
  // Before the first turn that names a seated player there is no seat to show.
  if (WhichPlayerTurn < 0 || WhichPlayerTurn > 3) {
    engine::log("r-> turn for nobody at the table");
    return;
  }
  const int seat = WhichPlayerTurn;
  turnRings[seat]->setVisible(true);
  // The ring is for the eye and runs on its own duration. The time-out is decided by turnRemainSec
  // in turnTimeCounter.
  turnRings[seat]->runAction(engine::ProgressFromTo::create(turnDuration, 100, 0));
  blinkForever(turnIndicators[seat]);
  // The previous roll may still be looping while it waits for a value. It is ended here, and
  // diceRotate below shows the last value in the new seat's colour.
  dieSprite->stopAllActions();
  awaitingServerDie_ = false;
  dieSprite->setScale(1);
  placeDie();
  diceRotate();

  // Another player's turn: a die left ready from a turn the server ended without its time-out
  // message must not roll a 0 for that player.
  diceReady = false;
  if (online::sameUser(turn->userId, localUserId())) {
    localTurnThisTurn = true;
    NativeInterface::VibrateDevice();
    diceReady = true;
  }
  engine::log("r-> WhichPlayerTurn = %d", WhichPlayerTurn);
  engine::log("r-> userIndex = %d", userIndex);
}

void PlayAreaOnline::rollDice() {
  playEffect("dice.mp3");
  stopIndicators();
  diceReady = false;
  // Yields a face from 1 to kDieFaces to send along. onDiceValue replaces it with the value in the
  // server's message, and that one is used when a token is chosen.
  diceValue = engine::Random::shared().systemRandom() % kDieFaces + 1;
  // Set before the animation starts, because rollAnimationEnded reads it to decide whether to roll
  // on.
  awaitingServerDie_ = true;
  runRollAnimation();
  online::sendDiceValue(diceValue);
}

void PlayAreaOnline::runRollAnimation() {
  if (!seated_ || WhichPlayerTurn < 0 || WhichPlayerTurn > 3)
    return;
  rollDie(dieSprite, diceAnimations_[seatColors[WhichPlayerTurn]].get(),
          [this] { rollAnimationEnded(); });
  placeDie();
}

void PlayAreaOnline::rollAnimationEnded() {
  // The server draws the value; a face shown before its answer would change under the player's
  // eyes when the answer comes, so the die rolls on until then.
  if (awaitingServerDie_ && seated_ && WhichPlayerTurn >= 0 && WhichPlayerTurn <= 3) {
    // Plays one more round and comes back here. The loop ends when the dice message clears the
    // flag, or when a new turn, a time-out or the end of the game stops the die.
    dieSprite->runAction(Sequence::create(
        {engine::Animate::create(diceAnimations_[seatColors[WhichPlayerTurn]].get()),
         CallFunc::create([this] { rollAnimationEnded(); })}));
    return;
  }
  diceRotate();
}

void PlayAreaOnline::diceRotate() {
  // A value the server did not give as a die face leaves the picture as it is.
  if (!seated_ || WhichPlayerTurn < 0 || WhichPlayerTurn > 3 || diceValue < 1 ||
      diceValue > kDieFaces)
    return;
  // The name takes the colour first and the value second: "dice_2_5.png" is a five in colour 2.
  dieSprite->setTexture(format("dice_%d_%d.png", seatColors[WhichPlayerTurn], diceValue));
}

engine::Sprite* PlayAreaOnline::ringOf(Sprite* token) const {
  return board::ringOf(token);
}

void PlayAreaOnline::onDiceValue(const char* message) {
  const char* text = orEmpty(message);
  engine::log("r-> DiceValue = %s", text);
  const std::optional<online::DiceMessage> dice = online::readDiceMessage(text);
  // The raw text is kept because turnTimeCounter reads it again if the player rolls but lets the
  // time run out without choosing a token.
  online::rememberDiceText(text);
  engine::log("r-> tempSendDiceData = %s", online::rememberedDiceText().c_str());
  stopIndicators();
  if (!dice || !seated_)
    return;

  diceValue = dice->value;
  const bool mine = online::sameUser(dice->userId, localUserId());
  // Records that this turn has a roll to move by. Without it turnTimeCounter would fall back on a
  // roll kept from an earlier turn.
  if (mine && localTurnThisTurn)
    localDiceThisTurn = true;
  // Another player's die begins to roll only now. The local one has been rolling since the tap.
  if (!mine) {
    playEffect("dice.mp3");
    runRollAnimation();
  } else if (awaitingServerDie_) {
    // The die still rolls: it settles on this value at the end of its current turn.
    awaitingServerDie_ = false;
  }
  // The highlights go to the seat whose turn it is. The user id in the message only decides
  // whether the roll belongs to the local player.
  const int seat = WhichPlayerTurn;
  if (seat < 0 || seat > 3)
    return;

  for (int k = 0; k < 4; ++k) {
    Sprite* token = tokens[seat][k];
    // On an opening roll the tokens still in the yard are highlighted even if the message does not
    // list them as movable. Highlighting alone does not make them selectable.
    if (!dice->movable[k] && !(diceValue == kOpeningRoll && token->getName() == kInHouse))
      continue;
    // The key names seat and token, as in "highlight2_1", so the highlights of several tokens wait
    // side by side. The delay lets the roll finish first.
    scheduleOnce(
        [this, token](float) {
          token->setScale(1);
          if (Sprite* ring = ringOf(token))
            ring->setVisible(true);
        },
        kAfterRoll, format("highlight%d_%d", seat, k));
  }

  if (!mine || moveSent)
    return;
  if (dice->movableCount == 1) {
    // With one movable token there is nothing to choose. The flag goes up now and not when the
    // move is sent, so neither a tap nor the time-out can send another during the 0.45 s wait.
    moveSent = true;
    for (int k = 0; k < 4; ++k)
      if (dice->movable[k]) {
        scheduleAutoMove(k);
        break;
      }
  } else {
    // Reached with two or more movable tokens, and also with none: then the row below is all false
    // and taps find nothing to choose.
    tokenChosen = false;
    for (int k = 0; k < 4; ++k)
      movableTokens[seat][k] = dice->movable[k];
  }
}

void PlayAreaOnline::scheduleAutoMove(int token) {
  const std::string name = online::tokenName(token);
  scheduleOnce([this, name](float) { autoMoveCookie(name); }, kAfterRoll, kAutoMoveKey);
}

void PlayAreaOnline::autoMoveCookie(const std::string& name) {
  engine::log("r-> autoMoveCookie = %s", name.c_str());
  // A name that gives no token index sends nothing.
  if (const std::optional<int> token = online::tokenIndex(name))
    online::sendTokenMove(*token, diceValue);
}

void PlayAreaOnline::turnTimeCounter() {
  // The old value is tested, not the new one. The count starts at 15, the fifteenth tick brings it
  // to 0, and the sixteenth finds 0 and ends the turn, about 16 s after it began.
  const int old = turnRemainSec;
  turnRemainSec = old - 1;
  if (old > 0)
    return;

  unschedule(kTimerKey);
  if (!seated_)
    return;
  if (WhichPlayerTurn >= 0 && WhichPlayerTurn < 4)
    turnRings[WhichPlayerTurn]->setVisible(false);
  stopIndicators();
  // A move has been sent or scheduled, so there is nothing left to report.
  if (moveSent)
    return;
  // The die is ready only in the local player's turn and falls on a roll, so this is a turn left
  // unrolled. A value of 0 reports it.
  if (diceReady) {
    online::sendDiceValue(0);
    return;
  }

  // Goes up before the choices below, so a late tap on a token cannot add a second move.
  moveSent = true;
  // No roll of this turn to move by (the player never rolled, or the roll's dice message never
  // came): the turn ends as an unrolled one does.
  if (localTurnThisTurn && !localDiceThisTurn) {
    online::sendDiceValue(0);
    return;
  }
  const std::string stored = online::rememberedDiceText();
  engine::log("r-> tempSendDiceData = %s", stored.c_str());
  const std::optional<online::DiceMessage> dice = online::readDiceMessage(stored.c_str());
  if (!dice)
    return;
  // sendTokenMove takes the value from this field when the delayed move runs, so it must match the
  // roll that was read back.
  diceValue = dice->value;
  // The kept roll may be the local player's from an earlier turn: only the local player's own
  // turn sends a move.
  if (!online::sameUser(dice->userId, localUserId()) || !isLocalTurn())
    return;
  // The lowest-numbered movable token is moved on the player's behalf.
  for (int k = 0; k < 4; ++k)
    if (dice->movable[k]) {
      scheduleAutoMove(k);
      return;
    }
}

void PlayAreaOnline::resetRing(Sprite* token) {
  Sprite* ring = ringOf(token);
  if (!ring)
    return;
  // The old rotation has to stop before a new one starts, or repeated calls would stack rotations
  // and the ring would turn faster each time.
  ring->stopAllActions();
  ring->setVisible(false);
  ring->runAction(RepeatForever::create(RotateBy::create(kRingTurnTime, 360)));
}

void PlayAreaOnline::onTimeOverResponse(const char* message) {
  engine::log("r-> TimeOverResponse = %s", orEmpty(message));
  // The player it names is read but does not change what happens.
  if (!online::readTimeOverMessage(orEmpty(message)) || !seated_)
    return;
  for (auto& seat : tokens)
    for (Sprite* token : seat)
      resetRing(token);
  checkCookieOnOneBloack();
  // Ends a roll that is still waiting for a value which this turn will no longer use.
  dieSprite->stopAllActions();
  awaitingServerDie_ = false;
  diceReady = false;
  // The server has closed the turn: a late tap must not announce a move for it.
  for (auto& seat : movableTokens)
    for (bool& movable : seat)
      movable = false;
}

// ---- other messages ----

void PlayAreaOnline::onNewUserJoin(const char*) {}

void PlayAreaOnline::onSocketConnection(const char*) {}

void PlayAreaOnline::onGameStart(const char* message) {
  engine::log("r-> onGameStart = %s", orEmpty(message));
}

void PlayAreaOnline::onNoUserFound(const char*) {}

// ---- token moves ----

Vec2 PlayAreaOnline::squareOnScreen(int square) const {
  return boardToScreen(trackPos[square]);
}

Vec2 PlayAreaOnline::homeSquareOnScreen(int seat, int index) const {
  return boardToScreen(homePathPos[seat][index]);
}

void PlayAreaOnline::onMoveResponce(const char* message) {
  engine::log("r-> MoveResponce = %s", orEmpty(message));
  const std::optional<online::MoveMessage> move = online::readMoveMessage(orEmpty(message));
  if (!move || !seated_)
    return;
  for (int s = 0; s < 4; ++s) {
    // The highlights end for the whole table as soon as a move is announced, even when the message
    // names no token to move.
    for (Sprite* token : tokens[s])
      resetRing(token);
    if (move->token && online::sameUser(userIdStack[s], move->userId))
      moveCookie(s, *move->token, move->squares, move->isFirst);
  }
}

void PlayAreaOnline::scheduleStepSound() {
  // The sound is delayed by one step time, so that it is heard as the token lands and not as it
  // sets off.
  tempSoundCounter += 1;
  // Each step has its own key, so overlapping step sounds do not replace one another.
  scheduleOnce([this](float) { playStepSound(); }, stepTime,
               format("playStepSound%d", tempSoundCounter));
}

void PlayAreaOnline::runStepMove(Sprite* token, Vec2 target) {
  token->setLocalZOrder(kTokenZ);
  board::runStepMove(token, target, stepTime);
}

// Calls moveCookie again with one step fewer once the current step has landed. moveCookie begins
// by stopping the token's actions, so kStepGap keeps it from cutting that step short.
void PlayAreaOnline::followStep(int seat, int token, int steps) {
  // The screen drives the chain: stopping the token does not cut it short.
  runAction(Sequence::create(
      {DelayTime::create(stepTime + kStepGap), CallFunc::create([this, seat, token, steps] {
         moveCookie(seat, token, steps - 1, false);
       })}));
}

// Makes one step per call and lets followStep make the next. For 3 steps it is entered with 3, 2
// and 1, each moving one square, and then with 0, which goes to arrive. Leaving the yard is a
// single step to the start square and ignores the count.
void PlayAreaOnline::moveCookie(int seat, int token, int steps, bool fromYard) {
  if (!seated_ || seat < 0 || seat > 3 || token < 0 || token > 3)
    return;
  Sprite* t = tokens[seat][token];
  // A token at home is done, and the tokens of a player who left are off the board: neither is
  // touched again, whatever a message says.
  if (t->getName() == kReached || t->getName().empty())
    return;
  t->stopAllActions();
  t->setScale(1);

  if (fromYard) {
    scheduleStepSound();
    engine::log("r-> MoveResponce = %d %d", seat, token);
    t->setLocalZOrder(kTokenZ);
    // The token counts as standing on its start square while its picture is still on the way. The
    // layout below waits until it has landed.
    setPlace(t, {ludo::rules::Place::Track, startBlock[seat]});
    runStepMove(t, squareOnScreen(startBlock[seat]));
    engine::log("r-> checkCookieOnOneBloack = 4");
    scheduleOnce([this](float) { checkCookieOnOneBloack(); }, stepTime, kLayoutKey);
    return;
  }
  if (steps < 1) {
    arrive(seat, token);
    return;
  }

  scheduleStepSound();
  // Read before walkStep, after which the token's name may already be that of the next square.
  const bool inColumn = t->getName() == kInOwnPath;
  // A count that would overshoot home is no move at all.
  const std::optional<ludo::rules::Token> next = walkStep(seat, t, steps);
  if (!next)
    return;
  if (next->place == ludo::rules::Place::Column) {
    if (inColumn) {
      engine::log("tag %d", next->square);
      engine::log("i=%d ,j=%d ,step %d", seat, token, steps);
    }
    runStepMove(t, homeSquareOnScreen(seat, next->square));
  } else {
    // No place is set here after the step: the next call and arrive read the token's name and tag,
    // so they depend on walkStep having advanced them.
    runStepMove(t, squareOnScreen(next->square));
  }
  followStep(seat, token, steps);
}

void PlayAreaOnline::arrive(int seat, int token) {
  Sprite* t = tokens[seat][token];
  // Only the last square of the column counts as home. A token that stops anywhere else goes
  // straight to the layout.
  if (placeOf(t) == ludo::rules::Token{ludo::rules::Place::Column, kHomeIndex}) {
    AddParticle(this, "coockeReachPartical.plist", Vec2(winSize.width / 2, winSize.height / 2),
                false, true, kHomeEffectZ);
    // This ends the token's part in the match: moveCookie refuses it afterwards, and the layout no
    // longer collects it.
    setPlace(t, {ludo::rules::Place::Home, kHomeIndex});
    t->stopAllActions();
    t->setPosition(toScreen(designPoint(posCookieReached2[4 * seat + token])));
    t->setScale(kReachedScale);
    // This takes the highlight ring away with the other children, which is why the users of ringOf
    // must cope with a token that has none.
    t->removeAllChildren();
  }
  checkCookieOnOneBloack();
}

void PlayAreaOnline::onKillResponse(const char* message) {
  playEffect("pawn_kill.mp3");
  engine::log("r-> KillResponse = %s", orEmpty(message));
  const std::optional<online::KillMessage> kill = online::readKillMessage(orEmpty(message));
  if (!kill || !kill->token || !seated_)
    return;
  for (int s = 0; s < 4; ++s) {
    if (!online::sameUser(userIdStack[s], kill->userId))
      continue;
    Sprite* t = tokens[s][*kill->token];
    const int square = t->getTag();
    // Only a token standing on the track can be sent back; one in its yard, its home column or
    // at home has no way back to run.
    if (t->getName() != kOutHouse || square < 0 || square >= kTrackSquares) {
      engine::log("r-> KillResponse for a token not on the track");
      continue;
    }
    t->stopAllActions();
    // The square is passed along because the next line resets the token's tag. From then on the
    // token counts as in its yard, and the layout leaves it alone while it runs back.
    moveCookieHome(s, *kill->token, square);
    setPlace(t, {ludo::rules::Place::Yard, -1});
    checkCookieOnOneBloack();
  }
}

// Runs a captured token back along the track, one square per call, and then into its yard place.
// From two squares past its start it makes two back steps, finds itself on the start square and
// moves to the yard.
void PlayAreaOnline::moveCookieHome(int seat, int token, int square) {
  if (!seated_ || seat < 0 || seat > 3 || token < 0 || token > 3 || square < 0 ||
      square >= kTrackSquares)
    return;
  Sprite* t = tokens[seat][token];
  if (square == startBlock[seat]) {
    t->setScale(1);
    t->setTag(-1);
    t->runAction(
        MoveTo::create(kIntoYardTime, toScreen(designPoint(posCookie2[4 * seat + token]))));
    return;
  }
  const int previous = ludo::rules::previousSquare(square);
  runBackStep(t, squareOnScreen(previous), kRunBackStep,
              [this, seat, token, previous] { moveCookieHome(seat, token, previous); });
}

void PlayAreaOnline::layOut(const std::vector<std::pair<int, Sprite*>>& sharing, Vec2 square,
                            bool onTrack) {
  // layOutSharing sees only the sprites. The order is the same in both lists, so the index it asks
  // about leads back to the seat.
  std::vector<Sprite*> tokensThere;
  for (const auto& entry : sharing)
    tokensThere.push_back(entry.second);
  // The tokens of a seat whose player has gone stay where they are.
  layOutSharing(tokensThere, square, onTrack,
                [&sharing](size_t i) { return userIdStack[sharing[i].first].empty(); });
}

// Gathers tokens by name and tag, square by square, and lays out each group. A group of one is
// laid out too, so a token left alone on a square is placed afresh. Tokens in a yard or at home
// are not collected and keep their own places.
void PlayAreaOnline::checkCookieOnOneBloack() {
  if (!seated_)
    return;
  for (int q = 0; q < kTrackSquares; ++q) {
    std::vector<std::pair<int, Sprite*>> sharing;
    for (int s = 0; s < 4; ++s)
      for (Sprite* t : tokens[s])
        if (t->getName() == kOutHouse && t->getTag() == q) {
          engine::log("r-> tag %d", q);
          sharing.emplace_back(s, t);
        }
    if (!sharing.empty())
      layOut(sharing, squareOnScreen(q), true);
  }
  // A home column belongs to one seat, so only that seat's tokens can share a square in it.
  for (int s = 0; s < 4; ++s)
    for (int h = 0; h < kHomeIndex; ++h) {
      std::vector<std::pair<int, Sprite*>> sharing;
      for (Sprite* t : tokens[s])
        if (t->getName() == kInOwnPath && t->getTag() == h)
          sharing.emplace_back(s, t);
      if (!sharing.empty())
        layOut(sharing, homeSquareOnScreen(s, h), false);
    }
}

void PlayAreaOnline::playStepSound() {
  playEffect("pawn_move.mp3");
}

// ---- endings ----

void PlayAreaOnline::showResult() {
  // Set even if the layer then cannot be built: the caller has already booked the win or loss, and
  // a repeated message must not book it again.
  resultShown_ = true;
  // The result takes the popup slot: a quit confirmation still open gives way to it.
  if (engine::Node* open = getChildByTag(kPopupTag))
    closePopup(open);
  if (!GameOverMultiplayer::showOver(this))
    engine::log("r-> the result could not be shown");
}

void PlayAreaOnline::onWinResponse(const char* message) {
  engine::log("r-> WinResponse = %s", orEmpty(message));
  const std::optional<online::WinMessage> win = online::readWinMessage(orEmpty(message));
  if (!win || !seated_)
    return;
  const std::string me = localUserId();
  // Other players' wins are not shown; a result already shown is not paid again.
  if (!online::sameUser(win->userId, me) || resultShown_)
    return;
  // The result layer reads this global while it is being built, so it has to be set before
  // showResult.
  multiWinAmount = win->winAmount;
  for (std::size_t i = 0; i < win->winners.size(); ++i) {
    if (!online::sameUser(win->winners[i], me))
      continue;
    // A place that earns nothing is shown but does not count as a win.
    if (multiWinAmount != 0) {
      NativeInterface::AddWinGame(1);
      NativeInterface::AddCoins(multiWinAmount);
    }
    // i is the player's place counted from 0, so the second entry reads as second winner. Past the
    // third place the text stays as it was.
    if (const char* text = placeText(i))
      multiResponse = text;
    showResult();
    // The first entry is the player's place; a repeated entry pays nothing more.
    return;
  }
}

void PlayAreaOnline::onGameOverResponse(const char* message) {
  engine::log("r-> GameoverResponse = %s", orEmpty(message));
  const std::optional<online::GameOverMessage> over = online::readGameOverMessage(orEmpty(message));
  if (!over || !seated_)
    return;
  // The die stops for the whole table, also when another player has lost and no result is shown
  // here.
  dieSprite->stopAllActions();
  awaitingServerDie_ = false;
  dieSprite->setScale(1);
  if (!online::sameUser(over->loserId, localUserId()) || resultShown_)
    return;
  // Counted before showResult, because the result layer posts the win and loss totals to the
  // server as soon as it is built.
  NativeInterface::AddLoosGame(1);
  multiResponse = "YOU ARE LOOSER";
  multiWinAmount = 0;
  showResult();
}

void PlayAreaOnline::onLeftResponse(const char* message) {
  engine::log("r-> LeftResponse = %s", orEmpty(message));
  const std::optional<online::UserMessage> left = online::readLeftMessage(orEmpty(message));
  playEffect("pack.mp3");
  if (!left || !seated_)
    return;
  for (int s = 0; s < 4; ++s) {
    if (!online::sameUser(userIdStack[s], left->userId))
      continue;
    // From here on the seat counts as empty, and the layout leaves its tokens where they are.
    userIdStack[s].clear();
    for (int k = 0; k < 4; ++k) {
      Sprite* t = tokens[s][k];
      // The sprites are moved away but not removed, since a highlight still waiting for its delay
      // holds a pointer to its token.
      t->stopAllActions();
      t->setPosition(kOffBoard);
      t->setTag(-1);
      // An empty name matches no state, so later moves, captures and layouts pass this token over.
      t->setName("");
      movableTokens[s][k] = false;
    }
    avatars[s]->setPosition(kOffBoard);
    panels[s]->setPosition(kOffBoard);
    turnRings[s]->setPosition(kOffBoard);
    nameLabels[s]->setPosition(kOffBoard);
  }
}

void PlayAreaOnline::leaveWithMessage(const char* text, const char* title) {
  Ludo* ludo = Ludo::getInstance();
  ludo->SocketDisconnect();
  // The listener goes before the change of scene, so no further message reaches a screen on its
  // way out and onExit has nothing left to close.
  ludo->removeListener();
  // The box only informs: the menu comes at once, without waiting for it to be closed.
  engine::messageBox(text, title);
  goTo(Destination::MainMenu);
}

void PlayAreaOnline::onMoveMissResponse() {
  leaveWithMessage("You missed 3 turn", "Notification");
}

void PlayAreaOnline::onSocketDisConnect() {
  engine::log("onSocketDisConnect");
  leaveWithMessage("Connection failed", "Error");
}

bool PlayAreaOnline::quitFromConfirmation() {
  leftGame();
  return true;
}

// Leaves without a message box. Neither the loss total nor the coins are changed here.
void PlayAreaOnline::leftGame() {
  Ludo* ludo = Ludo::getInstance();
  ludo->SocketDisconnect();
  ludo->removeListener();
  goTo(Destination::MainMenu);
}
