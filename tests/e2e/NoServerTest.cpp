// The real game on the desktop host with a server missing: every way online tells the player
// what went wrong, charges nothing, and gives input back, whichever server is down.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/DesktopHost.h"
#include "game/bridges/GameServerApi.h"
#include "game/bridges/HttpRequests.h"
#include "game/bridges/NativeInterface.h"
#include "game/lobby/ColorSelection.h"
#include "game/lobby/JoinRoomScreen.h"
#include "game/lobby/PlayWithFriend.h"
#include "game/lobby/PlayerSelection.h"
#include "game/lobby/PrivateRoom.h"
#include "game/lobby/RoomSelection.h"
#include "game/menus/MainScreen.h"
#include "game/shell/GameDestinations.h"
#include "platform/engine/services/SettingsStore.h"
#include "platform/host/NativeMethods.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LoopbackHttpServer.h"

namespace {

using testing_support::LoopbackHttpServer;

// A loopback port without a listener turns a connection attempt down, so the failure arrives
// without waiting for a remote timeout.
std::string refusedUrl() {
  return "ws://127.0.0.1:" + std::to_string(testing_support::unusedLoopbackPort()) + "/";
}

std::string refusedHttp() {
  return "http://127.0.0.1:" + std::to_string(testing_support::unusedLoopbackPort()) + "/";
}

class NoServerTest : public testing_support::EngineFixture {
 protected:
  // The match server address goes into the environment before the host is built and stays the
  // refused one for the whole test. The cases vary only the probe and the game server.
  void SetUp() override {
    EngineFixture::SetUp();
    setenv("LUDO_MATCH_SERVER_URL", refusedUrl().c_str(), 1);
    host = std::make_unique<desktop_app::DesktopHost>(writableDir + "cache", "");
    host->install();
    registerGameDestinations();
    // This balance is what the test compares with after each case, so a charge on any failed path
    // shows up as a difference from 1000.
    NativeInterface::SetCoins(1000);
  }
  // Pending HTTP answers are drained first, while the scenes and host they may concern still
  // exist. The environment variable and both URLs are process-wide and would otherwise carry over
  // into later tests.
  void TearDown() override {
    testing_support::drainHttpAnswers();
    director()->reset();
    host.reset();
    host::unregisterAllNativeMethods();
    unsetenv("LUDO_MATCH_SERVER_URL");
    setProbeUrl("");
    GameServer::setUrl("");
    EngineFixture::TearDown();
  }

  // The screen in front: the scene's layer, or the popup opened last over it.
  engine::Node* front() const {
    engine::Node* layer = director()->getRunningScene()->getChildren().back().get();
    // Popups nest: each is found by its tag on the one below it, so with two open the loop steps
    // twice and ends at the upper one.
    while (engine::Node* popup = layer->getChildByTag(5000))
      layer = popup;
    return layer;
  }
  // Polls front() until it has the wanted type. A timeout is not reported here: the second cast
  // then gives null, as it does if another screen came to the front during the extra second, so
  // callers must check the result.
  template <typename Screen>
  Screen* waitFor() {
    Screen* screen = nullptr;
    frameUntil([&] { return (screen = dynamic_cast<Screen*>(front())) != nullptr; });
    // Popups grow in before they take taps.
    advanceSeconds(1.0);
    return dynamic_cast<Screen*>(front());
  }
  // Alternates between delivering HTTP answers and advancing one frame, because the game needs
  // both to move on. The condition is tested before the clock, so one that already holds costs no
  // frame. False means 15 seconds of real time passed.
  bool frameUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit)
        return false;
      testing_support::drainHttpAnswers(std::chrono::milliseconds(50));
      advanceFrames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  MainScreen* showMenu() {
    runScene(MainScreen::createScene().get());
    return waitFor<MainScreen>();
  }
  // A failed ASSERT returns from this helper only; the calling method carries on to its next step
  // with the failure recorded.
  void tapThrough(engine::Node* button) {
    ASSERT_NE(button, nullptr);
    tapNode(button);
    advanceFrames(2);
  }
  // The player's ways online, each to the point where the match connection is asked for.
  void goToTable(MainScreen* menu) {
    tapThrough(menu->onlineButton);
    auto* count = waitFor<PlayerSelection>();
    ASSERT_NE(count, nullptr);
    tapThrough(count->playButton);
    auto* colour = waitFor<ColorSelection>();
    ASSERT_NE(colour, nullptr);
    tapThrough(colour->playButton);
    auto* tables = waitFor<RoomSelection>();
    ASSERT_NE(tables, nullptr);
    tapThrough(tables->tableButtons[0]);
  }
  void createRoom(MainScreen* menu) {
    tapThrough(menu->friendsButton);
    auto* friends = waitFor<PlayWithFriend>();
    ASSERT_NE(friends, nullptr);
    tapThrough(friends->createRoomButton);
    auto* room = waitFor<PrivateRoom>();
    ASSERT_NE(room, nullptr);
    // The code comes from the game server, so either it or an error box ends this wait. With a box
    // up there is no room to play in, and the caller checks the box's text.
    frameUntil([&] { return !room->codeLabel->getString().empty() || !messageBoxes().empty(); });
    if (!messageBoxes().empty())
      return;
    tapThrough(room->playButton);
    auto* count = waitFor<PlayerSelection>();
    ASSERT_NE(count, nullptr);
    tapThrough(count->playButton);
    auto* colour = waitFor<ColorSelection>();
    ASSERT_NE(colour, nullptr);
    tapThrough(colour->playButton);
  }
  void joinRoom(MainScreen* menu) {
    tapThrough(menu->friendsButton);
    auto* friends = waitFor<PlayWithFriend>();
    ASSERT_NE(friends, nullptr);
    tapThrough(friends->joinRoomButton);
    auto* join = waitFor<JoinRoomScreen>();
    ASSERT_NE(join, nullptr);
    join->codeBox->setText("ABC234");
    tapThrough(join->joinButton);
    auto* colour = waitFor<ColorSelection>();
    ASSERT_NE(colour, nullptr);
    tapThrough(colour->playButton);
  }

