// The waiting room driven as the host drives it: the seat request on entry, then server messages
// delivered from the host's own thread, the countdown, the start and the ways out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/app/GameConfig.h"
#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/bridges/Ludo.h"
#include "game/bridges/NativeInterface.h"
#include "game/lobby/WaitingRoom.h"
#include "game/menus/MainScreen.h"
#include "game/online/PlayAreaOnline.h"
#include "game/shell/HostCallbacks.h"
#include "platform/engine/nodes/ClippingNode.h"
#include "platform/engine/services/HttpClient.h"
#include "platform/engine/services/MessageBox.h"
#include "platform/engine/services/SettingsStore.h"
#include "platform/engine/services/TaskQueue.h"
#include "platform/host/NativeMethods.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/GameFixture.h"
#include "tests/support/TestHost.h"

namespace {

using engine::Vec2;
using host::HostValue;

// A seated player as the server writes it.
std::string player(const std::string& id, const std::string& name, const std::string& fbId = "",
                   int image = 3) {
  // The text is joined without escaping, so ids and names must not contain quotes or backslashes.
  // player("a", "Ann") gives {"userId":"a","userName":"Ann","fbId":"","image":3}; an empty fbId
  // stands for a player without an account picture.
  return R"({"userId":")" + id + R"(","userName":")" + name + R"(","fbId":")" + fbId +
         R"(","image":)" + std::to_string(image) + "}";
}

// Builds a seat message: the table size, the seated players in the given order, whose seat the
// message is about, and the seconds already gone. join(3, {}, "me", 5) gives
// {"limit":3,"details":[],"userId":"me","time":5}.
std::string join(int limit, const std::vector<std::string>& details, const std::string& who,
                 int time = 0) {
  std::string list;
  for (const std::string& d : details)
    list += (list.empty() ? "" : ",") + d;
  return R"({"limit":)" + std::to_string(limit) + R"(,"details":[)" + list + R"(],"userId":")" +
         who + R"(","time":)" + std::to_string(time) + "}";
}

// Runs a real waiting room scene and plays the host around it. The room's own calls are recorded
// by the test host, and server messages go in from another thread and take effect one frame later.
// The globals set beforehand say what the room should ask for, and those it writes are checked
// afterwards, along with its labels, slots and countdown. Menu and game scenes are recorded when
// they are opened, so a test can see which way the room was left.
class WaitingRoomTest : public testing_support::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    registerHostCallbacks();
    Ludo::getInstance()->removeListener();
    engine::SettingsStore::shared().setStringForKey("userId", "me");
    engine::SettingsStore::shared().setStringForKey("userName", "Mia");
    selectedType = 3;
    isRoomCreate = false;
    roomCode = "R42";
    // The table size and the fee go out as the last two arguments of the seat request. The size
    // also serves as fallback when a message carries an impossible one.
    tableLimit = 4;
    entryFeeAmount = 100;
    // Both start at values the room has to change: PlayerType becomes the table size plus 2, and
    // gamePause becomes 0 on entry.
    PlayerType = 0;
    gamePause = 1;
    recordDestination(Destination::MainMenu, menu_);
    recordDestination(Destination::OnlineGame, game_);
  }
  void TearDown() override {
    // The picture host is a global setting that one test changes, so it is put back to empty for
    // the tests that follow.
    GameConfig::setPictureHost("");
    GameFixture::TearDown();
  }

  WaitingRoom* enter() {
    auto scene = WaitingRoom::createScene();
    runScene(scene.get());
    // The room is the last child of its scene and belongs to it. Tests that call this in a loop
    // get a new room per round and must not keep using the pointer of the previous one.
    room = dynamic_cast<WaitingRoom*>(scene->getChildren().back().get());
    return room;
  }

  // The host delivers a server message from its own thread; the next frame hands it over.
  void hostSends(const std::string& callback, const std::string& text) {
    ASSERT_TRUE(testHost.callNativeFromThread(callback, "(Ljava/lang/String;)V", {text}));
    advanceFrames(1);
  }
  void hostSendsPlain(const std::string& callback) {
    ASSERT_TRUE(testHost.callNativeFromThread(callback, "()V"));
    advanceFrames(1);
  }

  int callCount(const std::string& name) const {
    return static_cast<int>(testHost.callsTo(name).size());
  }
  bool showing(engine::Scene* scene) const {
    // A destination that was not opened leaves its pointer null, which counts as not showing and
    // is never compared with the running scene.
    return scene && director()->getRunningScene() == scene;
  }
  static Vec2 at(engine::Node* node) { return node->getPosition(); }

  testing_support::TestHost testHost;
  WaitingRoom* room = nullptr;
  engine::Scene* menu_ = nullptr;
  engine::Scene* game_ = nullptr;
};

