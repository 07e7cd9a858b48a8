// Private rooms from the menu: creating a room with a code from the game server, sharing it,
// joining with a typed code or re-creating the last room, and the ways back.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <variant>
#include <vector>

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/ScreenLayer.h"
#include "game/bridges/GameServerApi.h"
#include "game/bridges/HttpRequests.h"
#include "game/bridges/Ludo.h"
#include "game/bridges/NativeInterface.h"
#include "game/lobby/ColorSelection.h"
#include "game/lobby/JoinRoomScreen.h"
#include "game/lobby/PlayWithFriend.h"
#include "game/lobby/PlayerSelection.h"
#include "game/lobby/PrivateRoom.h"
#include "game/shell/HostCallbacks.h"
#include "platform/engine/nodes/TextBox.h"
#include "platform/engine/services/SettingsStore.h"
#include "platform/host/NativeMethods.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/GameFixture.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestHost.h"

namespace {

using engine::Vec2;
using testing_support::drainHttpAnswers;
using Reply = testing_support::LoopbackHttpServer::Reply;
using Wire = testing_support::LoopbackHttpServer::Request;

using MenuStandIn = testing_support::ScreenStandIn;

class PrivateRoomsTest : public testing_support::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    registerHostCallbacks();
    Ludo::getInstance()->removeListener();
    // The handler hands out whatever reply holds at the moment of the request, so a test changes
    // the server's answer by assigning reply before it taps.
    server.setHandler([this](const Wire&) { return reply; });
    GameServer::setUrl(server.url("/"));
    setProbeUrl(server.url("/probe"));
    recordDestination(Destination::MainMenu, menuScene);
    recordDestination(Destination::WaitingRoom, waitingScene);
    settings().setStringForKey("userId", "u-7");
    // These starting values differ from what a successful path writes, so a test can tell a value
    // that was set from one that was left alone. The word "stale" must vanish once a room is being
    // created.
    selectedType = 0;
    isRoomCreate = false;
    roomCode = "stale";
    NativeInterface::SetCoins(1000);
    menu = runStandInScreen();
    auto entry = PlayWithFriend::create();
    friends = entry.get();
    menu->openPopup(friends);
    advanceSeconds(0.5);
  }
  void TearDown() override {
    drainHttpAnswers();
    GameServer::setUrl("");
    setProbeUrl("");
    // The room code is a global and outlives the fixture, so it is emptied here along with the two
    // addresses.
    roomCode = "";
    GameFixture::TearDown();
  }

  static engine::SettingsStore& settings() { return engine::SettingsStore::shared(); }

  // Create room, with the server's answer delivered and the popup grown.
  PrivateRoom* createRoom() {
    tapNode(friends->createRoomButton);
    // The popup is looked up before the answer is drained because it opens at the tap and not on
    // the reply.
    auto* room = dynamic_cast<PrivateRoom*>(friends->getChildByTag(kPopupTag));
    // This is EXPECT because ASSERT can be used only in functions that return void. The caller
    // still gets the popup, or null, and checks it.
    EXPECT_TRUE(drainHttpAnswers());
    advanceSeconds(0.5);
    return room;
  }
  JoinRoomScreen* openJoin() {
    tapNode(friends->joinRoomButton);
    advanceSeconds(0.5);
    return dynamic_cast<JoinRoomScreen*>(friends->getChildByTag(kPopupTag));
  }
  static engine::Node* overlayOf(engine::Node* node) { return node->getChildByName("overlay"); }
  std::vector<std::string> shared() const {
    std::vector<std::string> texts;
    // The shared text is the first argument of the host call. An argument of another type would
    // make std::get throw, which fails the test.
    for (const auto& call : host.callsTo("ShareImageLudo"))
      texts.push_back(std::get<std::string>(call.args.at(0)));
    return texts;
  }
  // The log is emptied after a match, so the next call sees just the boxes shown since. If the
  // count is wrong, the function returns early and the log keeps its entries.
  void expectOneBox(const std::string& text, const std::string& title) {
    ASSERT_EQ(1u, messageBoxes().size());
    EXPECT_EQ(text, messageBoxes()[0].text);
    EXPECT_EQ(title, messageBoxes()[0].title);
    engine::MessageBoxLog::shared().clear();
  }

  testing_support::TestHost host;
  testing_support::LoopbackHttpServer server;
  Reply reply{200, R"({"result":true,"code":"AB12CD"})"};
  MenuStandIn* menu = nullptr;
  PlayWithFriend* friends = nullptr;
  engine::Scene* menuScene = nullptr;
  engine::Scene* waitingScene = nullptr;
};

