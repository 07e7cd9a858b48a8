// The colour and table popups between the menus and the match connection: the colour marks, the
// way on by mode, the coin and connectivity checks, and the host reporting the connection open or
// lost from its own thread.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/ScreenLayer.h"
#include "game/bridges/HttpRequests.h"
#include "game/bridges/Ludo.h"
#include "game/bridges/NativeInterface.h"
#include "game/lobby/ColorSelection.h"
#include "game/lobby/RoomSelection.h"
#include "game/shell/HostCallbacks.h"
#include "platform/engine/services/HttpClient.h"
#include "platform/host/NativeMethods.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/GameFixture.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestHost.h"

namespace {

using testing_support::drainHttpAnswers;
using Reply = testing_support::LoopbackHttpServer::Reply;
using Wire = testing_support::LoopbackHttpServer::Request;

using MenuStandIn = testing_support::ScreenStandIn;

class ColorAndTableTest : public testing_support::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    registerHostCallbacks();
    // The Ludo instance is shared by the whole process, so a listener left by an earlier test
    // would still be registered here and would spoil the checks for null.
    Ludo::getInstance()->removeListener();
    // The delay is read when a request arrives, not when the handler is set, so a test can change
    // probeDelay in its body and still affect the next check.
    probe.setHandler([this](const Wire&) {
      Reply reply{200};
      reply.delay = probeDelay;
      return reply;
    });
    setProbeUrl(probe.url("/"));
    recordDestination(Destination::MainMenu, menuScene);
    recordDestination(Destination::WaitingRoom, waitingScene);
    // Mode 3 is the one whose play button leads from the colours to the tables. Tests for the
    // private room switch to 4, and one uses 2 as a mode with no way on.
    selectedType = 3;
    PlayerType = 4;
    entryFeeAmount = 0;
    NativeInterface::SetCoins(1000);
    menu = runStandInScreen();
  }
  void TearDown() override {
    // Outstanding answers are delivered while the menu and popup still exist. The probe address is
    // cleared after that, so the next user of the global setting does not inherit this server's
    // port.
    drainHttpAnswers();
    setProbeUrl("");
    GameFixture::TearDown();
  }

  // The half second lets the popup grow in, since its buttons are tapped next. The local handle
  // ends with this function, so the returned pointer relies on the menu keeping the popup and is
  // good only until the popup closes.
  template <typename Popup>
  Popup* open() {
    auto popup = Popup::create();
    menu->openPopup(popup.get());
    advanceSeconds(0.5);
    return popup.get();
  }
  RoomSelection* openTables() {
    tables = open<RoomSelection>();
    return tables;
  }
  // Refuses connections instead of answering: the device is offline.
  void goOffline() {
    setProbeUrl("http://127.0.0.1:" + std::to_string(testing_support::unusedLoopbackPort()) + "/");
  }
  // Tables count from 1 like entryFee, while the button list counts from 0, so tapTable(4) taps
  // tableButtons[3]. A failed ASSERT here leaves this helper but not the calling test.
  void tapTable(int k) {
    tapNode(tables->tableButtons[k - 1]);
    ASSERT_TRUE(drainHttpAnswers());
    advanceSeconds(0.5);
  }
  void hostReportsConnection(const std::string& text) {
    // The call comes from a second thread and is acted on in the next frame. Without the frame
    // step the expectations that follow would run before the popup has seen the report.
    ASSERT_TRUE(testHost.callNativeFromThread("SocketResponse", "(Ljava/lang/String;)V", {text}));
    advanceFrames(1);
  }
  void hostReportsDisconnect() {
    ASSERT_TRUE(testHost.callNativeFromThread("SocketDisConnect", "()V"));
    advanceFrames(1);
  }
  int calls(const std::string& name) const {
    return static_cast<int>(testHost.callsTo(name).size());
  }
  bool inputOn() const { return director()->getEventDispatcher()->isEnabled(); }
  std::vector<engine::MessageBoxLog::Shown> boxes() const { return messageBoxes(); }
  static std::string coinText() { return "You have not enough coin to play on this table"; }

  testing_support::TestHost testHost;
  testing_support::LoopbackHttpServer probe;
  std::chrono::milliseconds probeDelay{0};
  MenuStandIn* menu = nullptr;
  RoomSelection* tables = nullptr;
  engine::Scene* menuScene = nullptr;
  engine::Scene* waitingScene = nullptr;
};

