// The main menu as a player meets it: what it shows, where each button leads and what it leaves
// in the shared values, going online as a guest, the daily wheel, and pictures from the web.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/app/GameConfig.h"
#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/SpriteEx.h"
#include "game/bridges/NativeInterface.h"
#include "game/lobby/PlayWithFriend.h"
#include "game/lobby/PlayerSelection.h"
#include "game/local/LocalPlayerSelection.h"
#include "game/menus/MainScreen.h"
#include "game/menus/ProfileScreen.h"
#include "game/services/FourtuneWheel.h"
#include "game/shell/GameDestinations.h"
#include "platform/engine/nodes/ClippingNode.h"
#include "platform/engine/services/Audio.h"
#include "platform/engine/services/SettingsStore.h"
#include "tests/bridges/HttpFixture.h"
#include "tests/support/TestImages.h"

namespace menus_test {
namespace {

using engine::SettingsStore;
using testing_support::drainHttpAnswers;
using testing_support::LoopbackHttpServer;
namespace NI = NativeInterface;

// Holds a full year and a month from 1 to 12, as a person writes a date, unlike std::tm, which
// counts years from 1900 and months from 0.
struct Day {
  int year, month, day;
};

// Days around the test day of the calendar service.
Day localDay(int daysFromNow = 0) {
  std::tm local{};
  local.tm_year = testing_support::kTestDay.year - 1900;
  local.tm_mon = testing_support::kTestDay.month - 1;
  // The sum may leave the month: with the test day on the 1st, an offset of -1 gives 0, and
  // std::mktime turns that into the last day of the month before.
  local.tm_mday = testing_support::kTestDay.day + daysFromNow;
  // Noon leaves room on both sides. tm_isdst is 0, so where summer time applies std::mktime shifts
  // the clock by an hour, which at noon cannot change the date.
  local.tm_hour = 12;
  // Called for its effect on local, whose fields it brings back into range; the returned time is
  // not needed.
  std::mktime(&local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Seeds a known player called Asha with 1234 coins and avatar 7, then lets a test build the menu
// with showMenu and work it with press. The settings store, the wallet and the mode globals are
// shared by the whole process, so SetUp writes each value the tests rely on instead of trusting
// what an earlier test left.
class MainScreenTest : public HttpFixture {
 protected:
  void SetUp() override {
    HttpFixture::SetUp();
    SettingsStore& store = SettingsStore::shared();
    store.setStringForKey("userName", "Asha");
    store.setStringForKey("userId", "known-id");
    // An unwritten avatar is not the same as a stored 0: the menu shows avtar_dp_1.png for the
    // first and avtar_dp_0.png for the second. The key therefore has to be left out, not set to 0.
    if (seedAvatar)
      store.setIntegerForKey("avatarImage", 7);
    store.flush();
    NI::SetCoins(1234);
    isMusic = true;
    engine::Audio::shared().setEffectsVolume(1);
    // The mode buttons write 0 or more to these globals, so -1 still standing after a tap proves
    // that the button did not act.
    selectedType = GameType = WhichPlayerTurn = -1;
  }
  void TearDown() override {
    // The picture host is process-wide, and one test points it at a loopback server that ends with
    // that test.
    GameConfig::setPictureHost("");
    isMusic = true;
    engine::Audio::shared().setEffectsVolume(1);
    HttpFixture::TearDown();
  }

  // Builds the menu and, unless asked not to, waits until every button has slid in.
  MainScreen* showMenu(bool settle = true) {
    runScene(MainScreen::createScene().get());
    // The running scene owns the screen and menu only borrows it. Each call replaces the scene, so
    // pointers taken from the earlier menu must not be used afterwards.
    menu = dynamic_cast<MainScreen*>(director()->getRunningScene()->getChildren().front().get());
    if (settle)
      advanceSeconds(1);
    return menu;
  }
  // Taps, then lets the button's pulse and any popup's growth end.
  void press(engine::Node* node) {
    tapNode(node);
    advanceSeconds(0.5);
  }
  // Popups hang on the menu under one tag, so a null result means that no popup is open.
  engine::Node* popup() const { return menu->getChildByTag(kPopupTag); }
  // A popup of that class with its overlay, grown to full size.
  template <typename Popup>
  void expectPopupOpen() const {
    // The cast gives null both for a missing popup and for one of another class. A failed ASSERT
    // leaves this helper only; the calling test runs on.
    ASSERT_NE(dynamic_cast<Popup*>(popup()), nullptr);
    EXPECT_EQ(popup()->getLocalZOrder(), kPopupZOrder);
    // Holds only once the growth has ended, so time has to pass between the tap and this check, as
    // press and tapAndWait arrange.
    EXPECT_FLOAT_EQ(popup()->getScale(), 1.0f);
    ASSERT_NE(menu->getChildByName("overlay"), nullptr);
    EXPECT_EQ(menu->getChildByName("overlay")->getLocalZOrder(), kPopupZOrder);
  }
  long effectsPlayed(const std::string& file) const {
    auto effects = playedEffects();
    return std::count(effects.begin(), effects.end(), file);
  }
  static std::string pngBytes(const std::string& path, int w, int h) {
    // The picture goes through a real file because the tests need its encoded bytes as a reply
    // body. An empty result means the file could not be written, which callers assert against.
    if (!testing_support::writePng(path, w, h))
      return {};
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  MainScreen* menu = nullptr;
  // Read by SetUp alone, so a change takes effect only when SetUp runs again.
  bool seedAvatar = true;
};

TEST_F(MainScreenTest, ShowsTheStoredPlayerAndFollowsTheWallet) {
  showMenu();
  EXPECT_EQ(menu->nameLabel->getString(), "Asha");
  EXPECT_EQ(menu->coinLabel->getString(), "1234");
  EXPECT_EQ(menu->picture->getFileName(), "avtar_dp_7.png");
  EXPECT_EQ(menu->picture->getParent(), menu);
  EXPECT_EQ(menu->picture->getLocalZOrder(), 100);
  EXPECT_EQ(hostCallCount("DismissLoadingScreen"), 1);
  EXPECT_EQ(hostCallCount("deleteSavedData"), 1);

  // 1234 + 66 = 1300. The label is checked after one frame, without building the menu again.
  NI::AddCoins(66);
  advanceFrames(1);
  EXPECT_EQ(menu->coinLabel->getString(), "1300");
}

TEST_F(MainScreenTest, AvatarPictureFollowsTheStoredChoice) {
  struct Case {
    bool written;
    int avatar;
    std::string fbId, picture;
  } cases[] = {{true, 12, "", "avtar_dp_12.png"},
               {true, 12, "fb-1", "avtar_dp_12.png"},  // a chosen avatar wins over Facebook
               {true, 0, "", "avtar_dp_0.png"},
               {false, 0, "", "avtar_dp_1.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture + " fb=" + c.fbId);
    // gtest has already run SetUp before the body and runs TearDown after it. Each round therefore
    // closes the open cycle and starts a new one, which keeps the pairs balanced and makes SetUp
    // read the new seedAvatar.
    TearDown();
    seedAvatar = c.written;
    SetUp();
    SettingsStore& store = SettingsStore::shared();
    // Has to come after SetUp, which has just stored avatar 7 for the written cases.
    if (c.written)
      store.setIntegerForKey("avatarImage", c.avatar);
    store.setStringForKey("FacebookId", c.fbId);
    store.flush();
    showMenu(false);
    EXPECT_EQ(menu->picture->getFileName(), c.picture);
    // No download may be waiting, not even in the fb-1 case, where the chosen avatar makes the
    // Facebook picture unnecessary.
    EXPECT_EQ(engine::HttpClient::shared().pendingCount(), 0);
  }
}

TEST_F(MainScreenTest, FacebookPictureIsFetchedIntoARoundMaskWithoutLoggingTheId) {
  LoopbackHttpServer server;
  const std::string png = pngBytes(writableDir + "/face.png", 200, 200);
  ASSERT_FALSE(png.empty());
  server.setHandler([&](const Wire&) { return Reply{200, png}; });
  GameConfig::setPictureHost("http://127.0.0.1:" + std::to_string(server.port()));
  // A stored 0 together with a Facebook id is what makes the menu fetch the picture; the 7 from
  // SetUp would win over it.
  SettingsStore::shared().setIntegerForKey("avatarImage", 0);
  SettingsStore::shared().setStringForKey("FacebookId", "1234567890");
  SettingsStore::shared().flush();

  showMenu(false);
  ASSERT_TRUE(drainHttpAnswers());
  ASSERT_EQ(server.requestCount(), 1u);
  const Wire wire = server.requests()[0];
  EXPECT_EQ(wire.method, "GET");
  EXPECT_EQ(wire.path, "/1234567890/picture");
  EXPECT_EQ(wire.query, "width=200&height=200");
  // The picture loads in the background, without the host's loading screen covering the menu.
  EXPECT_EQ(hostCallCount("ShowLoadingScreen"), 0);

  SpriteEx* picture = menu->picture;
  ASSERT_NE(picture->getTexture(), nullptr);
  EXPECT_FLOAT_EQ(picture->getContentSize().width, 200);
  // 200 points x 0.465 = 93, the width and height at which the fetched picture appears on the
  // menu.
  EXPECT_FLOAT_EQ(picture->getScaleX(), 0.465f);
  EXPECT_FLOAT_EQ(picture->getScaleY(), 0.465f);
  auto* clip = dynamic_cast<engine::ClippingNode*>(picture->getParent());
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->getLocalZOrder(), 100);
  EXPECT_FALSE(clip->isInverted());
  EXPECT_FLOAT_EQ(clip->getAlphaThreshold(), 0);
  auto* stencil = dynamic_cast<engine::Sprite*>(clip->getStencil());
  ASSERT_NE(stencil, nullptr);
  EXPECT_EQ(stencil->getFileName(), "white.png");
  // Picture and stencil are both placed inside the clip, so they must share a position for the
  // mask to lie over the picture.
  EXPECT_EQ(stencil->getPosition(), picture->getPosition());

  // The address may be logged up to the host, but the id that follows it in the path may not
  // appear in any line.
  EXPECT_TRUE(logContains("url =http://127.0.0.1:"));
  for (const std::string& line : logLines())
    EXPECT_EQ(line.find("1234567890"), std::string::npos) << line;
}

TEST_F(MainScreenTest, SpriteExTakesOnlyAPictureThatDecodesAndOutlivesItsOwner) {
  const std::string png = pngBytes(writableDir + "/p.png", 30, 20);
  ASSERT_FALSE(png.empty());
  struct Case {
    const char* what;
    Reply reply;
    bool takes;
  } cases[] = {{"png", Reply{200, png}, true},
               {"jpeg bytes", Reply{200, "\xff\xd8\xff\xe0 not decodable"}, false},
               {"cut short", Reply{200, png.substr(0, png.size() / 2)}, false},
               {"error page with a picture", Reply{404, png}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackHttpServer server([&](const Wire&) { return c.reply; });
    auto sprite = SpriteEx::create();
    sprite->setTexture("avtar_dp_3.png");
    // The size of the picture set beforehand, kept to show that a reply which is not taken leaves
    // the sprite as it was.
    const engine::Size before = sprite->getContentSize();
    sprite->updateWithUrl(server.url("/pic.png"));
    // Nobody else holds it while the answer is on its way.
    SpriteEx* raw = sprite.get();
    // Gives up the test's own reference. Reading through raw afterwards is valid only because the
    // running request holds one, which the next check confirms.
    sprite = nullptr;
    EXPECT_GE(raw->referenceCount(), 1);
    // Takes a reference again before the answer arrives; otherwise the sprite could be gone once
    // the request lets go, and there would be nothing left to inspect.
    auto kept = engine::RefPtr<SpriteEx>(raw);
    ASSERT_TRUE(drainHttpAnswers());
    if (c.takes) {
      EXPECT_FLOAT_EQ(kept->getContentSize().width, 30);
      EXPECT_FLOAT_EQ(kept->getContentSize().height, 20);
    } else {
      EXPECT_EQ(kept->getFileName(), "avtar_dp_3.png");
      EXPECT_EQ(kept->getContentSize(), before);
    }
  }
  // No server at all: the sprite stays empty and the answer reaches a sprite nobody holds.
  auto orphan = SpriteEx::create();
  orphan->updateWithUrl(refusedUrl());
  orphan = nullptr;
  // There is no sprite left to look at, so the check is that the failed answer is delivered and
  // the drain comes to an end.
  ASSERT_TRUE(drainHttpAnswers());
}

TEST_F(MainScreenTest, LocalModeButtonsWriteTheSharedValuesOnlyOnceSlidIn) {
  showMenu(false);
  tapNode(menu->computerButton);  // still sliding in
  advanceSeconds(0.1);
  EXPECT_EQ(selectedType, -1);
  EXPECT_EQ(popup(), nullptr);
  EXPECT_EQ(effectsPlayed("btn.mp3"), 0);

  advanceSeconds(1);
  press(menu->computerButton);
  EXPECT_EQ(selectedType, 1);
  EXPECT_EQ(GameType, 7);
  EXPECT_EQ(WhichPlayerTurn, 0);
  EXPECT_EQ(effectsPlayed("btn.mp3"), 1);
  expectPopupOpen<PlayerSelection>();

  // With a popup open nothing on the menu answers.
  press(menu->localButton);
  press(menu->rateButton);
  EXPECT_EQ(selectedType, 1);
  EXPECT_EQ(hostCallCount("RequestReview"), 0);

  TearDown();
  SetUp();
  // Fills the shared player values with leftovers, as from an earlier game, so that the zeros and
  // empty names checked below can only come from the button.
  SelectedPlayer = 3;
  for (int i = 0; i < 4; ++i) {
    nameForRemove[i] = "p" + std::to_string(i);
    colorForRemove[i] = i + 1;
    RamovePlayer[i] = true;
  }
  showMenu();
  press(menu->localButton);
  EXPECT_EQ(selectedType, 2);
  EXPECT_EQ(GameType, 8);
  EXPECT_EQ(WhichPlayerTurn, 0);
  EXPECT_EQ(SelectedPlayer, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(nameForRemove[i], "");
    EXPECT_EQ(colorForRemove[i], 0);
    EXPECT_FALSE(RamovePlayer[i]);
  }
  expectPopupOpen<LocalPlayerSelection>();
}

// One loopback server plays two parts: /probe answers the connectivity check with 204 and other
// paths give the game server's reply. The buttons first check the connection and then, for a
// player without a userId, register before the popup opens.
class OnlineEntryTest : public MainScreenTest {
 protected:
  void SetUp() override {
    MainScreenTest::SetUp();
    // The handler reads gameServer when a request arrives, so a test can change the reply between
    // taps without setting a new handler.
    server.setHandler(
        [this](const Wire& wire) { return wire.path == "/probe" ? Reply{204} : gameServer; });
    setProbeUrl(server.url("/probe"));
    GameServer::setUrl(server.url("/api"));
  }
  // Leaves out the connectivity checks, which reach the same server under /probe.
  std::vector<Wire> serverCalls() const {
    std::vector<Wire> calls;
    for (const Wire& wire : server.requests()) {
      if (wire.path == "/api")
        calls.push_back(wire);
    }
    return calls;
  }
  void tapAndWait(engine::Node* button) {
    tapNode(button);
    // Two rounds, because the requests form a chain: the probe's answer is what sends the
    // registration, whose own answer the second drain collects. A known player sends no second
    // request, and that drain then has nothing to wait for.
    ASSERT_TRUE(drainHttpAnswers());
    ASSERT_TRUE(drainHttpAnswers());
    advanceSeconds(0.5);
  }

  LoopbackHttpServer server;
  Reply gameServer{200, R"({"userId":"srv-42","userName":"Asha K","image":3,"coin":500})"};
};

TEST_F(OnlineEntryTest, KnownPlayerGoesStraightOnWithoutAskingTheServer) {
  showMenu();
  tapAndWait(menu->onlineButton);
  EXPECT_EQ(selectedType, 3);
  expectPopupOpen<PlayerSelection>();

  // A new menu gets rid of the open popup, which would otherwise swallow the tap on the friends
  // button.
  showMenu();
  tapAndWait(menu->friendsButton);
  EXPECT_EQ(selectedType, 4);
  expectPopupOpen<PlayWithFriend>();
  EXPECT_TRUE(serverCalls().empty());
}

TEST_F(OnlineEntryTest, GuestIsRegisteredFirstAndKeepsWhatTheServerAnswers) {
  // An empty userId is what makes the player an unregistered guest.
  SettingsStore::shared().setStringForKey("userId", "");
  SettingsStore::shared().flush();
  showMenu();
  tapAndWait(menu->onlineButton);
  const auto calls = serverCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "POST");
  // Compared as a whole string, so the order of the fields counts as well. Name, avatar and coins
  // are the ones SetUp stored.
  EXPECT_EQ(calls[0].body, R"({"flag":"guestJoin","userName":"Asha","image":7,"coin":1234})");
  EXPECT_TRUE(logContains(R"(r-> {"flag":"guestJoin")"));

  SettingsStore& store = SettingsStore::shared();
  // The server has the last word: its id, name, avatar and 500 coins replace the local Asha, 7 and
  // 1234.
  EXPECT_EQ(store.getStringForKey("userId"), "srv-42");
  EXPECT_EQ(store.getStringForKey("userName"), "Asha K");
  EXPECT_EQ(store.getIntegerForKey("avatarImage"), 3);
  EXPECT_EQ(NI::GetCoins(), 500);
  advanceFrames(1);
  EXPECT_EQ(menu->coinLabel->getString(), "500");
  EXPECT_EQ(hostCallCount("DismissLoadingScreen"), 2);  // the menu's own, then the answer's
  expectPopupOpen<PlayerSelection>();
}

TEST_F(OnlineEntryTest, FailedRegistrationReportsAndTheNextTapTriesAgain) {
  SettingsStore::shared().setStringForKey("userId", "");
  SettingsStore::shared().flush();
  showMenu();
  struct Case {
    Reply reply;
    bool reported;  // a failed transfer is; an answer that does not read is skipped quietly
  } cases[] = {{Reply{500, "{}"}, true},
               {Reply{200, "not json"}, false},
               {Reply{200, R"({"userId":7,"userName":"x","image":1,"coin":1})"}, false},
               {Reply{500, "{}"}, true}};
  // Counts the registrations so far and also picks the button: even rounds tap online, odd rounds
  // friends. After round n the server must have seen n calls, so a failed try does not block the
  // next tap on either button.
  size_t asked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.body);
    engine::MessageBoxLog::shared().clear();
    gameServer = c.reply;
    tapAndWait(asked % 2 ? menu->friendsButton : menu->onlineButton);
    EXPECT_EQ(serverCalls().size(), ++asked);
    EXPECT_EQ(SettingsStore::shared().getStringForKey("userId"), "");
    // The third reply carries 1 coin but a number as userId. The wallet still holding 1234 shows
    // that such an answer is dropped whole, not stored in part.
    EXPECT_EQ(NI::GetCoins(), 1234);
    EXPECT_EQ(popup(), nullptr);
    if (c.reported) {
      ASSERT_EQ(messageBoxes().size(), 1u);
      EXPECT_EQ(messageBoxes()[0].text, "Connection failed");
      EXPECT_EQ(messageBoxes()[0].title, "Error");
    } else {
      EXPECT_TRUE(messageBoxes().empty());
    }
  }
}

TEST_F(OnlineEntryTest, NoConnectivityShowsTheMessageAndAsksNobody) {
  // Breaks the connectivity check alone. The game server would still answer, so the empty call
  // list shows that the failed check stops the registration.
  setProbeUrl(refusedUrl());
  SettingsStore::shared().setStringForKey("userId", "");
  SettingsStore::shared().flush();
  showMenu();
  tapAndWait(menu->onlineButton);
  ASSERT_EQ(messageBoxes().size(), 1u);
  EXPECT_EQ(messageBoxes()[0].text, "Please check your Internet connection");
  EXPECT_EQ(messageBoxes()[0].title, "No Internet Connection");
  EXPECT_TRUE(serverCalls().empty());
  EXPECT_EQ(popup(), nullptr);
}

TEST_F(MainScreenTest, WheelOpensOncePerCalendarDay) {
  const Day yesterday = localDay(-1), today = localDay();
  // With yesterday marked, the wheel being on offer proves that an older mark does not count for
  // today.
  FourtuneWheel::markOpenedOn(yesterday.year, yesterday.month, yesterday.day);
  showMenu();
  ASSERT_TRUE(menu->wheelEntry->isVisible());
  EXPECT_FALSE(menu->comeTomorrowSign->isVisible());
  EXPECT_EQ(menu->wheelEntry->getNumberOfRunningActions(), 1);  // pulsing

  press(menu->wheelEntry);
  EXPECT_FALSE(menu->wheelEntry->isVisible());
  EXPECT_TRUE(menu->comeTomorrowSign->isVisible());
  expectPopupOpen<FourtuneWheel>();
  // The key names the day with no separators and no leading zeros.
  char key[48];
  // For 5 March 2031 the key would read 1day203135. Four characters and three ints of at most 11
  // each need 38 bytes with the terminator, so 48 are enough.
  std::snprintf(key, sizeof key, "1day%d%d%d", today.year, today.month, today.day);
  EXPECT_TRUE(SettingsStore::shared().hasKey(key));
  EXPECT_TRUE(FourtuneWheel::wasOpenedToday());

  // Built again the same day, the sign stands where the entry was and a tap opens nothing.
  showMenu();
  EXPECT_FALSE(menu->wheelEntry->isVisible());
  EXPECT_TRUE(menu->comeTomorrowSign->isVisible());
  press(menu->wheelEntry);
  EXPECT_EQ(popup(), nullptr);
}

TEST_F(MainScreenTest, SoundSwitchTogglesPictureAndEffectsVolume) {
  showMenu();
  press(menu->soundButton);
  EXPECT_FALSE(isMusic);
  EXPECT_EQ(menu->soundButton->getFileName(), "btn_sound_off.png");
  EXPECT_FLOAT_EQ(engine::Audio::shared().getEffectsVolume(), 0);

  showMenu();  // the choice survives a new menu
  EXPECT_EQ(menu->soundButton->getFileName(), "btn_sound_off.png");
  press(menu->soundButton);
  EXPECT_TRUE(isMusic);
  EXPECT_EQ(menu->soundButton->getFileName(), "btn_sound_on.png");
  EXPECT_FLOAT_EQ(engine::Audio::shared().getEffectsVolume(), 1);
}

TEST_F(MainScreenTest, SoundSwitchIsKeptForTheNextStart) {
  const std::string file = SettingsStore::shared().path();
  // What a new process would read: only what was committed to the file.
  auto storedSwitch = [&file] {
    // A second store opened on the same file sees what was flushed to disk and nothing that the
    // shared store merely holds in memory.
    SettingsStore other;
    other.openAt(file);
    // Asks for the key first, because getBoolForKey alone could not tell a missing switch from a
    // stored one.
    return other.hasKey("isMusic") ? std::string(other.getBoolForKey("isMusic") ? "on" : "off")
                                   : std::string("absent");
  };
  EXPECT_EQ(storedSwitch(), "absent");
  showMenu();
  press(menu->soundButton);
  EXPECT_EQ(storedSwitch(), "off");

  // The next start: the globals are back at their defaults until the stored switch is read.
  isMusic = true;
  engine::Audio::shared().setEffectsVolume(1);
  MainScreen::restoreSoundSwitch();
  EXPECT_FALSE(isMusic);
  EXPECT_FLOAT_EQ(engine::Audio::shared().getEffectsVolume(), 0);
  showMenu();
  EXPECT_EQ(menu->soundButton->getFileName(), "btn_sound_off.png");

  press(menu->soundButton);
  EXPECT_EQ(storedSwitch(), "on");
  // Sets the opposite of the stored value, so the true that follows has to come from the file.
  isMusic = false;
  MainScreen::restoreSoundSwitch();
  EXPECT_TRUE(isMusic);
  EXPECT_FLOAT_EQ(engine::Audio::shared().getEffectsVolume(), 1);
}

TEST_F(MainScreenTest, BottomRowButtonsCallTheHostOncePerTap) {
  showMenu();
  press(menu->shareButton);
  press(menu->rateButton);
  press(menu->moreGamesButton);
  ASSERT_EQ(hostCallCount("ShareImageLudo"), 1);
  const auto shared = host.callsTo("ShareImageLudo");
  EXPECT_EQ(shared[0].args.at(0), host::HostValue(std::string()));
  EXPECT_EQ(hostCallCount("RequestReview"), 1);
  ASSERT_EQ(hostCallCount("OpenURL"), 1);
  const auto opened = host.callsTo("OpenURL");
  const auto* url = std::get_if<std::string>(&opened[0].args.at(0));
  ASSERT_NE(url, nullptr);
  // rfind with start 0 can match at the very beginning only, which makes this a prefix test.
  EXPECT_EQ(url->rfind("http", 0), 0u);
  EXPECT_EQ(effectsPlayed("btn.mp3"), 3);

  // A second tap while the pulse still runs does nothing.
  tapNode(menu->rateButton);
  // The count stood at 1 from the press above. It reaches 2, not 3, because this tap follows the
  // last one with no time in between.
  tapNode(menu->rateButton);
  EXPECT_EQ(hostCallCount("RequestReview"), 2);
}

TEST_F(MainScreenTest, IsTheShellsMainMenuDestination) {
  registerGameDestinations();
  ASSERT_TRUE(goTo(Destination::MainMenu));
  advanceFrames(1);
  auto* scene = director()->getRunningScene();
  ASSERT_NE(scene, nullptr);
  EXPECT_NE(dynamic_cast<MainScreen*>(scene->getChildren().front().get()), nullptr);
  // Registered destinations outlive the test, so they are taken out again here.
  clearDestinationScenes();
}

TEST_F(MainScreenTest, ThePictureFrameOpensTheProfileWithAFade) {
  showMenu();
  press(menu->pictureFrame);
  // With the half second inside press this makes 1.2 seconds, after which the profile must be the
  // running scene.
  advanceSeconds(0.7);
  auto* scene = director()->getRunningScene();
  ASSERT_NE(scene, nullptr);
  EXPECT_NE(dynamic_cast<ProfileScreen*>(scene->getChildren().front().get()), nullptr);
}

}  // namespace
}  // namespace menus_test