TEST_F(PrivateRoomsTest, CreatingARoomAsksTheServerOnceUnderTheLoadingOverlay) {
  PrivateRoom* room = createRoom();
  ASSERT_NE(nullptr, room);
  ASSERT_EQ(1u, server.requestCount());
  const Wire wire = server.requests()[0];
  EXPECT_EQ("POST", wire.method);
  // The body is compared as text, so the order of the keys and the lack of spaces count as well as
  // the values.
  EXPECT_EQ(R"({"flag":"createRoomCode","userId":"u-7"})", wire.body);
  EXPECT_EQ(1u, host.callsTo("ShowLoadingScreen").size());
  EXPECT_EQ(1u, host.callsTo("DismissLoadingScreen").size());
  // The user id goes into the request but must stay out of the log.
  EXPECT_FALSE(logContains("u-7"));
  EXPECT_NE(nullptr, overlayOf(friends));
  EXPECT_FLOAT_EQ(1.0f, room->getScale());
  // An accepted code ends up in three places: the label for the player, the global that the next
  // screens read, and the settings, from which the join popup offers it later.
  EXPECT_EQ("AB12CD", room->codeLabel->getString());
  EXPECT_EQ("AB12CD", roomCode);
  EXPECT_EQ("AB12CD", settings().getStringForKey("roomCode"));
  EXPECT_TRUE(messageBoxes().empty());
}

