// The online board driven as the host drives it: seats and pictures from the waiting room's
// lists, then turn and dice messages delivered from the host's own thread, the local roll, the
// turn timer, hostile texts and leaving the match.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/app/GameGlobals.h"
#include "game/app/HostCallbacks.h"
#include "game/app/Navigation.h"
#include "game/lobby/Ludo.h"
#include "game/menus/MainScreen.h"
#include "game/online/PlayAreaOnline.h"
#include "platform/engine/nodes/ClippingNode.h"
#include "platform/engine/services/HttpClient.h"
#include "platform/engine/services/Random.h"
#include "platform/engine/services/SettingsStore.h"
#include "platform/host/NativeMethods.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TestHost.h"

namespace {

using engine::Vec2;
using host::HostValue;

// The seat tables as the program starts with them (the board rewrites the suffix-2 copies).
const Vec2* const kBaseYard = posCookie;
const Vec2* const kBasePanel = posPlayerDetail;
const Vec2* const kBaseDice = posDice;

std::string turn(const std::string& id) {
  return R"({"userId":")" + id + R"("})";
}

std::string dice(const std::string& id, int value, int count, const std::string& movable) {
  return R"({"userId":")" + id + R"(","val":)" + std::to_string(value) +
         R"(,"NoOfMoveableCoockie":)" + std::to_string(count) + R"(,"moveAbleCoockie":{)" +
         movable + "}}";
}

class PlayAreaOnlineTest : public testing_support::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    registerHostCallbacks();
    Ludo::getInstance()->removeListener();
    engine::SettingsStore::shared().setStringForKey("userId", "me");
    selectedType = 3;
    entryFeeAmount = 100;
    selectedColor = 0;
    // Nothing listens on the discard port: picture downloads fail at once.
    setProfilePictureHost("http://127.0.0.1:9");
    setDestinationScene(Destination::MainMenu, [this] {
      auto scene = engine::Scene::create();
      menu = scene.get();
      return scene;
    });
  }
  void TearDown() override {
    setDestinationScene(Destination::MainMenu, nullptr);
    setDestinationScene(Destination::OnlineGame, nullptr);
    Ludo::getInstance()->removeListener();
    setProfilePictureHost("");
    host::unregisterAllNativeMethods();
    EngineFixture::TearDown();
  }

  // The waiting room's lists, then the board built from them. Ids are the names in lower case.
  PlayAreaOnline* start(const std::vector<std::string>& ids, std::vector<std::string> fbIds = {},
                        std::vector<int> images = {}) {
    activeUsersId = ids;
    activeUsersName.clear();
    for (const std::string& id : ids)
      activeUsersName.push_back("N-" + id);
    fbIds.resize(ids.size());
    images.resize(ids.size(), 3);
    activeUsersFbId = fbIds;
    activeUsersImageId = images;
    registerOnlineGameDestination();
    EXPECT_TRUE(goTo(Destination::OnlineGame));
    advanceFrames(1);
    game = dynamic_cast<PlayAreaOnline*>(director()->getRunningScene()->getChildren().back().get());
    return game;
  }
  // Four players with the local one at `index`.
  PlayAreaOnline* startAt(int players, int index) {
    std::vector<std::string> ids = {"a", "b", "c", "d"};
    ids.resize(players);
    ids[index] = "me";
    return start(ids);
  }

  void hostSends(const std::string& callback, const std::string& text) {
    ASSERT_TRUE(testHost.callNativeFromThread(callback, "(Ljava/lang/String;)V", {text}));
    advanceFrames(1);
  }
  void hostSendsPlain(const std::string& callback) {
    ASSERT_TRUE(testHost.callNativeFromThread(callback, "()V"));
    advanceFrames(1);
  }
  std::vector<std::vector<HostValue>> sent(const std::string& name) const {
    std::vector<std::vector<HostValue>> out;
    for (const auto& call : testHost.callsTo(name))
      out.push_back(call.args);
    return out;
  }
  // Match traffic sent to the host, in order.
  std::vector<std::string> matchCalls() const {
    std::vector<std::string> out;
    for (const std::string& name : testHost.callNames())
      if (name == "sendDiceValue" || name == "sendUserMoves" || name == "SocketDisconnect")
        out.push_back(name);
    return out;
  }
  Vec2 screenOf(Vec2 storedFromTop) const { return game->toScreen(designPoint(storedFromTop)); }
  static void expectNear(Vec2 expected, Vec2 actual, const char* what) {
    EXPECT_NEAR(expected.x, actual.x, 0.01f) << what;
    EXPECT_NEAR(expected.y, actual.y, 0.01f) << what;
  }
  static float turnOf(float degrees) {
    return std::fmod(std::fmod(degrees, 360.0f) + 360.0f, 360.0f);
  }
  bool ringShown(int seat, int token) const {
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
    EXPECT_EQ(c.players + 2, PlayerType);
    EXPECT_EQ(c.index, game->userIndex);
    EXPECT_EQ(c.mySeat, game->mySeat);
    EXPECT_FLOAT_EQ(c.layerTurn, game->boardLayer->getRotation());
    EXPECT_EQ(-1, WhichPlayerTurn);
    EXPECT_EQ(Ludo::getInstance()->getListener(), static_cast<LudoDelegate*>(game));

    // The painted yard of the chosen colour, and the local player's start square, are at the
    // bottom-left whatever the turn.
    EXPECT_FLOAT_EQ(turnOf(-90.0f * c.colour),
                    turnOf(game->boardLayer->getRotation() + game->boardPicture->getRotation()));
    expectNear(game->toScreen({334, 212}),
               game->boardToScreen(game->trackPos[startBlock[c.mySeat]]), "start square");

    for (int s = 0; s < 4; ++s) {
      SCOPED_TRACE(s);
      const int from = (s - c.mySeat + 4) % 4;
      const bool seated = c.players == 2 ? s % 2 == 0 : s < c.players;
      EXPECT_EQ((c.colour + from) % 4, game->seatColors[s]);
      EXPECT_EQ(seated, !userIdStack[s].empty());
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
        expectNear(screenOf(kBaseYard[4 * from + k]), game->tokens[s][k]->getPosition(), "yard");
        EXPECT_EQ("inhouse", game->tokens[s][k]->getName());
        EXPECT_EQ(-1, game->tokens[s][k]->getTag());
        EXPECT_EQ("token_" + std::to_string(game->seatColors[s]) + ".png",
                  game->tokens[s][k]->getFileName());
      }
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
    EXPECT_EQ(PlayAreaOnline::kOffBoard, game->dieSprite->getPosition());
  }
}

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
  EXPECT_EQ("dice_" + std::to_string(game->seatColors[2]) + "_1.png",
            game->dieSprite->getFileName());
  EXPECT_FALSE(game->diceReady);
  EXPECT_TRUE(testHost.callsTo("VibrateDevice").empty());

  advanceSeconds(7.5);
  EXPECT_NEAR(50, game->turnRings[2]->getPercentage(), 1);
  EXPECT_EQ(8, turnRemainSec);

  hostSends("TurnResponse", turn("me"));
  EXPECT_EQ(1, WhichPlayerTurn);
  EXPECT_EQ(15, turnRemainSec);
  EXPECT_FALSE(game->turnRings[2]->isVisible());
  EXPECT_FLOAT_EQ(100, game->turnRings[2]->getPercentage());
  EXPECT_TRUE(game->turnRings[1]->isVisible());
  EXPECT_TRUE(game->diceReady);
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
  engine::Random::shared().scriptSystemRandom({3});  // a 4
  hostSends("TurnResponse", turn("a"));
  tapNode(game->dieSprite);
  EXPECT_TRUE(matchCalls().empty()) << "seat 0 is the other player's";

  hostSends("TurnResponse", turn("me"));
  ASSERT_EQ(2, WhichPlayerTurn);
  tapNode(game->dieSprite);
  EXPECT_EQ(std::vector<std::vector<HostValue>>{{4}}, sent("sendDiceValue"));
  EXPECT_FALSE(game->diceReady);
  EXPECT_FALSE(game->turnIndicators[2]->isVisible());
  EXPECT_EQ(std::vector<std::string>{"dice.mp3"}, playedEffects());
  tapNode(game->dieSprite);
  EXPECT_EQ(1u, sent("sendDiceValue").size()) << "one roll per turn";
  advanceSeconds(0.5);
  EXPECT_EQ("dice_" + std::to_string(game->seatColors[2]) + "_4.png",
            game->dieSprite->getFileName());
  EXPECT_FLOAT_EQ(1, game->dieSprite->getScale());

  // The own dice message does not animate the die again.
  hostSends("DiceResponse", dice("me", 4, 0, ""));
  EXPECT_EQ(1u, playedEffects().size());
  EXPECT_EQ(0, game->dieSprite->getNumberOfRunningActions());
}