TEST_F(ColorAndTableTest, ColourMarksSelectOneColourAndReselectingPulsesAgain) {
  // Starting from 3 shows that opening the popup itself sets the choice back to 0.
  selectedColor = 3;
  ColorSelection* popup = open<ColorSelection>();
  EXPECT_EQ(0, selectedColor);
  EXPECT_EQ(popup, Ludo::getInstance()->getListener());
  // The second 2 taps a colour that is already chosen, which must still play a sound and start an
  // action. The half second at the end of a round lets that action run out, so the one seen after
  // the next tap is new.
  for (int colour : {2, 2, 1, 3, 0}) {
    SCOPED_TRACE(colour);
    const size_t sounds = playedEffects().size();
    tapNode(popup->markers[colour]);
    EXPECT_EQ(sounds + 1, playedEffects().size());
    EXPECT_GT(popup->markers[colour]->getNumberOfRunningActions(), 0);
    EXPECT_EQ(colour, selectedColor);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(i == colour, popup->markers[i]->isVisible());
    advanceSeconds(0.5);
  }
}

TEST_F(ColorAndTableTest, OnlinePlayHandsTheOverlayAndTheListenerToTheTablePopup) {
  // PlayerType is the number of players plus 2, so 5 means three players. Table 1 with its fee of
  // 50 then shows 150, and table 9 with 10000 shows 30000.
  PlayerType = 5;
  ColorSelection* colours = open<ColorSelection>();
  tapNode(colours->playButton);
  advanceFrames(2);
  auto* popup = dynamic_cast<RoomSelection*>(menu->getChildByTag(kPopupTag));
  ASSERT_NE(nullptr, popup);
  EXPECT_EQ(popup, Ludo::getInstance()->getListener());
  EXPECT_NE(nullptr, menu->getChildByName("overlay"));
  EXPECT_TRUE(inputOn());
  // The lookup by tag returns a single child, so the remaining children are searched too: the
  // colour popup has to be gone and not just covered by the tables.
  for (const auto& child : menu->getChildren())
    EXPECT_EQ(nullptr, dynamic_cast<ColorSelection*>(child.get()));

  // Labels show what the table plays for: the fee times three players.
  const std::vector<std::string> labels = {"150",  "300",   "600",   "1500", "3000",
                                           "9000", "15000", "24000", "30000"};
  for (int i = 0; i < RoomSelection::kTables; ++i)
    EXPECT_EQ(labels[i], popup->tableLabels[i]->getString());
  EXPECT_EQ("btn_entry_9.png", popup->tableButtons[8]->getFileName());
}

TEST_F(ColorAndTableTest, UnknownModeGivesInputBack) {
  selectedType = 2;
  ColorSelection* popup = open<ColorSelection>();
  tapNode(popup->playButton);
  advanceFrames(2);
  EXPECT_TRUE(inputOn());
  EXPECT_EQ(popup, menu->getChildByTag(kPopupTag));
}