TEST_F(PrivateRoomsTest, OnlyAGoodAnswerGivesACodeAndOnlyAFailedRequestIsReported) {
  struct Case {
    std::string label;
    int status;
    std::string body;
    bool reported;
  };
  // The first six bodies arrive with status 200 but hold no usable code, and they pass without a
  // message box. The last body would be fine, yet its status of 500 rules it out, so the status
  // counts before the content.
  const Case cases[] = {
      {"result false", 200, R"({"result":false,"code":"NOPE"})", false},
      {"not JSON", 200, "<html>busy</html>", false},
      {"a JSON array", 200, R"(["AB12CD"])", false},
      {"code missing", 200, R"({"result":true})", false},
      {"code not a text", 200, R"({"result":true,"code":4711})", false},
      {"code empty", 200, R"({"result":true,"code":"  "})", false},
      {"server error", 500, R"({"result":true,"code":"AB12CD"})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The code saved earlier must survive a failed attempt, while the global is emptied. The two
    // are checked separately because the join popup can still offer OLD1.
    settings().setStringForKey("roomCode", "OLD1");
    reply = Reply{c.status, c.body};
    PrivateRoom* room = createRoom();
    ASSERT_NE(nullptr, room);
    EXPECT_EQ("", room->codeLabel->getString());
    EXPECT_EQ("", roomCode);
    EXPECT_EQ("OLD1", settings().getStringForKey("roomCode"));
    // The helper empties the log after its match, so the check that follows holds for reported and
    // unreported cases alike: one box at most.
    if (c.reported)
      expectOneBox("Connection failed", "Error");
    EXPECT_TRUE(messageBoxes().empty());
    // With no code the room cannot be set up, nor shared.
    tapNode(room->playButton);
    expectOneBox("Invalid Room Code", "Error");
    advanceSeconds(0.5);
    tapNode(room->shareButton);
    expectOneBox("Invalid Room Code", "Error");
    EXPECT_EQ(nullptr, room->getChildByTag(kPopupTag));
    EXPECT_TRUE(shared().empty());
    advanceSeconds(0.5);
    tapNode(room->backButton);
    advanceFrames(2);
    ASSERT_EQ(nullptr, friends->getChildByTag(kPopupTag));
  }
}

TEST_F(PrivateRoomsTest, AnUnreachableServerIsReported) {
  GameServer::setUrl("http://127.0.0.1:" + std::to_string(testing_support::unusedLoopbackPort()) +
                     "/");
  PrivateRoom* room = createRoom();
  ASSERT_NE(nullptr, room);
  expectOneBox("Connection failed", "Error");
  EXPECT_EQ("", roomCode);
  // The loading screen has to be dismissed on failure too, or the player would be left looking at
  // it with no answer to come.
  EXPECT_EQ(1u, host.callsTo("DismissLoadingScreen").size());
}

TEST_F(PrivateRoomsTest, ACodeArrivingAfterThePopupClosedIsDropped) {
  // Holds the answer back until the popup has gone; lets it go however the test ends.
  struct Gate {
    std::promise<void> promise;
    bool open = false;
    // A promise accepts its value once and throws on a second attempt. The flag lets the test body
    // and the destructor both call this.
    void release() {
      if (!open)
        promise.set_value();
      open = true;
    }
    // A failed ASSERT leaves the test body before the explicit release. Without this destructor
    // the handler would keep waiting, and the drain in TearDown would wait for an answer that is
    // held back.
    ~Gate() { release(); }
  } gate;
  // The handler keeps its own copy of the future, and a plain std::future cannot be copied; a
  // shared one can, and it can be waited on for more than one request.
  std::shared_future<void> released = gate.promise.get_future().share();
  server.setHandler([this, released](const Wire&) {
    released.wait();
    return reply;
  });
  tapNode(friends->createRoomButton);
  // The popup may close only after the request has reached the server. Otherwise the test could
  // pass without an answer ever having been under way.
  ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(10)));
  advanceSeconds(0.5);
  auto* room = dynamic_cast<PrivateRoom*>(friends->getChildByTag(kPopupTag));
  ASSERT_NE(nullptr, room);
  tapNode(room->backButton);
  advanceFrames(2);
  ASSERT_EQ(nullptr, friends->getChildByTag(kPopupTag));
  gate.release();
  ASSERT_TRUE(drainHttpAnswers());
  // Opening the popup has already turned "stale" into an empty code, and the late AB12CD must
  // change neither that nor the settings.
  EXPECT_EQ("", roomCode);
  EXPECT_EQ("", settings().getStringForKey("roomCode"));
  EXPECT_EQ(1u, host.callsTo("DismissLoadingScreen").size());
}

TEST_F(PrivateRoomsTest, WithACodeTheCreatorSharesItAndGoesOnToThePlayerCount) {
  PrivateRoom* room = createRoom();
  ASSERT_NE(nullptr, room);
  tapNode(room->shareButton);
  EXPECT_EQ(std::vector<std::string>{"AB12CD"}, shared());
  advanceSeconds(0.5);
  const size_t sounds = playedEffects().size();
  tapNode(room->playButton);
  EXPECT_EQ(sounds + 1, playedEffects().size());
  auto* count = dynamic_cast<PlayerSelection*>(room->getChildByTag(kPopupTag));
  ASSERT_NE(nullptr, count);
  EXPECT_NE(nullptr, overlayOf(room));
  // The creator flag together with mode 4 is what later makes the waiting room send CreateRoom;
  // with the flag off, the same mode sends JoinRoom.
  EXPECT_TRUE(isRoomCreate);
  EXPECT_EQ(4, selectedType);
  advanceSeconds(0.5);
  EXPECT_FLOAT_EQ(1.0f, count->getScale());
  // The player count hands over to the colour choice on the same popup.
  tapNode(count->playButton);
  advanceFrames(2);
  EXPECT_NE(nullptr, dynamic_cast<ColorSelection*>(room->getChildByTag(kPopupTag)));
  EXPECT_EQ("AB12CD", roomCode);
}