TEST_F(PlayAreaOnlineTest, AnUnrolledTurnRunsOutWithAZeroAtTheSixteenthSecond) {
  startAt(3, 0);
  hostSends("TurnResponse", turn("me"));
  testHost.clearCalls();
  advanceSeconds(15.02);
  EXPECT_EQ(0, turnRemainSec);
  tapNode(game->dieSprite);
  EXPECT_TRUE(matchCalls().empty()) << "too late to roll";
  advanceSeconds(1.0);
  EXPECT_EQ(std::vector<std::vector<HostValue>>{{0}}, sent("sendDiceValue"));
  EXPECT_FALSE(game->turnRings[0]->isVisible());
  advanceSeconds(5);
  EXPECT_EQ(1u, sent("sendDiceValue").size()) << "the timer stops after the time-out";
}

TEST_F(PlayAreaOnlineTest, DiceMessagesAreKeptAndDecideTheAutomaticMove) {
  struct Case {
    const char* name;
    int count;
    std::string movable;
    std::vector<std::vector<HostValue>> atOnce;     // 0.45 s after the dice message
    std::vector<std::vector<HostValue>> atTimeOut;  // at the 16th second
  };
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
    testHost.clearCalls();
    const std::string text = dice("me", 3, c.count, c.movable);
    hostSends("DiceResponse", text);
    EXPECT_EQ(text, engine::SettingsStore::shared().getStringForKey("tempSendDiceData"));
    EXPECT_EQ(3, game->diceValue);
    advanceSeconds(0.46);
    EXPECT_EQ(c.atOnce, sent("sendUserMoves"));
    testHost.clearCalls();
    advanceSeconds(16.5);
    EXPECT_EQ(c.atTimeOut, sent("sendUserMoves"));
    EXPECT_TRUE(sent("sendDiceValue").empty());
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
  EXPECT_FALSE(ringShown(1, 0));
  advanceSeconds(0.5);
  for (int k = 0; k < 4; ++k)
    EXPECT_TRUE(ringShown(1, k)) << k;
  EXPECT_EQ("dice_" + std::to_string(game->seatColors[1]) + "_6.png",
            game->dieSprite->getFileName());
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
  hostSends("DiceResponse", dice("me", 6, 2, R"("first":true,"third":true)"));
  advanceSeconds(0.5);
  ASSERT_TRUE(ringShown(0, 0));
  hostSends("TimeOverResponse", turn("a"));
  for (int k = 0; k < 4; ++k) {
    EXPECT_FALSE(ringShown(0, k));
    EXPECT_GT(game->tokens[0][k]->getChildren().front()->getNumberOfRunningActions(), 0)
        << "the ring spins on, hidden";
  }
  EXPECT_FALSE(game->diceReady);
}

