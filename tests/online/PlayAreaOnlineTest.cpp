// The online board driven as the host drives it: seats and pictures from the waiting room's
// lists, then turn and dice messages delivered from the host's own thread, the local roll, the
// turn timer, hostile texts and leaving the match.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/app/GameConfig.h"
#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/bridges/GameServerApi.h"
#include "game/bridges/Ludo.h"
#include "game/bridges/MatchMessages.h"
#include "game/bridges/NativeInterface.h"
#include "game/menus/MainScreen.h"
#include "game/online/GameOverMultiplayer.h"
#include "game/online/PlayAreaOnline.h"
#include "game/shell/HostCallbacks.h"
#include "platform/engine/nodes/ClippingNode.h"
#include "platform/engine/services/HttpClient.h"
#include "platform/engine/services/Random.h"
#include "platform/engine/services/SettingsStore.h"
#include "platform/host/NativeMethods.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestHost.h"

namespace {

using engine::Vec2;
using host::HostValue;

// The seat tables as the program starts with them (the board rewrites the suffix-2 copies).
const Vec2* const kBaseYard = posCookie.data();
// These point into the live tables and do not copy them, so the expected positions hold only as
// long as the board leaves the originals untouched.
const Vec2* const kBasePanel = posPlayerDetail.data();
const Vec2* const kBaseDice = posDice.data();

// Used for turn and time-over messages alike, which both carry just an id. Ids are pasted in
// unescaped, so they must not contain quotes.
std::string turn(const std::string& id) {
  return R"({"userId":")" + id + R"("})";
}

// The key coockieChange and the token names first, secound, third and four are spelled as the
// board reads them; a corrected spelling is taken for an unknown token.
std::string move(const std::string& id, const std::string& token, int squares, bool fromYard) {
  return R"({"userId":")" + id + R"(","move":")" + token + R"(","coockieChange":)" +
         std::to_string(squares) + R"(,"isFirst":)" + (fromYard ? "true" : "false") + "}";
}

// `movable` is the inside of a JSON object, for example "first":true, and an empty string gives an
// empty object. `count` is sent separately, so a test can make the two disagree.
std::string dice(const std::string& id, int value, int count, const std::string& movable) {
  return R"({"userId":")" + id + R"(","val":)" + std::to_string(value) +
         R"(,"NoOfMoveableCoockie":)" + std::to_string(count) + R"(,"moveAbleCoockie":{)" +
         movable + "}}";
}

// The local player has the id "me" throughout. Tests act through host callbacks and taps, then
// read the board's fields and the calls the board made back to the host.
class PlayAreaOnlineTest : public testing_support::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // Needed before a test delivers a message: hostSends() finds its callbacks by name among the
    // natives registered here.
    registerHostCallbacks();
    Ludo::getInstance()->removeListener();
    engine::SettingsStore::shared().setStringForKey("userId", "me");
    selectedType = 3;
    entryFeeAmount = 100;
    selectedColor = 0;
    // Nothing listens on the discard port: picture downloads fail at once.
    GameConfig::setPictureHost("http://127.0.0.1:9");
    // The scene is noted when it is built, so that tests can check that the running scene is this
    // menu.
    setDestinationScene(Destination::MainMenu, [this] {
      auto scene = engine::Scene::create();
      menu = scene.get();
      return scene;
    });
  }
  void TearDown() override {
    // This factory captures the fixture, so it is cleared before the fixture is destroyed. The
    // listener and the native callbacks go as well, so no message can reach a board of a finished
    // test.
    setDestinationScene(Destination::MainMenu, nullptr);
    setDestinationScene(Destination::OnlineGame, nullptr);
    Ludo::getInstance()->removeListener();
    GameConfig::setPictureHost("");
    host::unregisterAllNativeMethods();
    EngineFixture::TearDown();
  }

  // The waiting room's lists, then the board built from them. Ids are the names in lower case.
  PlayAreaOnline* start(const std::vector<std::string>& ids, std::vector<std::string> fbIds = {},
                        std::vector<int> images = {}) {
    // The board takes its players from these global lists while it is being created, so all four
    // have to be complete before goTo().
    activeUsersId = ids;
    // Names are appended below, so those of an earlier start() in the same test have to go first;
    // ids, accounts and images are replaced whole.
    activeUsersName.clear();
    for (const std::string& id : ids)
      activeUsersName.push_back("N-" + id);
    // Shorter lists are padded to one entry per player: no account id, and avatar number 3. Most
    // tests can leave both arguments out.
    fbIds.resize(ids.size());
    images.resize(ids.size(), 3);
    activeUsersFbId = fbIds;
    activeUsersImageId = images;
    setDestinationScene(Destination::OnlineGame, [] { return PlayAreaOnline::createScene(); });
    EXPECT_TRUE(goTo(Destination::OnlineGame));
    advanceFrames(1);
    // The board is the last child of its scene. Each start() builds a new one and repoints `game`,
    // so token pointers taken from an earlier board must not be used afterwards.
    game = dynamic_cast<PlayAreaOnline*>(director()->getRunningScene()->getChildren().back().get());
    return game;
  }
  // Four players with the local one at `index`.
  PlayAreaOnline* startAt(int players, int index) {
    std::vector<std::string> ids = {"a", "b", "c", "d"};
    // The first `players` letters are kept and one is replaced, so startAt(3, 1) seats a, me and
    // c. The index has to be below the number of players. The letter of the replaced seat belongs
    // to nobody in that match.
    ids.resize(players);
    ids[index] = "me";
    return start(ids);
  }

  void hostSends(const std::string& callback, const std::string& text) {
    // The call is made on another thread, and the frame after it gives the game its chance to
    // handle the message on its own. Checks placed right behind hostSends() depend on that frame.
    ASSERT_TRUE(testHost.callNativeFromThread(callback, "(Ljava/lang/String;)V", {text}));
    advanceFrames(1);
  }
  void hostSendsPlain(const std::string& callback) {
    ASSERT_TRUE(testHost.callNativeFromThread(callback, "()V"));
    advanceFrames(1);
  }
  // One entry per call, each with its arguments in order, counted since the last clearCalls(). An
  // empty result means the host was not called.
  std::vector<std::vector<HostValue>> sent(const std::string& name) const {
    std::vector<std::vector<HostValue>> out;
    for (const auto& call : testHost.callsTo(name))
      out.push_back(call.args);
    return out;
  }
  // Match traffic sent to the host, in order.
  std::vector<std::string> matchCalls() const {
    std::vector<std::string> out;
    // Other host calls, such as the vibration, are left out, so a test can compare the whole list
    // and so prove that nothing else was sent about the match.
    for (const std::string& name : testHost.callNames())
      if (name == "sendDiceValue" || name == "sendUserMoves" || name == "SocketDisconnect")
        out.push_back(name);
    return out;
  }
  // Seat tables hold positions that need designPoint() before toScreen(). Points written out in
  // the tests, such as {334, 212}, are design points already and go straight to toScreen().
  Vec2 screenOf(Vec2 storedFromTop) const { return game->toScreen(designPoint(storedFromTop)); }
  static void expectNear(Vec2 expected, Vec2 actual, const char* what) {
    EXPECT_NEAR(expected.x, actual.x, 0.01f) << what;
    EXPECT_NEAR(expected.y, actual.y, 0.01f) << what;
  }
  static float turnOf(float degrees) {
    // fmod keeps the sign of its first argument, hence the added full turn and the second fmod:
    // -270 becomes 90, and -360 becomes 0 rather than 360.
    return std::fmod(std::fmod(degrees, 360.0f) + 360.0f, 360.0f);
  }
  // Leaves a token where earlier moves would have left it.
  void put(int seat, int token, const std::string& state, int tag) {
    // Name and tag together are a token's state: "inhouse" with -1 in the yard, "outhouse" with a
    // track square, "inowenpath" with an index in the home column. Only the last two are given a
    // position here, and tokens already on the square are not laid out anew.
    engine::Sprite* t = game->tokens[seat][token];
    t->setName(state);
    t->setTag(tag);
    if (state == "outhouse")
      t->setPosition(squareAt(tag));
    else if (state == "inowenpath")
      t->setPosition(game->boardToScreen(game->homePathPos[seat][tag]));
  }
  // The result depends on how the present board is turned, so it has to be asked for again after
  // another start().
  Vec2 squareAt(int square) const { return game->boardToScreen(game->trackPos[square]); }
  int effectCount(const std::string& file) const {
    int n = 0;
    for (const std::string& played : playedEffects())
      n += played == file;
    return n;
  }
  bool ringShown(int seat, int token) const {
    // The highlight ring is a token's first child. A token that has reached home has lost its
    // ring, so an empty list counts as not shown.
    const auto& children = game->tokens[seat][token]->getChildren();
    return !children.empty() && children.front()->isVisible();
  }

  testing_support::TestHost testHost;
  PlayAreaOnline* game = nullptr;
  engine::Scene* menu = nullptr;
};