TEST_F(PrivateRoomsTest, TypedCodesAreCutAtTenCharactersAndAnEmptyOneIsRefused) {
  struct Case {
    std::string typed;
    std::string code;  // "" = refused
  };
  // Spaces at the ends are trimmed, so three blanks count as empty. The limit counts characters,
  // not bytes: the last entry has ten accented letters of two UTF-8 bytes each, and just the X
  // after them is cut.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"ROOM42", "ROOM42"},
      {" ROOM42 ", "ROOM42"},
      {"ABCDEFGHIJ", "ABCDEFGHIJ"},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJ"},
      {"ÄÖÜäöüßéèêX", "ÄÖÜäöüßéèê"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("typed '" + c.typed + "'");
    // The three globals start opposite to what a successful join writes: another code, the creator
    // flag on and mode 0. A refused code must leave the code and the mode as they are here.
    roomCode = "before";
    isRoomCreate = true;
    selectedType = 0;
    JoinRoomScreen* join = openJoin();
    ASSERT_NE(nullptr, join);
    EXPECT_EQ(10, join->codeBox->getMaxLength());
    EXPECT_EQ("Room Code", join->codeBox->getPlaceHolder());
    tapNode(join->codeBox);
    ASSERT_TRUE(join->codeBox->isKeyboardOpen());
    join->codeBox->insertText(c.typed);
    tapNode(join->joinButton);
    if (c.code.empty()) {
      expectOneBox("Invalid Room Code", "Error");
      EXPECT_EQ(nullptr, join->getChildByTag(kPopupTag));
      EXPECT_EQ("before", roomCode);
      EXPECT_EQ(0, selectedType);
      advanceSeconds(0.5);
      tapNode(join->backButton);
    } else {
      EXPECT_TRUE(messageBoxes().empty());
      EXPECT_EQ(c.code, roomCode);
      EXPECT_FALSE(isRoomCreate);
      EXPECT_EQ(4, selectedType);
      EXPECT_FALSE(join->codeBox->isKeyboardOpen());
      auto* colours = dynamic_cast<ColorSelection*>(join->getChildByTag(kPopupTag));
      ASSERT_NE(nullptr, colours);
      EXPECT_NE(nullptr, overlayOf(join));
      advanceSeconds(0.5);
      // The popups are closed from the inside out, the colours first and then the join popup. The
      // next round needs the entry popup free to open a new one.
      tapNode(colours->backButton);
      advanceFrames(2);
      ASSERT_EQ(nullptr, join->getChildByTag(kPopupTag));
      ASSERT_EQ(nullptr, overlayOf(join));
      advanceSeconds(0.5);
      tapNode(join->backButton);
    }
    advanceFrames(2);
    ASSERT_EQ(nullptr, friends->getChildByTag(kPopupTag));
  }
}

TEST_F(PrivateRoomsTest, AJoinerReachesTheWaitingRoomWithTheTypedCode) {
  JoinRoomScreen* join = openJoin();
  ASSERT_NE(nullptr, join);
  tapNode(join->codeBox);
  join->codeBox->insertText("ROOM42");
  tapNode(join->joinButton);
  advanceSeconds(0.5);
  auto* colours = dynamic_cast<ColorSelection*>(join->getChildByTag(kPopupTag));
  ASSERT_NE(nullptr, colours);
  // In mode 4 the colour popup needs 100 coins and a reachable probe. The wallet holds 1000, and
  // the same server answers the probe address with status 200.
  tapNode(colours->playButton);
  ASSERT_TRUE(drainHttpAnswers());
  ASSERT_EQ(1u, host.callsTo("SocketConnection").size());
  ASSERT_TRUE(host.callNativeFromThread("SocketResponse", "(Ljava/lang/String;)V",
                                        {std::string(R"({"connected":true})")}));
  advanceFrames(2);
  EXPECT_NE(nullptr, waitingScene);
  EXPECT_EQ("ROOM42", roomCode);
  EXPECT_FALSE(isRoomCreate);
  EXPECT_EQ(4, selectedType);
}

