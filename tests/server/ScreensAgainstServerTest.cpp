// The game's own screens against the real game server (SQLite, in this process) instead of
// scripted answers: sign-in, the main menu's registration, a private room's code, the wheel's
// prize and the online result's totals, each ending in what the server holds.
#include <gtest/gtest.h>

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/ScreenLayer.h"
#include "game/bridges/NativeInterface.h"
#include "game/lobby/PrivateRoom.h"
#include "game/menus/MainScreen.h"
#include "game/menus/StartScreen.h"
#include "game/online/GameOverMultiplayer.h"
#include "game/services/FourtuneWheel.h"
#include "game/shell/GameDestinations.h"
#include "game/shell/HostCallbacks.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/SettingsStore.h"
#include "tests/menus/HttpFixture.h"
#include "tests/server/StoreBackends.h"
#include "tests/support/SocialProviderStandIn.h"

namespace server_test {
namespace {

using engine::SettingsStore;
using testing_support::drainHttpAnswers;
namespace NI = NativeInterface;

constexpr const char* kLoginSig = "(ZLjava/lang/String;)V";
constexpr const char* kApiSig = "(Ljava/lang/String;Ljava/lang/String;)V";

// A stand-in for the online game screen that the result layer sits on.
class GameStub : public ScreenLayer {
 public:
  static engine::RefPtr<GameStub> create() { return engine::createNode<GameStub>(); }
};

class ScreensAgainstServerTest : public menus_test::HttpFixture {
 protected:
  void SetUp() override {
    HttpFixture::SetUp();
    registerHostCallbacks();
    registerGameDestinations();
    server_ = std::make_unique<InProcessServer>(
        storeBackends().front().freshLocation(),
        [this](ludo::server::GameServerOptions& o) { o.socialProviderUrl = provider_.url(); });
    GameServer::setUrl(server_->url());
    setProbeUrl(server_->url() + "health");
  }
  void TearDown() override {
    for (Destination d : {Destination::MainMenu, Destination::SignIn, Destination::WaitingRoom})
      setDestinationScene(d, nullptr);
    HttpFixture::TearDown();
    server_.reset();
  }

  engine::Node* runningScreen() const {
    engine::Scene* scene = director()->getRunningScene();
    return scene && !scene->getChildren().empty() ? scene->getChildren().front().get() : nullptr;
  }
  // Taps, lets the answers in and the screens settle.
  void press(engine::Node* node) {
    ASSERT_NE(node, nullptr);
    tapNode(node);
    settle(1.5);
  }
  void settle(double seconds) {
    for (int i = 0; i < 3; ++i) {
      advanceSeconds(seconds / 3);
      ASSERT_TRUE(drainHttpAnswers());
    }
    advanceFrames(2);
  }
  ludo::server::Account serverAccount() {
    auto account = server_->store().account(SettingsStore::shared().getStringForKey("userId"));
    EXPECT_TRUE(account);
    return account.value_or(ludo::server::Account{});
  }