TEST_F(PlayAreaOnlineTest, EveryLocalSeatSitsBottomLeftInItsChosenColour) {
  struct Case {
    int players, index, colour;
    int mySeat;
    float layerTurn;
  };
  // The local seat equals the place in the list except with two players, where the second one
  // takes seat 2 so that they face each other. The layer turn is -90 degrees times that seat: seat
  // 3 gives -270.
  const Case cases[] = {
      {2, 0, 1, 0, 0},   {2, 1, 2, 2, -180}, {3, 0, 3, 0, 0},
      {3, 1, 0, 1, -90}, {3, 2, 2, 2, -180}, {4, 0, 3, 0, 0},
      {4, 1, 1, 1, -90}, {4, 2, 0, 2, -180}, {4, 3, 2, 3, -270},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.players << " players, local " << c.index);
    selectedColor = c.colour;
    startAt(c.players, c.index);
    ASSERT_NE(nullptr, game);
    ASSERT_TRUE(game->hasSeats());
    // The global holds the number of players plus 2, so a table of two is stored as 4.
    EXPECT_EQ(c.players + 2, PlayerType);
    EXPECT_EQ(c.index, game->userIndex);
    EXPECT_EQ(c.mySeat, game->mySeat);
    EXPECT_FLOAT_EQ(c.layerTurn, game->boardLayer->getRotation());
    // Seat 0 is a real seat, so -1 stands for a match in which nobody has been given the turn yet.
    EXPECT_EQ(-1, WhichPlayerTurn);
    EXPECT_EQ(Ludo::getInstance()->getListener(), static_cast<LudoDelegate*>(game));

    // The painted yard of the chosen colour, and the local player's start square, are at the
    // bottom-left whatever the turn.
    EXPECT_FLOAT_EQ(turnOf(-90.0f * c.colour),
                    turnOf(game->boardLayer->getRotation() + game->boardPicture->getRotation()));
    // The same screen point is expected in all nine cases. The start square differs from seat to
    // seat, and the turn of the layer has to make up for it.
    expectNear(game->toScreen({334, 212}),
               game->boardToScreen(game->trackPos[startBlock[c.mySeat]]), "start square");

    for (int s = 0; s < 4; ++s) {
      SCOPED_TRACE(s);
      // The seat's distance from the local one, which picks its place on the screen: 0 is the
      // local corner. With local seat 2, seat 1 gives (1 - 2 + 4) % 4 = 3. The added 4 keeps the
      // remainder from going negative.
      const int from = (s - c.mySeat + 4) % 4;
      const bool seated = c.players == 2 ? s % 2 == 0 : s < c.players;
      // Colours run on from the chosen one in seat order: colour 2 with distance 3 gives 5 % 4 =
      // 1.
      EXPECT_EQ((c.colour + from) % 4, game->seatColors[s]);
      EXPECT_EQ(seated, !userIdStack[s].empty());
      // Empty seats keep their nodes, which are merely parked outside the screen. Their other
      // fields are not checked, hence the `continue`.
      if (!seated) {
        EXPECT_EQ(PlayAreaOnline::kOffBoard, game->panels[s]->getPosition());
        EXPECT_EQ(PlayAreaOnline::kOffBoard, game->tokens[s][0]->getPosition());
        EXPECT_EQ(PlayAreaOnline::kOffBoard, game->avatars[s]->getPosition());
        EXPECT_EQ(PlayAreaOnline::kOffBoard, game->nameLabels[s]->getPosition());
        continue;
      }
      EXPECT_EQ("N-" + userIdStack[s], game->nameLabels[s]->getString());
      expectNear(screenOf(kBasePanel[from]), game->panels[s]->getPosition(), "panel");
      for (int k = 0; k < 4; ++k) {
        // The yard table holds four slots for each place on the screen, so token 2 at distance 3
        // stands in slot 14.
        expectNear(screenOf(kBaseYard[4 * from + k]), game->tokens[s][k]->getPosition(), "yard");
        EXPECT_EQ("inhouse", game->tokens[s][k]->getName());
        EXPECT_EQ(-1, game->tokens[s][k]->getTag());
        EXPECT_EQ("token_" + std::to_string(game->seatColors[s]) + ".png",
                  game->tokens[s][k]->getFileName());
      }
      // Distances 2 and 3 are the places on the right-hand side, which use the second version of
      // the panel and of the turn arrow.
      const bool right = from >= 2;
      EXPECT_EQ(right ? "player_detail_2.png" : "player_detail_1.png",
                game->panels[s]->getFileName());
      EXPECT_EQ(right ? "bg_indicator2.png" : "bg_indicator.png",
                game->turnIndicators[s]->getFileName());
      EXPECT_FALSE(game->turnIndicators[s]->isVisible());
      EXPECT_FALSE(game->turnRings[s]->isVisible());
      EXPECT_FLOAT_EQ(100, game->turnRings[s]->getPercentage());
    }
    EXPECT_EQ("me", userIdStack[c.mySeat]);
    // There is no die on the board until the first turn message places it beside a seat.
    EXPECT_EQ(PlayAreaOnline::kOffBoard, game->dieSprite->getPosition());
  }
}