TEST_F(PrivateRoomsTest, TheSavedCodeIsOfferedForSharingAndForCreatingTheRoomAgain) {
  settings().setStringForKey("roomCode", "SAVED9");
  JoinRoomScreen* join = openJoin();
  ASSERT_NE(nullptr, join);
  EXPECT_EQ("SAVED9", join->savedCodeLabel->getString());
  tapNode(join->shareButton);
  EXPECT_EQ(std::vector<std::string>{"SAVED9"}, shared());
  // The label with the saved code works as a button of its own. It takes the creator's way through
  // the player count, whereas a typed code goes straight to the colours.
  tapNode(join->savedCodeLabel);
  auto* count = dynamic_cast<PlayerSelection*>(join->getChildByTag(kPopupTag));
  ASSERT_NE(nullptr, count);
  EXPECT_TRUE(isRoomCreate);
  EXPECT_EQ("SAVED9", roomCode);
  EXPECT_EQ(4, selectedType);
}

TEST_F(PrivateRoomsTest, WithoutASavedCodeThereIsNothingToShareOrCreateAgain) {
  JoinRoomScreen* join = openJoin();
  ASSERT_NE(nullptr, join);
  EXPECT_EQ("", join->savedCodeLabel->getString());
  tapNode(join->shareButton);
  expectOneBox("Invalid Room Code", "Error");
  EXPECT_TRUE(shared().empty());
  // This taps the place where the label would be. With no saved code the tap must open nothing and
  // leave the global code untouched.
  tap(worldCenter(join->savedCodeLabel));
  EXPECT_EQ(nullptr, join->getChildByTag(kPopupTag));
  EXPECT_EQ("stale", roomCode);
}

TEST_F(PrivateRoomsTest, BackButtonsCloseTheirPopupAndTheEntryLeadsToTheMenu) {
  // Before it has grown in, the back button does not answer.
  tapNode(friends->createRoomButton);
  ASSERT_TRUE(drainHttpAnswers());
  auto* room = dynamic_cast<PrivateRoom*>(friends->getChildByTag(kPopupTag));
  ASSERT_NE(nullptr, room);
  advanceSeconds(0.32);
  // At 0.32 seconds the popup is still growing, so a tap on the button's corner is ignored. Half a
  // second later the button itself answers.
  tap(Vec2(70, director()->getWinSize().height - 70));
  advanceFrames(2);
  EXPECT_EQ(room, friends->getChildByTag(kPopupTag));
  advanceSeconds(0.5);
  tapNode(room->backButton);
  advanceFrames(2);
  EXPECT_EQ(nullptr, friends->getChildByTag(kPopupTag));
  EXPECT_EQ(nullptr, overlayOf(friends));

  JoinRoomScreen* join = openJoin();
  ASSERT_NE(nullptr, join);
  tapNode(join->backButton);
  advanceFrames(2);
  EXPECT_EQ(nullptr, friends->getChildByTag(kPopupTag));
  EXPECT_EQ(nullptr, overlayOf(friends));

  // Closing the inner popups only returns to the entry popup; the menu is opened by the entry's
  // own back button.
  EXPECT_EQ(nullptr, menuScene);
  tapNode(friends->backButton);
  advanceFrames(2);
  ASSERT_NE(nullptr, menuScene);
  EXPECT_EQ(menuScene, director()->getRunningScene());
}

}  // namespace