TEST_F(ColorAndTableTest, PrivateRoomNeedsAHundredCoinsAndTheInternetButChargesNothing) {
  struct Case {
    std::string label;
    int coins;
    bool online;
    std::string boxText;
    bool opens;
  };
  // The cases stop at different points: 99 coins fail the coin check although the probe would
  // answer, 100 coins offline pass it and fail the probe, and 100 coins online pass both.
  const Case cases[] = {
      {"99 coins", 99, true, coinText(), false},
      {"offline", 100, false, "Please check your Internet connection", false},
      {"exactly 100", 100, true, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testHost.clearCalls();
    engine::MessageBoxLog::shared().clear();
    selectedType = 4;
    NativeInterface::SetCoins(c.coins);
    if (c.online)
      setProbeUrl(probe.url("/"));
    else
      goOffline();
    ColorSelection* popup = open<ColorSelection>();
    tapNode(popup->playButton);
    ASSERT_TRUE(drainHttpAnswers());
    advanceSeconds(0.5);
    // The fee is set to 100 before the checks decide, so it holds this value after a refused tap
    // as well.
    EXPECT_EQ(100, entryFeeAmount);
    EXPECT_EQ(c.opens ? 1 : 0, calls("SocketConnection"));
    if (!c.opens) {
      ASSERT_EQ(1u, boxes().size());
      EXPECT_EQ(c.boxText, boxes()[0].text);
      EXPECT_EQ(c.online ? "Alert" : "No Internet Connection", boxes()[0].title);
      EXPECT_TRUE(inputOn());
      // Still usable: a colour can be picked and the popup closed.
      tapNode(popup->markers[1]);
      EXPECT_EQ(1, selectedColor);
      tapNode(popup->backButton);
      advanceFrames(2);
      EXPECT_EQ(nullptr, menu->getChildByTag(kPopupTag));
      EXPECT_EQ(nullptr, Ludo::getInstance()->getListener());
      continue;
    }
    EXPECT_TRUE(boxes().empty());
    // Input stays off from the request until the host reports, which keeps further taps out while
    // the answer is open. The failed report below is what turns it on again.
    EXPECT_FALSE(inputOn());
    // A refused connection has failed: the popup is usable again and tries anew.
    hostReportsConnection(R"({"connected":false})");
    EXPECT_EQ(nullptr, waitingScene);
    ASSERT_EQ(1u, boxes().size());
    EXPECT_EQ("Connection failed", boxes()[0].text);
    EXPECT_EQ("Error", boxes()[0].title);
    EXPECT_TRUE(inputOn());
    EXPECT_EQ(nullptr, Ludo::getInstance()->getListener());
    // The failure has removed the popup as listener, so this second tap must register it again, or
    // the host's next report would reach nobody and no waiting room would open.
    tapNode(popup->playButton);
    ASSERT_TRUE(drainHttpAnswers());
    advanceSeconds(0.5);
    EXPECT_EQ(2, calls("SocketConnection"));
    hostReportsConnection(R"({"connected":true})");
    EXPECT_NE(nullptr, waitingScene);
    EXPECT_EQ(nullptr, Ludo::getInstance()->getListener());
    EXPECT_EQ(100, NativeInterface::GetCoins());
  }
}

TEST_F(ColorAndTableTest, TableCoinCheckAllowsAnExactBalance) {
  struct Case {
    int table;
    int coins;
    bool opens;
  };
  // The balances sit at the edge of the fee. Table 1 costs 50, so 49 is refused and 50 is enough;
  // table 4 costs 500, so 499 is one short; table 9 costs exactly the 10000 held.
  const Case cases[] = {{1, 49, false}, {1, 50, true}, {4, 499, false}, {9, 10000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "table " << c.table << ", coins " << c.coins);
    testHost.clearCalls();
    probe.clearRequests();
    engine::MessageBoxLog::shared().clear();
    NativeInterface::SetCoins(c.coins);
    openTables();
    tapTable(c.table);
    EXPECT_EQ(entryFee[c.table], entryFeeAmount);
    EXPECT_EQ(c.opens ? 1 : 0, calls("SocketConnection"));
    // The coin check comes first: a tap refused for lack of coins sends no probe request at all.
    EXPECT_EQ(c.opens ? 1u : 0u, probe.requestCount());
    EXPECT_EQ(!c.opens, inputOn());
    if (c.opens) {
      EXPECT_TRUE(boxes().empty());
    } else {
      ASSERT_EQ(1u, boxes().size());
      EXPECT_EQ(coinText(), boxes()[0].text);
      EXPECT_EQ("Alert", boxes()[0].title);
    }
    EXPECT_EQ(c.coins, NativeInterface::GetCoins());
    // After an accepted tap the input is still off, waiting for a report that this test does not
    // send. It is turned on by hand so that the back button can close the popup before the next
    // case.
    director()->getEventDispatcher()->setEnabled(true);
    tapNode(tables->backButton);
    advanceFrames(2);
  }
}

TEST_F(ColorAndTableTest, TheFeeIsChargedOnceWhenTheHostReportsTheConnectionOpen) {
  PlayerType = 5;
  openTables();
  tapTable(4);
  ASSERT_EQ(1, calls("SocketConnection"));
  EXPECT_EQ("1500", tables->tableLabels[3]->getString());

  // Anything but an open connection is a failed one: nothing charged, the popup usable again,
  // and the next tap asks anew.
  int asked = 1;
  // The third text is valid JSON, but its value is the word "true" and not the boolean, so it
  // counts as a failure just like text that does not parse or is empty.
  for (const char* text : {R"({"connected":false})", "not json", R"({"connected":"true"})", ""}) {
    SCOPED_TRACE(text);
    engine::MessageBoxLog::shared().clear();
    hostReportsConnection(text);
    EXPECT_EQ(1000, NativeInterface::GetCoins());
    EXPECT_EQ(nullptr, waitingScene);
    EXPECT_TRUE(inputOn());
    EXPECT_EQ(nullptr, Ludo::getInstance()->getListener());
    ASSERT_EQ(1u, boxes().size());
    EXPECT_EQ("Connection failed", boxes()[0].text);
    EXPECT_EQ("Error", boxes()[0].title);
    tapTable(4);
    EXPECT_EQ(++asked, calls("SocketConnection"));
  }

  // The first report charges 500 and removes the listener, so the second finds nobody to charge
  // again. From 1000 coins one charge leaves 500; two would leave 0.
  hostReportsConnection(R"({"connected":true})");
  hostReportsConnection(R"({"connected":true})");
  EXPECT_EQ(500, NativeInterface::GetCoins());
  ASSERT_NE(nullptr, waitingScene);
  EXPECT_EQ(nullptr, Ludo::getInstance()->getListener());
  advanceSeconds(1.1);
  EXPECT_EQ(waitingScene, director()->getRunningScene());
}

// The popup is the listener from the moment it opens, before any table is tapped. It must
// therefore remember whether it asked for a connection, and ignore the report if it did not.
TEST_F(ColorAndTableTest, AnOpenConnectionNobodyAskedForChargesNothing) {
  openTables();
  hostReportsConnection(R"({"connected":true})");
  EXPECT_EQ(1000, NativeInterface::GetCoins());
  EXPECT_EQ(nullptr, waitingScene);
  EXPECT_EQ(tables, Ludo::getInstance()->getListener());
}

TEST_F(ColorAndTableTest, WithoutAWaitingRoomTheConnectionIsClosedAndNothingCharged) {
  // With no waiting room to go to, the fee must not be taken first. The host's connection is
  // already open by then and is closed again, while the popup stays the listener for another try.
  setDestinationScene(Destination::WaitingRoom, nullptr);
  openTables();
  tapTable(2);
  hostReportsConnection(R"({"connected":true})");
  EXPECT_EQ(1000, NativeInterface::GetCoins());
  EXPECT_EQ(1, calls("SocketDisconnect"));
  EXPECT_TRUE(inputOn());
  EXPECT_EQ(tables, Ludo::getInstance()->getListener());
}

TEST_F(ColorAndTableTest, OfflineTableTapShowsTheMessageAndLeavesThePopupUsable) {
  goOffline();
  openTables();
  tapTable(3);
  EXPECT_EQ(0, calls("SocketConnection"));
  ASSERT_EQ(1u, boxes().size());
  EXPECT_EQ("Please check your Internet connection", boxes()[0].text);
  EXPECT_EQ("No Internet Connection", boxes()[0].title);
  EXPECT_TRUE(inputOn());

  setProbeUrl(probe.url("/"));
  tapTable(3);
  EXPECT_EQ(1, calls("SocketConnection"));
}

TEST_F(ColorAndTableTest, ClosingWhileTheCheckIsOutstandingOpensNoConnection) {
  // The answer is held for 200 ms so that the three taps below fall while the check is still
  // running. The drain then delivers it after the popup has closed, when it may no longer lead to
  // a connection.
  probeDelay = std::chrono::milliseconds(200);
  openTables();
  tapNode(tables->tableButtons[0]);
  tapNode(tables->tableButtons[1]);  // a second table while the first check runs is ignored
  tapNode(tables->backButton);
  ASSERT_TRUE(drainHttpAnswers());
  advanceFrames(2);
  EXPECT_EQ(1u, probe.requestCount());
  EXPECT_EQ(0, calls("SocketConnection"));
  EXPECT_EQ(nullptr, menu->getChildByTag(kPopupTag));
  EXPECT_EQ(nullptr, menu->getChildByName("overlay"));
  EXPECT_EQ(nullptr, Ludo::getInstance()->getListener());
  EXPECT_TRUE(inputOn());
}

TEST_F(ColorAndTableTest, LostConnectionLeavesTheGameForTheMenu) {
  openTables();
  tapTable(1);
  // The connection was asked for but not yet reported open, so no fee has been taken and the
  // balance stays at 1000.
  hostReportsDisconnect();
  EXPECT_EQ(1, calls("LeftGame"));
  EXPECT_EQ(nullptr, Ludo::getInstance()->getListener());
  EXPECT_NE(nullptr, menuScene);
  EXPECT_EQ(1000, NativeInterface::GetCoins());
  advanceFrames(2);
  EXPECT_EQ(menuScene, director()->getRunningScene());
}

TEST_F(ColorAndTableTest, ColourPopupIgnoresALostConnectionItDidNotAskFor) {
  ColorSelection* popup = open<ColorSelection>();
  hostReportsDisconnect();
  EXPECT_EQ(0, calls("LeftGame"));
  EXPECT_EQ(nullptr, menuScene);
  EXPECT_EQ(popup, Ludo::getInstance()->getListener());
}

// Here the colour popup itself has asked for the connection, unlike in the test before, so the
// same disconnect now calls LeftGame and leads to the menu, with the 100 coins untouched.
TEST_F(ColorAndTableTest, APrivateRoomConnectionThatClosesLeavesForTheMenuWithInputBack) {
  selectedType = 4;
  NativeInterface::SetCoins(100);
  setProbeUrl(probe.url("/"));
  ColorSelection* popup = open<ColorSelection>();
  tapNode(popup->playButton);
  ASSERT_TRUE(drainHttpAnswers());
  advanceFrames(1);
  ASSERT_EQ(1, calls("SocketConnection"));
  EXPECT_FALSE(director()->getEventDispatcher()->isEnabled()) << "waiting for the connection";

  hostReportsDisconnect();
  EXPECT_EQ(1, calls("LeftGame"));
  EXPECT_EQ(nullptr, Ludo::getInstance()->getListener());
  advanceFrames(2);
  EXPECT_EQ(menuScene, director()->getRunningScene());
  EXPECT_EQ(100, NativeInterface::GetCoins());
}

}  // namespace