TEST_F(PlayAreaOnlineTest, HostileMessagesChangeNothingAndCrashNothing) {
  const std::string huge(70 * 1024, '[');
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
    seated ? startAt(4, 1) : start({"me"});
    ASSERT_EQ(seated, game->hasSeats());
    hostSends("TurnResponse", turn("a"));
    testHost.clearCalls();
    const int turnBefore = WhichPlayerTurn;
    for (const char* callback : callbacks)
      for (const std::string& text : texts)
        hostSends(callback, text);
    hostSendsPlain("MoveMissResponse");
    EXPECT_EQ(turnBefore, WhichPlayerTurn);
    EXPECT_FALSE(game->diceReady);
    EXPECT_EQ(game, director()->getRunningScene()->getChildren().back().get());
    for (int s = 0; seated && s < 4; ++s)
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ("inhouse", game->tokens[s][k]->getName());
    advanceSeconds(17);
    EXPECT_TRUE(matchCalls().empty());
  }
}

TEST_F(PlayAreaOnlineTest, LeavingClosesTheConnectionOnceAndGoesToTheMenu) {
  startAt(3, 0);
  testHost.clearCalls();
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
  hostSends("TurnResponse", turn("me"));
  tapNode(game->dieSprite);
  EXPECT_TRUE(matchCalls().empty()) << "the board takes no touch under the popup";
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
  EXPECT_FLOAT_EQ(director()->getWinSize().height - 15, closedY);
  tapNode(game->dropButton);
  tapNode(game->dropButton);  // ignored while the bar moves
  advanceSeconds(0.25);
  EXPECT_FLOAT_EQ(closedY - 104, game->topBar->getPositionY());
  EXPECT_TRUE(game->dropButton->isFlippedY());
  tapNode(game->dropButton);
  advanceSeconds(0.25);
  EXPECT_FLOAT_EQ(closedY, game->topBar->getPositionY());
  EXPECT_FALSE(game->dropButton->isFlippedY());
  EXPECT_EQ(std::vector<std::string>({"btn.mp3", "btn.mp3"}), playedEffects());
}

}  // namespace