// The prizes add up to all the entry fees. With a fee of 250, two players give a single prize of
// 500, three give 500 and 250, and four give 750 and 250: second place gets one fee back, first
// place the rest.
TEST_F(PlayAreaOnlineTest, PrizesFollowTheTableSizeAndTurnedBoardsMoveTwoRings) {
  entryFeeAmount = 250;
  startAt(2, 0);
  EXPECT_EQ("500", game->firstPrizeLabel->getString());
  EXPECT_EQ(PlayAreaOnline::kOffBoard, game->secondPrizeIcon->getPosition());
  EXPECT_EQ(PlayAreaOnline::kOffBoard, game->secondPrizeLabel->getPosition());
  startAt(3, 0);
  EXPECT_EQ("500", game->firstPrizeLabel->getString());
  EXPECT_EQ("250", game->secondPrizeLabel->getString());
  expectNear(screenOf(posPlayerDetail[0]), game->panels[0]->getPosition(), "unturned");
  // To be compared with the 104.041 expected for the same corner below: the ring there stands a
  // little further right once the board is turned.
  expectNear(game->toScreen({99.833f, 957.531f}), game->turnRings[1]->getPosition(), "ring 1");

  // Local player third of four: seat 3 takes seat 1's ring place (moved), seat 1 seat 3's.
  startAt(4, 2);
  EXPECT_EQ("750", game->firstPrizeLabel->getString());
  EXPECT_EQ("250", game->secondPrizeLabel->getString());
  expectNear(game->toScreen({104.041f, 957.531f}), game->turnRings[3]->getPosition(), "ring 3");
  expectNear(game->toScreen({665.738f, 64.857f}), game->turnRings[1]->getPosition(), "ring 1");
  expectNear(game->toScreen({99.833f, 65.991f}), game->turnRings[2]->getPosition(), "own ring");
}

TEST_F(PlayAreaOnlineTest, PicturesComeFromTheAccountOrTheAvatarNumber) {
  // A four-player match first, then a two-player one: nothing of the earlier seats 1 and 3 stays.
  start({"me", "a", "b", "c"}, {"", "2002", "", "3003"}, {4, 0, 7, 0});
  // Two players take seats 0 and 2, so the second account belongs to seat 2. Its text has
  // characters that would change the address if they were put into it, and it must be turned down.
  start({"me", "a"}, {"1001", "../x?y"}, {0, 0});
  auto* clip = dynamic_cast<engine::ClippingNode*>(game->avatars[0]->getParent());
  ASSERT_NE(nullptr, clip);
  EXPECT_NEAR(0.29f, game->avatars[0]->getScale(), 1e-4);
  EXPECT_EQ("white2.png", dynamic_cast<engine::Sprite*>(clip->getStencil())->getFileName());
  // The odd account id never reaches an address: that seat shows its built-in avatar.
  EXPECT_EQ(game, game->avatars[2]->getParent());
  EXPECT_EQ("avtar_dp_0.png", game->avatars[2]->getFileName());
  EXPECT_NEAR(0.6105263f, game->avatars[2]->getScale(), 1e-6);
  std::vector<std::string> urls;
  for (const auto& r : engine::HttpClient::shared().sentRequests())
    urls.push_back(r.url);
  // The log covers both matches: two accounts from the first and one from the second. A fourth
  // entry would mean that the odd id had been requested after all.
  EXPECT_EQ(std::vector<std::string>({"http://127.0.0.1:9/2002/picture?width=200&height=200",
                                      "http://127.0.0.1:9/3003/picture?width=200&height=200",
                                      "http://127.0.0.1:9/1001/picture?width=200&height=200"}),
            urls);
  for (int s : {1, 3}) {
    EXPECT_EQ("", userIdStack[s]);
    EXPECT_EQ("", userFbIdStack[s]);
    EXPECT_EQ("", userNameStack[s]);
    EXPECT_EQ(game, game->avatars[s]->getParent()) << "no picture download for an empty seat";
  }
}

TEST_F(PlayAreaOnlineTest, TurnLightsTheSeatMovesTheDieAndReadiesOnlyTheLocalPlayer) {
  selectedColor = 1;
  startAt(4, 1);  // local seat 1
  testHost.clearCalls();
  hostSends("TurnResponse", turn("c"));
  EXPECT_EQ(2, WhichPlayerTurn);
  EXPECT_EQ(15, turnRemainSec);
  EXPECT_TRUE(game->turnRings[2]->isVisible());
  EXPECT_TRUE(game->turnIndicators[2]->isVisible());
  // Seat 2 is drawn where seat 1 sits on an unturned board.
  expectNear(screenOf(kBaseDice[1]), game->dieSprite->getPosition(), "die");
  // The die takes the colour of the seat to play and shows a one until it is rolled.
  EXPECT_EQ("dice_" + std::to_string(game->seatColors[2]) + "_1.png",
            game->dieSprite->getFileName());
  EXPECT_FALSE(game->diceReady);
  EXPECT_TRUE(testHost.callsTo("VibrateDevice").empty());

  // Half of the 15 seconds leaves the ring at 50 percent. The counter drops by whole seconds, so
  // after seven full ones it reads 15 - 7 = 8.
  advanceSeconds(7.5);
  EXPECT_NEAR(50, game->turnRings[2]->getPercentage(), 1);
  EXPECT_EQ(8, turnRemainSec);

  // A new turn has to put the previous seat back completely: ring hidden and full again, and the
  // clock back at 15. Otherwise seat 2 would begin its next turn with half a ring.
  hostSends("TurnResponse", turn("me"));
  EXPECT_EQ(1, WhichPlayerTurn);
  EXPECT_EQ(15, turnRemainSec);
  EXPECT_FALSE(game->turnRings[2]->isVisible());
  EXPECT_FLOAT_EQ(100, game->turnRings[2]->getPercentage());
  EXPECT_TRUE(game->turnRings[1]->isVisible());
  EXPECT_TRUE(game->diceReady);
  // Counted since before seat 2's turn, so this one call belongs to the local turn alone.
  EXPECT_EQ(1u, testHost.callsTo("VibrateDevice").size());

  // Nobody at the table, or the empty id of a seat: the seat to play stays.
  hostSends("TurnResponse", turn("stranger"));
  hostSends("TurnResponse", turn(""));
  EXPECT_EQ(1, WhichPlayerTurn);
  EXPECT_TRUE(game->turnRings[1]->isVisible());
}