TEST_F(WaitingRoomTest, EnteringAsksForTheSeatOfTheChosenMode) {
  struct Case {
    int type;
    bool creator;
    std::string call;
    std::vector<HostValue> args;
  };
  // The ids and names come from the settings, the 4 and the 100 from the table size and fee
  // globals. The room code is passed in mode 4, where the creator flag picks between the two
  // calls.
  const Case cases[] = {
      {3, false, "NewUserJoin", {std::string("me"), std::string("Mia"), 4, 100}},
      {4, true, "CreateRoom", {std::string("me"), std::string("Mia"), std::string("R42"), 4, 100}},
      {4, false, "JoinRoom", {std::string("me"), std::string("Mia"), std::string("R42"), 4, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    testHost.clearCalls();
    selectedType = c.type;
    isRoomCreate = c.creator;
    gamePause = 1;
    enter();
    const std::vector<std::string> names = testHost.callNames();
    // The whole list is compared, so the loading screen must come before the seat request and no
    // other host call may slip in.
    EXPECT_EQ(std::vector<std::string>({"ShowLoadingScreen", c.call}), names);
    ASSERT_EQ(1, callCount(c.call));
    EXPECT_EQ(c.args, testHost.callsTo(c.call)[0].args);
    EXPECT_EQ(std::vector<HostValue>{std::string("Loading...")},
              testHost.callsTo("ShowLoadingScreen")[0].args);
    EXPECT_EQ(0, gamePause);
    EXPECT_EQ(room, Ludo::getInstance()->getListener());
  }
}

TEST_F(WaitingRoomTest, OpponentsTakeSlotsInServerOrderAndTheTableSizePlacesThem) {
  struct Case {
    int limit;
    std::vector<Vec2> frames;
    std::vector<Vec2> plates;
  };
  // The table size decides how many opponents have a place: one for 2, two for 3 and three for 4.
  // A slot without a place is moved off screen instead of being removed.
  const Case cases[] = {
      {2, {{622.56f, 496.718f}}, {{621.559f, 383.707f}}},
      {3, {{622.77f, 619.038f}, {622.77f, 354.539f}}, {{621.77f, 506.026f}, {621.77f, 241.527f}}},
      {4,
       {{626.206f, 670.429f}, {626.206f, 473.8f}, {626.206f, 277.17f}},
       {{625.459f, 586.08f}, {625.459f, 389.45f}, {625.459f, 192.821f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    enter();
    // The local player's entry sits between opponents and must not take a slot; a fourth
    // opponent has no slot left.
    hostSends("JoinResponse", join(c.limit,
                                   {player("a", "Ann"), player("me", "Mia"), player("b", "Bob"),
                                    player("c", "Cid"), player("d", "Dee")},
                                   "a"));
    // The size is passed on to the rest of the game as PlayerType, so a table for 2 gives 4 and a
    // table for 4 gives 6.
    EXPECT_EQ(c.limit + 2, PlayerType);
    EXPECT_EQ("Mia", room->localNameLabel->getString());
    ASSERT_NE(nullptr, room->localPicture);
    EXPECT_EQ(at(room->localAvatarFrame), at(room->localPicture));
    const char* names[] = {"Ann", "Bob", "Cid"};
    // The three slots are filled whatever the table size is. With a limit of 2, Bob and Cid still
    // get name and picture, but their slots sit off screen.
    for (int i = 0; i < WaitingRoom::kOpponentSlots; ++i) {
      const WaitingRoom::Slot& slot = room->slots[i];
      ASSERT_NE(nullptr, slot.namePlate);
      EXPECT_EQ(names[i], slot.nameLabel->getString());
      EXPECT_EQ(0u, slot.avatarFrame->getChildrenCount()) << "waiting animation stays";
      ASSERT_NE(nullptr, slot.picture);
      const bool placed = i < static_cast<int>(c.frames.size());
      EXPECT_EQ(placed ? c.frames[i] : WaitingRoom::kOffScreen, at(slot.avatarFrame)) << i;
      EXPECT_EQ(placed ? c.plates[i] : WaitingRoom::kOffScreen, at(slot.namePlate)) << i;
      EXPECT_EQ(at(slot.avatarFrame), at(slot.picture));
    }
    EXPECT_NE(nullptr, findByPicture(c.limit == 4 ? "oponent_avtar_4p_3.png" : "player_avtar.png",
                                     room->slots[2].avatarFrame));
    EXPECT_EQ(1, callCount("DismissLoadingScreen"));
    testHost.clearCalls();
  }
}

TEST_F(WaitingRoomTest, EmptySlotsShowAWaitingAnimationUntilSomeoneSits) {
  enter();
  hostSends("JoinResponse", join(3, {player("me", "Mia")}, "me"));
  // The first picture names are noted before time moves on, because the animation changes them on
  // these same sprites.
  std::vector<engine::Sprite*> waiting;
  std::vector<std::string> firstFrames;
  for (const WaitingRoom::Slot& slot : room->slots) {
    ASSERT_EQ(1u, slot.avatarFrame->getChildrenCount());
    waiting.push_back(dynamic_cast<engine::Sprite*>(slot.avatarFrame->getChildren()[0].get()));
    ASSERT_NE(nullptr, waiting.back());
    firstFrames.push_back(waiting.back()->getFileName());
    EXPECT_NE(std::string::npos, firstFrames.back().find("_avtar_anim_1.png"));
    EXPECT_EQ("???", slot.nameLabel->getString());
    EXPECT_EQ(nullptr, slot.picture);
  }
  // After 0.55 seconds the animation must have moved past its first picture but not come back to
  // it, which would look as if nothing had played.
  advanceSeconds(0.55);
  for (size_t i = 0; i < waiting.size(); ++i)
    EXPECT_NE(firstFrames[i], waiting[i]->getFileName()) << "the animation plays";
}

TEST_F(WaitingRoomTest, LaterSeatMessagesRenameSlotsButKeepTheirPictures) {
  enter();
  hostSends(
      "JoinResponse",
      join(4, {player("me", "Mia"), player("a", "Ann", "", 1), player("b", "Bob", "", 2)}, "b"));
  // The node pointers are kept, so the later comparison shows that the very same picture nodes are
  // still in place and not new ones that look alike.
  engine::Node* first = room->slots[0].picture;
  engine::Node* second = room->slots[1].picture;
  EXPECT_EQ("avtar_other_1.png", dynamic_cast<engine::Sprite*>(first)->getFileName());

  // Bob is now listed first and Ann has gone: names follow the new order, pictures stay put and
  // the slot beyond the last listed opponent keeps what it showed.
  hostSends("JoinResponse", join(4, {player("b", "Bob", "", 2), player("me", "Mia")}, "b"));
  EXPECT_EQ("Bob", room->slots[0].nameLabel->getString());
  EXPECT_EQ("Bob", room->slots[1].nameLabel->getString());
  EXPECT_EQ(first, room->slots[0].picture);
  EXPECT_EQ(second, room->slots[1].picture);
  EXPECT_EQ(nullptr, room->slots[2].picture);
  EXPECT_EQ("???", room->slots[2].nameLabel->getString());
}

TEST_F(WaitingRoomTest, AccountPicturesAreMaskedAndOddAccountIdsGetTheBuiltInAvatar) {
  // Nothing listens on the discard port: the downloads fail at once and leave the pictures empty.
  GameConfig::setPictureHost("http://127.0.0.1:9");
  enter();
  // The four players cover the cases: Mia and Ann have plain numeric account ids, Bob's id
  // contains path characters, and Cid has none. The first two get a downloaded picture, the others
  // the built-in avatar.
  hostSends("JoinResponse", join(4,
                                 {player("me", "Mia", "1001", 0), player("a", "Ann", "2002", 0),
                                  player("b", "Bob", "../../x?y", 0), player("c", "Cid", "", 0)},
                                 "me"));
  auto* local = dynamic_cast<engine::ClippingNode*>(room->localPicture);
  ASSERT_NE(nullptr, local);
  EXPECT_EQ(100, local->getLocalZOrder());
  EXPECT_EQ(0, local->getAlphaThreshold());
  EXPECT_EQ("PLAYER_AVTAR_WHITE.png",
            dynamic_cast<engine::Sprite*>(local->getStencil())->getFileName());
  auto* opponent = dynamic_cast<engine::ClippingNode*>(room->slots[0].picture);
  ASSERT_NE(nullptr, opponent);
  EXPECT_EQ("oponent_small_white.png",
            dynamic_cast<engine::Sprite*>(opponent->getStencil())->getFileName());
  EXPECT_FLOAT_EQ(0.685f, opponent->getChildren()[0]->getScaleX());
  EXPECT_FLOAT_EQ(0.775f, opponent->getChildren()[0]->getScaleY());
  // The list of requests must hold exactly two entries, the local player's first. It shows that
  // Bob's odd id did not become part of an address at all.
  std::vector<std::string> urls;
  for (const auto& request : engine::HttpClient::shared().sentRequests())
    urls.push_back(request.method + " " + request.url);
  EXPECT_EQ(std::vector<std::string>({"GET http://127.0.0.1:9/1001/picture?width=200&height=200",
                                      "GET http://127.0.0.1:9/2002/picture?width=200&height=200"}),
            urls);
  // Slots 1 and 2 are Bob and Cid. Both sent image number 0, hence the same avatar picture for the
  // two.
  for (int i : {1, 2}) {
    auto* avatar = dynamic_cast<engine::Sprite*>(room->slots[i].picture);
    ASSERT_NE(nullptr, avatar) << i;
    EXPECT_EQ("avtar_other_0.png", avatar->getFileName());
    EXPECT_FLOAT_EQ(0.73913044f, avatar->getScaleX());
  }
}

TEST_F(WaitingRoomTest, CountdownRunsFromTheElapsedTimeOfTheLocalSeat) {
  struct Case {
    int time;
    std::vector<std::string> shown;
  };
  // The first number shown is 9 minus the elapsed time: with 0 seconds gone it is 9, with 6 it is
  // 3, and with 9 just the 0 is left.
  const Case cases[] = {
      {0, {"9", "8", "7", "6", "5", "4", "3", "2", "1", "0"}},
      {6, {"3", "2", "1", "0"}},
      {9, {"0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    enter();
    hostSends("JoinResponse", join(2, {player("me", "Mia")}, "me", c.time));
    // The label stays empty until the first second has passed.
    EXPECT_EQ("", room->countdownLabel->getString());
    std::vector<std::string> shown;
    // Twelve seconds outlast the longest count of ten numbers, so the steps after the end are
    // covered too. Repeated values are folded together, which means that a count going below 0 or
    // starting over would show up as an extra entry.
    for (int s = 0; s < 12; ++s) {
      advanceSeconds(1.0);
      const std::string now = room->countdownLabel->getString();
      if (shown.empty() || shown.back() != now)
        shown.push_back(now);
    }
    EXPECT_EQ(c.shown, shown);
  }
}

TEST_F(WaitingRoomTest, AnotherPlayersSeatDoesNotRestartTheCountdown) {
  enter();
  // With 5 seconds gone the count shows 4 and then 3 after two seconds. Ann's message carries 0;
  // had it restarted the count, the next second would show 9 and not 2.
  hostSends("JoinResponse", join(3, {player("me", "Mia")}, "me", 5));
  advanceSeconds(2.0);
  EXPECT_EQ("3", room->countdownLabel->getString());
  hostSends("JoinResponse", join(3, {player("me", "Mia"), player("a", "Ann")}, "a", 0));
  advanceSeconds(1.0);
  EXPECT_EQ("2", room->countdownLabel->getString());
  EXPECT_EQ("Ann", room->slots[0].nameLabel->getString());
}

TEST_F(WaitingRoomTest, StartHandsThePlayersOnAndOpensTheGameASecondLater) {
  enter();
  // The old entry shows that the start replaces the lists instead of adding to them.
  activeUsersId = {"stale"};
  hostSends("StartResponse", R"({"details":[{"userId":"a","userName":"Ann","fbId":"77","image":0},)"
                             R"({"userId":"me","userName":"Mia","fbId":"","image":5},)"
                             R"({"userId":"b","userName":"Bob","fbId":""}]})");
  // The four lists share one index and keep the server's order. Unlike the slots on screen, they
  // include the local player, here at index 1. Bob's entry has no image and is given 0.
  EXPECT_EQ(std::vector<std::string>({"a", "me", "b"}), activeUsersId);
  EXPECT_EQ(std::vector<std::string>({"Ann", "Mia", "Bob"}), activeUsersName);
  EXPECT_EQ(std::vector<std::string>({"77", "", ""}), activeUsersFbId);
  EXPECT_EQ(std::vector<int>({0, 5, 0}), activeUsersImageId);
  EXPECT_EQ(nullptr, Ludo::getInstance()->getListener());

  // Messages of that second are not the room's any more.
  hostSends("JoinResponse", join(2, {player("me", "Mia"), player("x", "Xan")}, "x"));
  // The room stopped listening with the start, so this seat message finds no receiver and the slot
  // never gets its name plate.
  EXPECT_EQ(nullptr, room->slots[0].namePlate);
  // The two steps lie on either side of the one-second wait: the game must not show after 0.9
  // seconds and must show after 1.1.
  advanceSeconds(0.9);
  EXPECT_FALSE(showing(game_));
  advanceSeconds(0.2);
  EXPECT_TRUE(showing(game_));
}

// A server sends the first turn right after the start; the board is built a second later and
// still gets that turn, and whatever came after it, in order.
TEST_F(WaitingRoomTest, MessagesBetweenTheStartAndTheBoardReachTheBoardInOrder) {
  setDestinationScene(Destination::OnlineGame, [] { return PlayAreaOnline::createScene(); });
  PlayerType = 0;
  enter();
  const std::string start = R"({"details":[{"userId":"me","userName":"Mia","fbId":""},)"
                            R"({"userId":"a","userName":"Ann","fbId":""}]})";
  // Start and first turn in one frame, a second turn while the room waits.
  ASSERT_TRUE(testHost.callNativeFromThread("StartResponse", "(Ljava/lang/String;)V", {start}));
  ASSERT_TRUE(testHost.callNativeFromThread("TurnResponse", "(Ljava/lang/String;)V",
                                            {std::string(R"({"userId":"a"})")}));
  // Both messages are handled in this one frame. The start removes the listener first, so the turn
  // right behind it has nobody to go to and must be kept.
  advanceFrames(1);
  hostSends("TurnResponse", R"({"userId":"me"})");
  advanceSeconds(1.1);
  auto* board =
      dynamic_cast<PlayAreaOnline*>(director()->getRunningScene()->getChildren().back().get());
  ASSERT_NE(board, nullptr);
  // The board gets one more frame, in which the kept messages are handed to it.
  advanceFrames(1);
  EXPECT_EQ(Ludo::getInstance()->getListener(), board);
  // The turns were sent for Ann first and the local player second. Delivered the other way round
  // they would leave the turn with Ann.
  EXPECT_TRUE(board->isLocalTurn()) << "the later turn came last";
  EXPECT_TRUE(board->diceReady);
  // The state of the board shows just the last turn, so the log is searched for the earlier one.
  EXPECT_TRUE(logContains("ludoImpl TurnResponse {\"userId\":\"a\"}"));
}

TEST_F(WaitingRoomTest, MessagesKeptForTheBoardAreDroppedWhenThereIsNone) {
  // With no board to open, the room goes to the menu after its wait, and the turn it had kept
  // belongs to a match that is over.
  setDestinationScene(Destination::OnlineGame, nullptr);
  enter();
  hostSends("StartResponse", R"({"details":[{"userId":"me","userName":"Mia","fbId":""}]})");
  hostSends("TurnResponse", R"({"userId":"me"})");
  advanceSeconds(1.1);
  ASSERT_TRUE(showing(menu_));
  // A later listener does not get the old match's turn.
  auto later = PlayAreaOnline::create();
  Ludo::getInstance()->setListener(later.get());
  advanceFrames(1);
  // The new board is listening and has had a frame to receive something; -1 means that no turn
  // reached it.
  EXPECT_EQ(WhichPlayerTurn, -1);
  // The listener was passed as a bare pointer to a local object, so it is taken out before that
  // object ends with the test.
  Ludo::getInstance()->removeListener();
}

TEST_F(WaitingRoomTest, AStartThatDoesNotParseStillStartsWithNoPlayers) {
  enter();
  activeUsersId = {"stale"};
  // Two of the lists are filled beforehand to show that a start which cannot be read still empties
  // them. The game then opens with no players and not with those of the last match.
  activeUsersImageId = {9};
  hostSends("StartResponse", "not json");
  EXPECT_TRUE(activeUsersId.empty());
  EXPECT_TRUE(activeUsersImageId.empty());
  advanceSeconds(1.1);
  EXPECT_TRUE(showing(game_));
}

TEST_F(WaitingRoomTest, AStartWithNoBoardToOpenLeavesTheMatchForTheMenu) {
  setDestinationScene(Destination::OnlineGame, nullptr);
  enter();
  hostSends("StartResponse", R"({"details":[{"userId":"me","userName":"Mia","fbId":""}]})");
  advanceSeconds(1.1);
  // The host's connection is still open at this point, so leaving for the menu has to close it.
  EXPECT_EQ(1, callCount("SocketDisconnect"));
  EXPECT_TRUE(showing(menu_));
}

TEST_F(WaitingRoomTest, HostileOrMalformedSeatMessagesChangeNothing) {
  const std::string huge(70 * 1024, 'x');
  // A seat message is taken as a whole or not at all. Some of these are no objects, one has printf
  // conversions that must stay plain text, and others miss a name, give an id as a number, leave
  // out whose seat it is or break off early.
  const std::string cases[] = {
      "",
      "not json",
      "%s%n%x%s",
      "[1,2,3]",
      R"({"limit":3,"details":[{"userId":"a"}],"userId":"a","time":0})",
      R"({"limit":3,"details":[{"userId":7,"userName":"Ann","fbId":""}],"userId":"a"})",
      R"({"limit":3,"details":[{"userId":"a","userName":"Ann","fbId":""}]})",
      R"({"limit":3,"details":[{"userId":"a","userName":"Ann","fbId":"")",
      R"({"limit":3,"details":[],"userId":")" + huge + R"("})",
  };
  // One room takes the whole series, so a value that slipped in from one text would still be
  // visible in the checks after the next.
  enter();
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    hostSends("JoinResponse", text);
    EXPECT_EQ(0, PlayerType);
    EXPECT_EQ("???", room->localNameLabel->getString());
    EXPECT_EQ(nullptr, room->slots[0].namePlate);
    // The loading screen stays up after an unreadable message, since the room is still waiting for
    // its seat.
    EXPECT_EQ(0, callCount("DismissLoadingScreen"));
    EXPECT_EQ(room, Ludo::getInstance()->getListener());
  }
}

TEST_F(WaitingRoomTest, OutOfRangeValuesInAReadableSeatMessageStayInBounds) {
  enter();
  // A table size the server cannot mean falls back to the one asked for; a countdown start far
  // outside the ten seconds is held to them; an unknown avatar number only names a picture.
  hostSends("JoinResponse", R"({"limit":-40,"time":1000000,"userId":"me","details":[)" +
                                player("me", "Mia", "", -7) + "," + player("a", "Ann", "", 99999) +
                                "]}");
  // The limit of -40 is replaced by the 4 that was asked for, which gives 6. The rest of the
  // message is still used, so Ann gets her slot.
  EXPECT_EQ(tableLimit + 2, PlayerType);
  EXPECT_EQ("Ann", room->slots[0].nameLabel->getString());
  // Fifteen seconds are longer than a full count, so the range is checked after the countdown has
  // had time to end, where a start taken from 1000000 unchecked would be far outside it.
  advanceSeconds(15);
  EXPECT_GE(room->countdownLabel->getTag(), -1);
  EXPECT_LE(room->countdownLabel->getTag(), 9);
}

TEST_F(WaitingRoomTest, EveryWayOutEndsListeningAndLeadsToTheMainMenu) {
  struct Case {
    const char* name;
    std::function<void()> leave;
    std::vector<std::string> hostCalls;
  };
  // The host calls differ by who ended the connection. The back button and a missing seat close it
  // from this side; after a lost connection there is nothing to close and the host is told
  // LeftGame; a win message calls nothing.
  const Case cases[] = {
      {"back button",
       [this] {
         advanceSeconds(0.5);
         tapNode(room->backButton);
       },
       {"SocketDisconnect"}},
      {"lost connection", [this] { hostSendsPlain("SocketDisConnect"); }, {"LeftGame"}},
      {"win message", [this] { hostSends("WinResponse", "ignored"); }, {}},
      {"no seat", [this] { hostSends("NoUserResponse", "{}"); }, {"SocketDisconnect"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    enter();
    // Entering has already made its own calls, so they are cleared after it and not before.
    testHost.clearCalls();
    c.leave();
    EXPECT_EQ(c.hostCalls, testHost.callNames());
    // Listening ends at once, a frame before the menu is running, so no message can reach the room
    // in between.
    EXPECT_EQ(nullptr, Ludo::getInstance()->getListener());
    advanceFrames(1);
    EXPECT_TRUE(showing(menu_));
  }
}

// No seat: the server says what it now holds (the fee given back, or never taken) and why; the
// wallet takes the figure and the player hears the reason, or that nobody came.
TEST_F(WaitingRoomTest, NoSeatSetsTheWalletToTheServersBalanceAndTellsThePlayer) {
  struct Case {
    std::string text;
    int wallet;  // after the message; the fee was taken on the way in (1000 - 100)
    std::string box;
  };
  // The coin figure replaces the wallet and is not added: 40 gives 40, not 940. A missing or
  // negative figure leaves the 900, and a reason that is no text falls back to the standard
  // sentence.
  const Case cases[] = {
      {R"({"coin":1000})", 1000, "No players found"},
      {R"({"coin":40,"reason":"not enough coins"})", 40, "not enough coins"},
      {R"({"reason":"the server is stopping"})", 900, "the server is stopping"},
      {"{}", 900, "No players found"},
      {"not json", 900, "No players found"},
      {R"({"coin":-5,"reason":7})", 900, "No players found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NativeInterface::SetCoins(900);
    engine::MessageBoxLog::shared().clear();
    enter();
    hostSends("NoUserResponse", c.text);
    EXPECT_EQ(c.wallet, NativeInterface::GetCoins());
    ASSERT_EQ(1u, engine::MessageBoxLog::shared().shown().size());
    EXPECT_EQ(c.box, engine::MessageBoxLog::shared().shown()[0].text);
    advanceFrames(1);
    EXPECT_TRUE(showing(menu_));
  }
}

TEST_F(WaitingRoomTest, TheBackButtonAnswersOnlyOnceItHasGrownAndNoPopupCoversIt) {
  enter();
  EXPECT_FLOAT_EQ(0, room->backButton->getScale());
  // The button starts at scale 0, so this taps its position directly, and nothing may happen yet.
  tap(room->backButton->getPosition());
  EXPECT_EQ(0, callCount("SocketDisconnect"));
  advanceSeconds(0.5);
  EXPECT_FLOAT_EQ(1, room->backButton->getScale());

  // A bare node is enough as a popup: it is the open popup that blocks the button, whatever the
  // popup shows.
  auto popup = engine::Node::create();
  room->openPopup(popup.get());
  tapNode(room->backButton);
  EXPECT_EQ(0, callCount("SocketDisconnect"));
  room->closePopup(popup.get());
  advanceFrames(1);

  tapNode(room->backButton);
  EXPECT_EQ(1, callCount("SocketDisconnect"));
  // Three taps were made and one sound was played, so the two ignored taps stayed silent as well.
  EXPECT_EQ(std::vector<std::string>{"btn.mp3"}, playedEffects());
}

TEST_F(WaitingRoomTest, WithoutAMainMenuTheRoomStaysAndKeepsTakingTouches) {
  // There is nowhere to go, so the tap must not leave the player in a room with input switched
  // off.
  setDestinationScene(Destination::MainMenu, nullptr);
  enter();
  advanceSeconds(0.5);
  tapNode(room->backButton);
  advanceFrames(1);
  EXPECT_TRUE(showing(room->getScene()));
  EXPECT_TRUE(director()->getEventDispatcher()->isEnabled());
}

// A taller phone: the design area sits in the middle of the window, the back button in its
// corner.
class TallWaitingRoomTest : public WaitingRoomTest {
 protected:
  // The shape is 3 to 5. At a design width of 768 the window is 1280 high, while the design area
  // itself takes 1024 of that.
  engine::Size frameSize() const override { return {384, 640}; }
};

TEST_F(TallWaitingRoomTest, TheDesignAreaIsCentredAndTheBackButtonKeepsToTheCorner) {
  enter();
  hostSends("JoinResponse", join(2, {player("me", "Mia"), player("a", "Ann")}, "a"));
  // Half of the 256 spare units lies below the design area, so what belongs to it moves up by 128:
  // 496.718 becomes 624.718. The back button is measured from the window's top edge and lands at
  // 1210 without the shift.
  const float lift = (1280 - 1024) / 2.0f;
  EXPECT_EQ(Vec2(146.56f, 496.718f + lift), at(room->localAvatarFrame));
  EXPECT_EQ(Vec2(622.56f, 496.718f + lift), at(room->slots[0].avatarFrame));
  EXPECT_EQ(Vec2(70, 1280 - 70), at(room->backButton));
}

}  // namespace