  std::unique_ptr<desktop_app::DesktopHost> host;
  LoopbackHttpServer probe;
  // Requests are told apart by their body alone: one that mentions createRoomCode gets a room
  // code, and any other gets account u77. Its 1000 coins equal the starting balance, so a
  // registration does not disturb the final comparison.
  LoopbackHttpServer gameServer{[](const LoopbackHttpServer::Request& r) {
    if (r.body.find("createRoomCode") != std::string::npos)
      return LoopbackHttpServer::Reply(200, R"({"result":true,"code":"ABC234"})");
    return LoopbackHttpServer::Reply(
        200, R"({"userId":"u77","userName":"guest1234","image":3,"coin":1000})");
  }};
};

TEST_F(NoServerTest, EveryWayOnlineSaysWhatIsMissingAndGivesInputBack) {
  enum class Way { Table, CreateRoom, JoinRoom };
  struct Case {
    const char* what;
    bool probeUp, gameServerUp, knownAccount;
    Way way;
    const char* text;  // the message box, or nullptr: back at the menu without one
    const char* title;
  };
  // The cases climb through the servers: first nothing answers, then only the probe, then the
  // probe and game server, which leaves the match server as the one missing.
  const std::vector<Case> cases = {
      {"nothing runs: table", false, false, true, Way::Table,
       "Please check your Internet connection", "No Internet Connection"},
      {"nothing runs: friends", false, false, true, Way::CreateRoom,
       "Please check your Internet connection", "No Internet Connection"},
      {"no game server: first registration", true, false, false, Way::Table, "Connection failed",
       "Error"},
      {"no game server: room code", true, false, true, Way::CreateRoom, "Connection failed",
       "Error"},
      {"no match server: table", true, true, false, Way::Table, nullptr, nullptr},
      {"no match server: own room", true, true, true, Way::CreateRoom, nullptr, nullptr},
      {"no match server: friend's room", true, true, true, Way::JoinRoom, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is shared by the whole process; a box left from the previous case would satisfy the
    // wait below at once.
    engine::MessageBoxLog::shared().clear();
    setProbeUrl(c.probeUp ? probe.url("/") : refusedHttp());
    GameServer::setUrl(c.gameServerUp ? gameServer.url("/") : refusedHttp());
    // The known id is the one the scripted game server hands out, so both kinds of account end up
    // as the same user.
    engine::SettingsStore::shared().setStringForKey("userId", c.knownAccount ? "u77" : "");
    engine::SettingsStore::shared().flush();
    MainScreen* menu = showMenu();
    ASSERT_NE(menu, nullptr);
    // These cases fail at the first tap, before another screen opens. "No game server: room code"
    // has a known account and so gets further: createRoom runs and stops at the message box.
    if (!c.probeUp || (!c.gameServerUp && !c.knownAccount))
      tapThrough(c.way == Way::Table ? menu->onlineButton : menu->friendsButton);
    else if (c.way == Way::Table)
      goToTable(menu);
    else if (c.way == Way::CreateRoom)
      createRoom(menu);
    else
      joinRoom(menu);

    if (c.text) {
      ASSERT_TRUE(frameUntil([&] { return !messageBoxes().empty(); }));
      EXPECT_EQ(messageBoxes().back().text, c.text);
      EXPECT_EQ(messageBoxes().back().title, c.title);
    } else {
      // The lost connection leads back to a fresh menu, with nothing charged.
      ASSERT_TRUE(frameUntil([&] {
        // Comparing with the old pointer matters: the menu the case started from is also a
        // MainScreen and must not count as the return.
        auto* now = dynamic_cast<MainScreen*>(front());
        return now && now != menu;
      }));
      EXPECT_TRUE(messageBoxes().empty());
    }
    // A few more frames let the screen finish handling the failure before input and coins are
    // checked.
    advanceFrames(5);
    EXPECT_TRUE(director()->getEventDispatcher()->isEnabled());
    EXPECT_EQ(NativeInterface::GetCoins(), 1000);
  }
}

}  // namespace