TEST_F(PlayAreaOnlineTest, TheLocalRollIsDrawnShownAndAnnouncedOnlyOnTheLocalTurn) {
  startAt(2, 1);  // local seat 2
  testHost.clearCalls();
  // A scripted 3 becomes a 4 because the draw starts at zero. With a known draw the test can use a
  // different server value and see which of the two the die shows.
  engine::Random::shared().scriptSystemRandom({3});  // a 4
  hostSends("TurnResponse", turn("a"));
  tapNode(game->dieSprite);
  EXPECT_TRUE(matchCalls().empty()) << "seat 0 is the other player's";

  // With two players the local one, second in the list, is in seat 2, so the turn message has to
  // be matched by id and not by list position.
  hostSends("TurnResponse", turn("me"));
  ASSERT_EQ(2, WhichPlayerTurn);
  tapNode(game->dieSprite);
  // The device's own draw is what goes to the host, although the die will finally show the value
  // that comes back.
  EXPECT_EQ(std::vector<std::vector<HostValue>>{{4}}, sent("sendDiceValue"));
  EXPECT_FALSE(game->diceReady);
  EXPECT_FALSE(game->turnIndicators[2]->isVisible());
  EXPECT_EQ(std::vector<std::string>{"dice.mp3"}, playedEffects());
  tapNode(game->dieSprite);
  EXPECT_EQ(1u, sent("sendDiceValue").size()) << "one roll per turn";
  // The server draws the value: with no answer yet the die rolls on instead of settling on the
  // device's own draw, which the answer would then replace.
  advanceSeconds(0.5);
  EXPECT_GT(game->dieSprite->getNumberOfRunningActions(), 0);
  EXPECT_NE("dice_" + std::to_string(game->seatColors[2]) + "_4.png",
            game->dieSprite->getFileName());

  // The own dice message does not animate the die again: the rolling die settles on its value.
  hostSends("DiceResponse", dice("me", 2, 0, ""));
  // Still the single sound from the tap; another player's dice message would have played one of
  // its own.
  EXPECT_EQ(1u, playedEffects().size());
  advanceSeconds(0.5);
  EXPECT_EQ("dice_" + std::to_string(game->seatColors[2]) + "_2.png",
            game->dieSprite->getFileName());
  EXPECT_FLOAT_EQ(1, game->dieSprite->getScale());
  EXPECT_EQ(0, game->dieSprite->getNumberOfRunningActions());

  // An answer within the roll's 0.45 s shows at its end, in one go.
  engine::Random::shared().scriptSystemRandom({0});  // a 1
  // The same player's turn sent again makes the die ready for another roll.
  hostSends("TurnResponse", turn("me"));
  tapNode(game->dieSprite);
  hostSends("DiceResponse", dice("me", 5, 0, ""));
  // Just past the 0.45 s of the roll. The answer came earlier and has to wait for that moment,
  // after which no rolling action may be left.
  advanceSeconds(0.46);
  EXPECT_EQ("dice_" + std::to_string(game->seatColors[2]) + "_5.png",
            game->dieSprite->getFileName());
  EXPECT_EQ(0, game->dieSprite->getNumberOfRunningActions());
}

TEST_F(PlayAreaOnlineTest, AnUnrolledTurnRunsOutWithAZeroAtTheSixteenthSecond) {
  startAt(3, 0);
  hostSends("TurnResponse", turn("me"));
  testHost.clearCalls();
  // The counter is at 0, but the time-out itself comes one second later. In this gap the die
  // already refuses taps while nothing has been sent.
  advanceSeconds(15.02);
  EXPECT_EQ(0, turnRemainSec);
  tapNode(game->dieSprite);
  EXPECT_TRUE(matchCalls().empty()) << "too late to roll";
  advanceSeconds(1.0);
  // At 16.02 s the device reports a roll of 0, which stands for a turn that was not used.
  EXPECT_EQ(std::vector<std::vector<HostValue>>{{0}}, sent("sendDiceValue"));
  EXPECT_FALSE(game->turnRings[0]->isVisible());
  advanceSeconds(5);
  EXPECT_EQ(1u, sent("sendDiceValue").size()) << "the timer stops after the time-out";

  // The server moves on to another player before this device's roll or time-out: that player's
  // turn running out sends nothing from here.
  hostSends("TurnResponse", turn("me"));
  advanceSeconds(2);
  hostSends("TurnResponse", turn("a"));
  testHost.clearCalls();
  advanceSeconds(17);
  EXPECT_TRUE(sent("sendDiceValue").empty());
}