  testing_support::SocialProviderStandIn provider_;
  std::unique_ptr<InProcessServer> server_;
};

TEST_F(ScreensAgainstServerTest, AGuestRegistersOpensARoomSpinsTheWheelAndGetsTheServersTotals) {
  runScene(StartScreen::createScene().get());
  advanceSeconds(1);
  press(findByPicture("btn_play_as_guest.png"));
  auto* menu = dynamic_cast<MainScreen*>(runningScreen());
  ASSERT_NE(menu, nullptr) << "the main menu";
  EXPECT_EQ(SettingsStore::shared().getStringForKey("userId"), "") << "a device-only guest";
  advanceSeconds(1);

  // Going online registers the guest with the device's balance (the first-run 500).
  press(menu->friendsButton);
  ludo::server::Account account = serverAccount();
  EXPECT_EQ(account.coins, 500);
  EXPECT_EQ(account.name, SettingsStore::shared().getStringForKey("userName"));
  EXPECT_EQ(NI::GetCoins(), 500);

  press(findByPicture("btn_create_room.png"));
  ASSERT_NE(findByPicture("private_room_screen.png"), nullptr);
  EXPECT_FALSE(roomCode.empty());
  EXPECT_EQ(SettingsStore::shared().getStringForKey("roomCode"), roomCode);
  EXPECT_EQ(server_->store().roomCodeOwner(roomCode, server_->now()), account.id);

  // A new menu; the wheel spins, stops and the server pays the prize it landed on.
  runScene(MainScreen::createScene().get());
  menu = dynamic_cast<MainScreen*>(runningScreen());
  advanceSeconds(1);
  press(menu->wheelEntry);
  ASSERT_NE(dynamic_cast<FourtuneWheel*>(menu->getChildByTag(kPopupTag)), nullptr);
  settle(12);
  account = serverAccount();
  EXPECT_GE(account.coins, 600);
  EXPECT_LE(account.coins, 1500);
  EXPECT_EQ(NI::GetCoins(), account.coins) << "the answered balance";
  EXPECT_TRUE(messageBoxes().empty());

  // The match server settled a win; the result layer shows the server's totals, not the
  // device's.
  ASSERT_TRUE(server_->store().settleMatch({"match-1", {{account.id, 0, true, false}}, "{}"}));
  NI::SetWinGame(5);
  NI::SetLoosGame(5);
  auto scene = engine::Scene::create();
  auto game = GameStub::create();
  scene->addChild(game.get());
  runScene(scene.get());
  ASSERT_NE(GameOverMultiplayer::showOver(game.get()), nullptr);
  settle(1.5);
  EXPECT_EQ(NI::GetWinGame(), 1);
  EXPECT_EQ(NI::GetLoosGame(), 0);
}

// A device that holds more coins than a new player has (played offline, say) registers with the
// server's first balance, and the screens go on with the balance the server answered.
TEST_F(ScreensAgainstServerTest, ARegisteringGuestGoesOnWithTheServersFirstBalance) {
  runScene(StartScreen::createScene().get());
  advanceSeconds(1);
  press(findByPicture("btn_play_as_guest.png"));
  auto* menu = dynamic_cast<MainScreen*>(runningScreen());
  ASSERT_NE(menu, nullptr) << "the main menu";
  NI::SetCoins(4000);
  advanceSeconds(1);

  press(menu->friendsButton);
  EXPECT_EQ(serverAccount().coins, 500);
  EXPECT_EQ(NI::GetCoins(), 500) << "the answered balance";
  ASSERT_NE(findByPicture("btn_create_room.png"), nullptr) << "the room popup opened";
  EXPECT_TRUE(messageBoxes().empty());
}

TEST_F(ScreensAgainstServerTest, ASocialSignInIsProvenWithTheProviderAndMakesOneAccount) {
  provider_.issue("tok-mira", "fb-4711", "Mira Jones");
  const std::string me = R"({"id":"fb-4711","name":"Mira Jones","access_token":"tok-mira"})";
  host.onCall("LoginToFacebook", [this](const testing_support::TestHost::Call&) {
    host.callNativeFromThread("OnFBLogin", kLoginSig, {true, std::string("session")});
  });
  host.onCall("CallFBAPI", [this, me](const testing_support::TestHost::Call&) {
    host.callNativeFromThread("OnFBAPI", kApiSig, {std::string("me"), me});
  });
  runScene(StartScreen::createScene().get());
  advanceSeconds(1);
  press(findByPicture("btn_login_with_facebook.png"));

  ASSERT_NE(dynamic_cast<MainScreen*>(runningScreen()), nullptr) << "signed in";
  EXPECT_EQ(provider_.checks(), 1);
  auto held = server_->store().accountByFbId("fb-4711");
  ASSERT_TRUE(held);
  EXPECT_EQ(SettingsStore::shared().getStringForKey("userId"), held->id);
  EXPECT_EQ(SettingsStore::shared().getStringForKey("FacebookId"), "fb-4711");
  EXPECT_EQ(SettingsStore::shared().getStringForKey("userName"), "Mira Jones");
  EXPECT_EQ(NI::GetCoins(), 500);
  for (const std::string& line : logLines())
    EXPECT_EQ(line.find("tok-mira"), std::string::npos) << line;
}

}  // namespace
}  // namespace server_test