TEST_F(PlayAreaOnlineTest, DiceMessagesAreKeptAndDecideTheAutomaticMove) {
  struct Case {
    const char* name;
    int count;
    std::string movable;
    std::vector<std::vector<HostValue>> atOnce;     // 0.45 s after the dice message
    std::vector<std::vector<HostValue>> atTimeOut;  // at the 16th second
  };
  // A count of 1 with a token marked true moves that token by itself after the roll. A larger
  // count waits for the player, and at the time-out the first marked token is taken: secound
  // before four. Only the boolean true under a known name counts, so false, "second" and the text
  // "true" move nothing.
  const Case cases[] = {
      {"single movable token", 1, R"("third":true)", {{std::string("third"), 3}}, {}},
      {"choice left to the player",
       2,
       R"("secound":true,"four":true)",
       {},
       {{std::string("secound"), 3}}},
      {"count of one with nothing movable", 1, R"("first":false)", {}, {}},
      {"misspelt names move nothing", 2, R"("second":true,"third":"true")", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startAt(4, 0);
    hostSends("TurnResponse", turn("me"));
    tapNode(game->dieSprite);
    // Drops the roll announced by the tap, so the last check of the loop can show that no further
    // dice value, such as the zero of an unused turn, is sent.
    testHost.clearCalls();
    const std::string text = dice("me", 3, c.count, c.movable);
    hostSends("DiceResponse", text);
    // The message is stored word for word, not as parsed values.
    EXPECT_EQ(text, engine::SettingsStore::shared().getStringForKey("tempSendDiceData"));
    EXPECT_EQ(3, game->diceValue);
    advanceSeconds(0.46);
    EXPECT_EQ(c.atOnce, sent("sendUserMoves"));
    // Separates the two moments: a token moved on its own must not be sent a second time when the
    // turn runs out.
    testHost.clearCalls();
    // Together with the 0.46 s before it this goes past the sixteenth second of the turn.
    advanceSeconds(16.5);
    EXPECT_EQ(c.atTimeOut, sent("sendUserMoves"));
    EXPECT_TRUE(sent("sendDiceValue").empty());
  }
}

// The kept dice message may be the local player's from an earlier turn: a turn with no dice
// message of its own ends with a zero, as an unrolled one does, and never replays that move.
TEST_F(PlayAreaOnlineTest, ATimeOutMovesOnlyByTheDiceOfItsOwnTurn) {
  // All three rows must end the same way: one zero and no move. They differ in whether the die is
  // tapped in the extra turn and whether the server announces the time-out itself.
  struct Case {
    const char* name;
    bool rollAgain;  // the local player taps the die in the second turn
    bool timeOverMessage;
  };
  const Case cases[] = {
      {"extra turn never rolled, server time-out", false, true},
      {"extra turn never rolled, no server message", false, false},
      {"rolled, but the dice message never came", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startAt(4, 0);
    hostSends("TurnResponse", turn("me"));
    tapNode(game->dieSprite);
    // A single movable token, so the first turn plays itself and leaves a message behind that
    // names a valid move. That is what the extra turn could wrongly use again.
    hostSends("DiceResponse", dice("me", 6, 1, R"("first":true)"));
    advanceSeconds(0.46);
    ASSERT_EQ(1u, sent("sendUserMoves").size());
    // The six gives another turn.
    hostSends("TurnResponse", turn("me"));
    if (c.rollAgain)
      tapNode(game->dieSprite);
    // Comes after the second tap on purpose: the value announced by that roll is dropped, and the
    // zero found below can only be from the time-out.
    testHost.clearCalls();
    if (c.timeOverMessage)
      hostSends("TimeOverResponse", turn("me"));
    advanceSeconds(16.5);
    EXPECT_TRUE(sent("sendUserMoves").empty());
    // One zero even where the server's own time-over message came first; that message and the
    // local timer must not both report the turn.
    EXPECT_EQ(std::vector<std::vector<HostValue>>{{0}}, sent("sendDiceValue"));
  }
}

TEST_F(PlayAreaOnlineTest, AnotherPlayersRollIsAnimatedAndHighlightedButNeverMovedHere) {
  startAt(4, 0);
  hostSends("TurnResponse", turn("b"));
  testHost.clearCalls();
  // A six: the yard tokens are highlighted even where the server does not list them.
  const std::string text = dice("b", 6, 1, R"("secound":true)");
  hostSends("DiceResponse", text);
  EXPECT_EQ(text, engine::SettingsStore::shared().getStringForKey("tempSendDiceData"));
  EXPECT_EQ(std::vector<std::string>{"dice.mp3"}, playedEffects());
  EXPECT_GT(game->dieSprite->getNumberOfRunningActions(), 0);
  // The rings wait for the end of the roll, so they do not give the value away while the die is
  // still turning.
  EXPECT_FALSE(ringShown(1, 0));
  advanceSeconds(0.5);
  for (int k = 0; k < 4; ++k)
    EXPECT_TRUE(ringShown(1, k)) << k;
  EXPECT_EQ("dice_" + std::to_string(game->seatColors[1]) + "_6.png",
            game->dieSprite->getFileName());
  // The highlight of another seat is for show. Its movable flags stay false, so nothing on this
  // device can choose or send one of those tokens.
  for (bool m : game->movableTokens[1])
    EXPECT_FALSE(m);

  // The seat to play never rolls: at its time-out nothing is sent from this device, not even
  // from a kept roll of the local player's own.
  hostSends("DiceResponse", dice("me", 5, 2, R"("first":true)"));
  hostSends("TurnResponse", turn("c"));
  advanceSeconds(17);
  EXPECT_TRUE(matchCalls().empty());
}

TEST_F(PlayAreaOnlineTest, TimeOverMessageHidesHighlightsAndTakesTheDieAway) {
  startAt(2, 0);
  hostSends("TurnResponse", turn("me"));
  // Two movable tokens, so no automatic move takes the highlights away before the time-over
  // message does.
  hostSends("DiceResponse", dice("me", 6, 2, R"("first":true,"third":true)"));
  advanceSeconds(0.5);
  ASSERT_TRUE(ringShown(0, 0));
  // With the local player first in a table of two, nobody here has the id "a". The highlights go
  // all the same, so hiding them does not depend on whom the message names.
  hostSends("TimeOverResponse", turn("a"));
  for (int k = 0; k < 4; ++k) {
    EXPECT_FALSE(ringShown(0, k));
    EXPECT_GT(game->tokens[0][k]->getChildren().front()->getNumberOfRunningActions(), 0)
        << "the ring spins on, hidden";
  }
  EXPECT_FALSE(game->diceReady);
}

TEST_F(PlayAreaOnlineTest, HostileMessagesChangeNothingAndCrashNothing) {
  // 70 KB of opening brackets: one text that is both very long and very deeply nested, which would
  // exhaust a parser that recurses without a limit.
  const std::string huge(70 * 1024, '[');
  // The texts cover different ways to go wrong: empty or broken JSON, valid JSON that is no
  // object, wrong value types, missing keys, numbers out of range, ids of nobody at the table, and
  // a zero byte in the middle. Each goes to all twelve callbacks, whether or not it fits them.
  const std::vector<std::string> texts = {
      "",
      "not json",
      "[1,2,3]",
      "null",
      R"({"userId":5,"val":"6","moveAbleCoockie":[true]})",
      R"({"val":6,"NoOfMoveableCoockie":1,"moveAbleCoockie":{"first":true}})",
      R"({"userId":"zz","val":99999999999,"NoOfMoveableCoockie":-3})",
      R"({"userId":"zz","move":"first","coockieChange":-100,"isFirst":true})",
      R"({"userId":"zz","Coockie":"four","allWinner":["zz","zz"],"winAmount":-5,"looser":"zz"})",
      huge,
      std::string(R"({"userId":"me")") + std::string(1, '\0') + "}",
  };
  const char* callbacks[] = {"JoinResponse",     "StartResponse", "NoUserResponse",
                             "SocketResponse",   "MoveResponse",  "KillResponse",
                             "LeftResponse",     "WinResponse",   "GameOverResponse",
                             "TimeOverResponse", "DiceResponse",  "TurnResponse"};
  for (bool seated : {true, false}) {
    SCOPED_TRACE(seated ? "seated" : "no seats");
    // A list of one player is no valid table, so the board is built without seats. Messages then
    // meet seat lookups that have nothing to find.
    seated ? startAt(4, 1) : start({"me"});
    ASSERT_EQ(seated, game->hasSeats());
    // Gives the turn to seat 0 while the local player is in seat 1, so no roll or move is due from
    // this device during the whole test.
    hostSends("TurnResponse", turn("a"));
    testHost.clearCalls();
    const int turnBefore = WhichPlayerTurn;
    for (const char* callback : callbacks)
      for (const std::string& text : texts)
        hostSends(callback, text);
    EXPECT_EQ(turnBefore, WhichPlayerTurn);
    EXPECT_FALSE(game->diceReady);
    EXPECT_EQ(game, director()->getRunningScene()->getChildren().back().get());
    // Token names are checked only when there are seats; on an empty board the tokens have not
    // been set up for a match.
    for (int s = 0; seated && s < 4; ++s)
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ("inhouse", game->tokens[s][k]->getName());
    // Runs the turn past its time-out, to show that no text has left a roll or a move waiting to
    // be sent.
    advanceSeconds(17);
    EXPECT_TRUE(matchCalls().empty());
  }
}

TEST_F(PlayAreaOnlineTest, LeavingClosesTheConnectionOnceAndGoesToTheMenu) {
  startAt(3, 0);
  testHost.clearCalls();
  // The direct way out. The disconnect is expected once although leaving also tears down the
  // board, which closes a match that is still open.
  game->leftGame();
  advanceFrames(1);
  EXPECT_EQ(std::vector<std::string>{"SocketDisconnect"}, matchCalls());
  EXPECT_EQ(nullptr, Ludo::getInstance()->getListener());
  EXPECT_EQ(menu, director()->getRunningScene());

  // Through the back button and the quit confirmation: the board goes, and the match with it.
  startAt(3, 0);
  testHost.clearCalls();
  tapNode(game->backButton);
  ASSERT_TRUE(game->hasPopup());
  EXPECT_NE(nullptr, game->getChildByName("overlay"));
  // The message is accepted under the popup and makes it the local turn, so what stops the
  // following tap is the popup and not a missing turn.
  hostSends("TurnResponse", turn("me"));
  tapNode(game->dieSprite);
  EXPECT_TRUE(matchCalls().empty()) << "the board takes no touch under the popup";
  // Gives the popup time to open before its button is looked up and tapped.
  advanceSeconds(0.3);
  auto* yes = findByPicture("btn_yes.png");
  ASSERT_NE(nullptr, yes);
  tapNode(yes);
  advanceFrames(1);
  EXPECT_EQ(menu, director()->getRunningScene());
  EXPECT_EQ(std::vector<std::string>{"SocketDisconnect"}, matchCalls());
  EXPECT_EQ(nullptr, Ludo::getInstance()->getListener());
}

TEST_F(PlayAreaOnlineTest, TheDropDownSlidesTheTopBarBothWays) {
  startAt(2, 0);
  const float closedY = game->topBar->getPositionY();
  // The closed bar rests 15 below the top edge; opening it moves it down by 104.
  EXPECT_FLOAT_EQ(director()->getWinSize().height - 15, closedY);
  tapNode(game->dropButton);
  // Were this tap accepted, it would turn the bar round in mid-slide and the open position checked
  // next would not be reached.
  tapNode(game->dropButton);  // ignored while the bar moves
  advanceSeconds(0.25);
  EXPECT_FLOAT_EQ(closedY - 104, game->topBar->getPositionY());
  EXPECT_TRUE(game->dropButton->isFlippedY());
  tapNode(game->dropButton);
  advanceSeconds(0.25);
  EXPECT_FLOAT_EQ(closedY, game->topBar->getPositionY());
  EXPECT_FALSE(game->dropButton->isFlippedY());
  // Three taps but two clicks: the tap during the slide makes no sound either.
  EXPECT_EQ(std::vector<std::string>({"btn.mp3", "btn.mp3"}), playedEffects());
}

TEST_F(PlayAreaOnlineTest, ReportedMovesAreDrawnSquareBySquareOnTheTurnedBoard) {
  startAt(4, 1);  // a, me, c, d: the board is turned a quarter
  // Leaving the yard takes one step to the start square, whatever the count.
  engine::Sprite* out = game->tokens[2][1];
  hostSends("MoveResponse", move("c", "secound", 6, true));
  // Name and tag change as soon as the message is handled, before the sprite has travelled. Code
  // that reads the state during the animation already sees where the token is going.
  EXPECT_EQ("outhouse", out->getName());
  // Seat 2 starts on square 26, so a six that leaves the yard ends there and not on 32.
  EXPECT_EQ(26, out->getTag());
  advanceSeconds(0.4);
  expectNear(squareAt(26), out->getPosition(), "start square");
  EXPECT_FLOAT_EQ(1, out->getScale());
  EXPECT_EQ(1, effectCount("pawn_move.mp3"));

  // Round the end of the track: 50, 51, 0, 1, one step every 0.31 s with a step sound each.
  engine::Sprite* round = game->tokens[1][0];
  // Seat 1 may go on past square 50; it is seat 0 that leaves the track there, as shown further
  // down. The track has 52 squares, so 50 + 3 ends on 53 % 52 = 1.
  put(1, 0, "outhouse", 50);
  hostSends("MoveResponse", move("me", "first", 3, false));
  std::vector<int> tags;
  for (int i = 0; i < 3; ++i) {
    // The first wait ends in the middle of a step, and the later ones are a full step long. Each
    // reading therefore falls well away from the moment at which the tag changes.
    advanceSeconds(i == 0 ? 0.15 : 0.31);
    tags.push_back(round->getTag());
  }
  EXPECT_EQ(std::vector<int>({51, 0, 1}), tags);
  advanceSeconds(0.5);
  expectNear(squareAt(1), round->getPosition(), "after the wrap");
  // Three steps on top of the one that left the yard.
  EXPECT_EQ(4, effectCount("pawn_move.mp3"));

  // Three squares from home index 3 would overshoot: the token stays and nothing is laid out.
  engine::Sprite* shy = game->tokens[2][2];
  put(2, 2, "inowenpath", 3);
  // Deliberately off its square, so that even a harmless-looking new layout would move the token
  // and be noticed.
  shy->setPosition(Vec2(5, 5));
  hostSends("MoveResponse", move("c", "third", 3, false));
  advanceSeconds(1.5);
  EXPECT_EQ(3, shy->getTag());
  EXPECT_EQ(Vec2(5, 5), shy->getPosition());

  // From the turn-in square a six runs up the home column and ends at home, without a sound.
  engine::Sprite* home = game->tokens[0][3];
  // Square 50 is where seat 0 turns off. Six steps take it through home indexes 0 to 5, and index
  // 5 is home. In the case above, index 3 plus 3 is 6, one too many.
  put(0, 3, "outhouse", 50);
  hostSends("MoveResponse", move("a", "four", 6, false));
  advanceSeconds(0.15);
  // The first step already leaves the track, so the state switches to the home column and the tag
  // starts again from 0.
  EXPECT_EQ("inowenpath", home->getName());
  EXPECT_EQ(0, home->getTag());
  advanceSeconds(2.0);
  EXPECT_EQ("reached", home->getName());
  // Entry 3 is seat 0's fourth token, in the copy of the table that the board has rewritten for
  // its turn.
  expectNear(screenOf(posCookieReached2[3]), home->getPosition(), "home spot");
  EXPECT_FLOAT_EQ(0.5f, home->getScale());
  EXPECT_TRUE(home->getChildren().empty()) << "no highlight ring once home";
  EXPECT_EQ(0, effectCount("pawn_home.mp3"));
  // A token at home is never moved again, and odd names or players move nothing.
  hostSends("MoveResponse", move("a", "four", 2, true));
  hostSends("MoveResponse", move("a", "second", 2, true));
  hostSends("MoveResponse", move("zz", "first", 2, true));
  advanceSeconds(0.5);
  EXPECT_EQ("reached", home->getName());
  EXPECT_FLOAT_EQ(0.5f, home->getScale());
  EXPECT_EQ("inhouse", game->tokens[0][1]->getName());
}

TEST_F(PlayAreaOnlineTest, ACapturedTokenRunsBackAlongTheTrackIntoItsYard) {
  startAt(4, 1);
  engine::Sprite* victim = game->tokens[0][0];
  put(0, 0, "outhouse", 5);
  testHost.clearCalls();
  // Short frames, so that every square of the run back is seen.
  ASSERT_TRUE(testHost.callNativeFromThread("KillResponse", "(Ljava/lang/String;)V",
                                            {std::string(R"({"userId":"a","Coockie":"first"})")}));
  advanceFrames(1, 0.0001f);
  // The state is back to "inhouse" at once, while the sprite still has the whole way to run. Until
  // it arrives, position and state do not agree.
  EXPECT_EQ("inhouse", victim->getName());
  EXPECT_EQ(-1, victim->getTag());
  std::vector<int> visited;
  // Eight frames a square: one of them finds the token at most a sixteenth of a square away.
  for (int frame = 0; frame < 60; ++frame) {
    advanceFrames(1, 0.00025f);
    for (int q = 0; q < 52; ++q)
      if (victim->getPosition().distance(squareAt(q)) < 4 &&
          (visited.empty() || visited.back() != q))
        visited.push_back(q);
  }
  // Square 5 is missing because the token has already left it at the first reading. The run ends
  // at seat 0's start square, and from there the token goes into the yard.
  EXPECT_EQ(std::vector<int>({4, 3, 2, 1, 0}), visited);
  advanceSeconds(0.1);
  expectNear(screenOf(posCookie2[0]), victim->getPosition(), "yard slot");
  EXPECT_FLOAT_EQ(1, victim->getScale());
  EXPECT_EQ(1, effectCount("pawn_kill.mp3"));
  EXPECT_EQ(0, effectCount("pawn_return.mp3"));

  // Tokens that are not on the track have no way back to run: they stay as they are.
  put(0, 1, "inowenpath", 2);
  const Vec2 column = game->tokens[0][1]->getPosition();
  // One token is in its home column and the other still in the yard. Neither is on the track, so
  // the message must leave the name and the place of both alone.
  hostSends("KillResponse", R"({"userId":"a","Coockie":"secound"})");
  hostSends("KillResponse", R"({"userId":"a","Coockie":"third"})");
  advanceSeconds(0.5);
  EXPECT_EQ("inowenpath", game->tokens[0][1]->getName());
  EXPECT_EQ(column, game->tokens[0][1]->getPosition());
  expectNear(screenOf(posCookie2[2]), game->tokens[0][2]->getPosition(), "still in the yard");
}

TEST_F(PlayAreaOnlineTest, TokensSharingASquareAreLaidOutSideBySide) {
  startAt(4, 1);
  put(2, 0, "outhouse", 27);
  put(0, 1, "outhouse", 26);
  // Brings seat 0's token from 26 to 27, where seat 2's already stands. The arrival triggers the
  // new layout, which also has to move the token that was there first.
  hostSends("MoveResponse", move("a", "secound", 1, false));
  advanceSeconds(0.5);
  const Vec2 centre = squareAt(27);
  // Tokens lower on the screen are drawn in front: each 50 units of height take one off the order.
  // A centre at y = 162 gives 50, one at 212 gives 49. The division is between integers, so a
  // whole row shares one value.
  const int z = 50 - (static_cast<int>(std::floor(centre.y)) - 162) / 50;
  struct Expect {
    engine::Sprite* token;
    float dx;
  };
  // Both are halved and moved 8.333 to either side of the centre, the lower seat on the left.
  for (const Expect& e :
       {Expect{game->tokens[0][1], -8.333f}, Expect{game->tokens[2][0], 8.333f}}) {
    EXPECT_FLOAT_EQ(0.5f, e.token->getScale());
    expectNear(centre + Vec2(e.dx, 0), e.token->getPosition(), "half size, side by side");
    EXPECT_EQ(z, e.token->getLocalZOrder());
  }
}

TEST_F(PlayAreaOnlineTest, TheLocalPlayerChoosesAMovableTokenByItselfOrItsSquare) {
  struct Case {
    const char* name;
    std::string movable;
    std::vector<std::vector<HostValue>> sent;
  };
  // The local player is seat 2 of a turned two-player board; their tokens: 0 in the yard, 1 and 3
  // sharing square 30, 2 on home index 1. Every case taps the place named.
  enum Where { Yard, Square30, OwnColumn, OtherColumn };
  const struct {
    Case c;
    Where where;
  } cases[] = {
      {{"yard token tapped on itself",
        R"("first":true,"secound":true)",
        {{std::string("first"), 6}}},
       Yard},
      {{"two movable tokens on one square: the lower one",
        R"("secound":true,"four":true)",
        {{std::string("secound"), 6}}},
       Square30},
      {{"own home column square", R"("third":true,"first":true)", {{std::string("third"), 6}}},
       OwnColumn},
      {{"another seat's home column", R"("third":true,"first":true)", {}}, OtherColumn},
      {{"not marked movable", R"("first":true,"third":true)", {}}, Square30},
  };
  for (const auto& [c, where] : cases) {
    SCOPED_TRACE(c.name);
    startAt(2, 1);
    put(2, 1, "outhouse", 30);
    put(2, 3, "outhouse", 30);
    put(2, 2, "inowenpath", 1);
    // put() only places tokens, so the two sharing square 30 are laid out here, as a real move
    // would have done.
    game->checkCookieOnOneBloack();
    hostSends("TurnResponse", turn("me"));
    // A count of 2 keeps the board from moving a token by itself, which leaves the choice to the
    // tap.
    hostSends("DiceResponse", dice("me", 6, 2, c.movable));
    testHost.clearCalls();
    // Apart from the yard case the tap goes to the square's own sprite and not to a token, so the
    // board has to find out which movable token stands there.
    engine::Node* target = where == Yard        ? static_cast<engine::Node*>(game->tokens[2][0])
                           : where == Square30  ? game->squareSprites[30]
                           : where == OwnColumn ? game->homeSquareSprites[2][1]
                                                : game->homeSquareSprites[0][1];
    tapNode(target);
    // The second tap finds the choice already made; without that guard one roll could send two
    // moves.
    tapNode(target);
    EXPECT_EQ(c.sent, sent("sendUserMoves")) << "at most one token per roll";
    EXPECT_EQ(!c.sent.empty(), game->moveSent);
    if (!c.sent.empty()) {
      // Token indexes as set up above. Tokens 1 and 3 are both on square 30 and both movable, and
      // the lower index is taken.
      const int chosen = where == Yard ? 0 : where == Square30 ? 1 : 2;
      EXPECT_GT(game->tokens[2][chosen]->getNumberOfRunningActions(), 0) << "it pulses";
      // The server's move ends the pulse.
      hostSends("MoveResponse", move("me", online::tokenName(chosen), 0, false));
      EXPECT_FLOAT_EQ(where == Square30 ? 0.5f : 1.0f, game->tokens[2][chosen]->getScale());
    }
  }

  // A roll left unchosen offers nothing in the next turn before its own dice message.
  startAt(2, 1);
  hostSends("TurnResponse", turn("me"));
  hostSends("DiceResponse", dice("me", 6, 2, R"("first":true,"secound":true)"));
  // Same player, new turn, no dice message yet. The marks from the unused roll have to be gone, or
  // the tap below would send a move for a die that has not been rolled.
  hostSends("TurnResponse", turn("me"));
  testHost.clearCalls();
  tapNode(game->tokens[2][0]);
  EXPECT_TRUE(sent("sendUserMoves").empty());
}

TEST_F(PlayAreaOnlineTest, WinsAndLossesArePaidOnceAndShownOverTheBoard) {
  // Showing the result sends the totals to the server. With nothing listening at this address the
  // report fails and cannot replace the record that the cases check.
  GameServer::setUrl("http://127.0.0.1:" + std::to_string(testing_support::unusedLoopbackPort()) +
                     "/");
  struct Case {
    const char* name;
    const char* callback;
    std::string text;
    int coins, wins, losses;
    const char* result;  // nullptr: nothing shown
    const char* amount;
  };
  // The place is the position of the first entry that matches the local id: "me" listed twice is
  // still first, and "a" listed twice pushes "me" to third. A prize of 0 is shown but adds no win.
  // Messages about other players pay nothing and open no layer.
  const Case cases[] = {
      {"second place", "WinResponse", R"({"userId":"me","allWinner":["a","me"],"winAmount":300})",
       300, 1, 0, "YOU ARE SECOND WINNER", "300"},
      {"a win without prize", "WinResponse", R"({"userId":"me","allWinner":["me"],"winAmount":0})",
       0, 0, 0, "YOU ARE FIRST WINNER", "0"},
      {"listed twice", "WinResponse", R"({"userId":"me","allWinner":["me","me"],"winAmount":100})",
       100, 1, 0, "YOU ARE FIRST WINNER", "100"},
      {"the place counts every entry before it", "WinResponse",
       R"({"userId":"me","allWinner":["a","a","me"],"winAmount":60})", 60, 1, 0,
       "YOU ARE THIRD WINNER", "60"},
      {"fourth place keeps the text", "WinResponse",
       R"({"userId":"me","allWinner":["a","b","c","me"],"winAmount":40})", 40, 1, 0, "", "40"},
      {"not among the winners", "WinResponse",
       R"({"userId":"me","allWinner":["a"],"winAmount":100})", 0, 0, 0, nullptr, nullptr},
      {"another player's win", "WinResponse",
       R"({"userId":"a","allWinner":["me"],"winAmount":100})", 0, 0, 0, nullptr, nullptr},
      {"the local player lost", "GameOverResponse", R"({"looser":"me"})", 0, 0, 1, "YOU ARE LOOSER",
       "0"},
      {"another player lost", "GameOverResponse", R"({"looser":"b"})", 0, 0, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is stored outside the board and carries over between cases, so each one starts
    // again from 1000 coins and 5 and 5.
    NativeInterface::SetCoins(1000);
    NativeInterface::SetWinGame(5);
    NativeInterface::SetLoosGame(5);
    startAt(4, 1);
    // Leaves the die rolling when the message arrives, so that the scale check below has something
    // to reset.
    hostSends("TurnResponse", turn("me"));
    tapNode(game->dieSprite);
    // Sent twice: a repeated message pays nothing more and shows nothing more.
    hostSends(c.callback, c.text);
    hostSends(c.callback, c.text);
    if (std::string(c.callback) == "GameOverResponse") {
      // Checked in both game-over rows, also when somebody else lost and no layer is shown.
      EXPECT_FLOAT_EQ(1, game->dieSprite->getScale()) << "any game-over resets the die";
    }
    EXPECT_EQ(1000 + c.coins, NativeInterface::GetCoins());
    EXPECT_EQ(5 + c.wins, NativeInterface::GetWinGame());
    EXPECT_EQ(5 + c.losses, NativeInterface::GetLoosGame());
    auto* layer = dynamic_cast<GameOverMultiplayer*>(game->getChildByTag(5000));
    EXPECT_EQ(c.result != nullptr, layer != nullptr);
    EXPECT_EQ(c.result != nullptr, game->getChildByName("overlay") != nullptr);
    if (layer) {
      EXPECT_EQ(c.result, layer->resultLabel->getString());
      EXPECT_EQ(c.amount, layer->coinsLabel->getString());
      // Counted one by one, because a lookup by tag returns a single child and would not reveal a
      // second layer from the repeated message.
      int layers = 0;
      for (const auto& child : game->getChildren())
        layers += dynamic_cast<GameOverMultiplayer*>(child.get()) != nullptr;
      EXPECT_EQ(1, layers);
    }
    // The board stays the listener and keeps drawing what the server reports behind the result.
    EXPECT_EQ(Ludo::getInstance()->getListener(), static_cast<LudoDelegate*>(game));
  }
  // The shown layers have left reports under way. They are collected before the server address is
  // cleared, so no late answer runs into the next test.
  testing_support::drainHttpAnswers();
  advanceFrames(1);
  GameServer::setUrl("");
}

TEST_F(PlayAreaOnlineTest, APlayerWhoLeavesIsTakenOffTheBoardAndMatchesNoLaterMessage) {
  startAt(4, 0);
  // Seat 1 has the turn while seat 2 leaves, so the test also shows that a departure does not pass
  // the turn on.
  hostSends("TurnResponse", turn("b"));
  put(2, 0, "outhouse", 30);
  hostSends("LeftResponse", R"({"userId":"c"})");
  EXPECT_EQ(1, effectCount("pack.mp3"));
  // Clearing the id is what makes later messages miss: the seat is looked up by id, and "c" no
  // longer leads to one.
  EXPECT_EQ("", userIdStack[2]);
  for (engine::Sprite* t : game->tokens[2]) {
    EXPECT_EQ(PlayAreaOnline::kOffBoard, t->getPosition());
    // The emptied name matters as much as the place: a token still called "inhouse" could be let
    // out by the next move message.
    EXPECT_EQ("", t->getName());
    EXPECT_EQ(-1, t->getTag());
  }
  EXPECT_EQ(PlayAreaOnline::kOffBoard, game->avatars[2]->getPosition());
  EXPECT_EQ(PlayAreaOnline::kOffBoard, game->panels[2]->getPosition());
  EXPECT_EQ(PlayAreaOnline::kOffBoard, game->turnRings[2]->getPosition());
  EXPECT_EQ(PlayAreaOnline::kOffBoard, game->nameLabels[2]->getPosition());

  // Turn and move messages for the player who left may still be on their way. The turn stays with
  // seat 1 and the parked token stays where it is.
  hostSends("TurnResponse", turn("c"));
  EXPECT_EQ(1, WhichPlayerTurn);
  hostSends("MoveResponse", move("c", "first", 1, true));
  // The sound is played before or regardless of finding a seat, so an unreadable message is heard
  // but removes nobody: b keeps seat 1.
  hostSends("LeftResponse", "not json");
  EXPECT_EQ(2, effectCount("pack.mp3"));
  advanceSeconds(0.5);
  EXPECT_EQ(PlayAreaOnline::kOffBoard, game->tokens[2][0]->getPosition());
  EXPECT_EQ("b", userIdStack[1]);
}

TEST_F(PlayAreaOnlineTest, DroppedLostOrQuitMatchesGoToTheMenuRecordingNothing) {
  struct Case {
    const char* name;
    const char* callback;  // nullptr: the quit confirmation's leftGame
    std::vector<std::string> box;
  };
  const Case cases[] = {
      {"three missed turns", "MoveMissResponse", {"You missed 3 turn", "Notification"}},
      {"connection lost", "SocketDisConnect", {"Connection failed", "Error"}},
      {"quit", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NativeInterface::SetCoins(700);
    NativeInterface::SetWinGame(2);
    NativeInterface::SetLoosGame(3);
    startAt(3, 0);
    testHost.clearCalls();
    // The box log is not cleared between cases, so the number before the event tells whether this
    // case added one; quitting must add none.
    const std::size_t boxesBefore = messageBoxes().size();
    if (c.callback)
      hostSendsPlain(c.callback);
    else
      game->leftGame();
    advanceFrames(1);
    EXPECT_EQ(menu, director()->getRunningScene());
    // The disconnect is sent once for a lost connection as well, so all three ways out leave the
    // host in the same state.
    EXPECT_EQ(std::vector<std::string>{"SocketDisconnect"}, matchCalls());
    EXPECT_EQ(nullptr, Ludo::getInstance()->getListener());
    std::vector<std::string> box;
    if (messageBoxes().size() > boxesBefore)
      box = {messageBoxes().back().text, messageBoxes().back().title};
    EXPECT_EQ(c.box, box);
    // Leaving early neither books a loss nor returns the entry fee: coins, wins and losses are
    // what they were before the match.
    EXPECT_EQ(700, NativeInterface::GetCoins());
    EXPECT_EQ(2, NativeInterface::GetWinGame());
    EXPECT_EQ(3, NativeInterface::GetLoosGame());
  }
}

}  // namespace
