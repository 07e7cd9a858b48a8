// Signing in on the first start: as a guest with and without connectivity, with Facebook through
// the host (its answers arrive on the host's own thread), every kind of game server answer, and
// the account choice popup over a stand-in profile screen.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <regex>
#include <string>
#include <vector>

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/ScreenLayer.h"
#include "game/bridges/NativeInterface.h"
#include "game/menus/AccountSelection.h"
#include "game/menus/StartScreen.h"
#include "game/shell/HostCallbacks.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/services/HttpClient.h"
#include "platform/engine/services/Random.h"
#include "platform/engine/services/SettingsStore.h"
#include "platform/host/NativeMethods.h"
#include "tests/bridges/HttpFixture.h"

namespace menus_test {
namespace {

using testing_support::drainHttpAnswers;
using testing_support::LoopbackHttpServer;
namespace NI = NativeInterface;

engine::SettingsStore& store() {
  return engine::SettingsStore::shared();
}

// JNI signatures of the two native callbacks: a flag and a text for the sign-in, two texts for a
// Graph answer. The argument lists in hostAnswers must match them in number, order and type.
constexpr const char* kLoginSig = "(ZLjava/lang/String;)V";
constexpr const char* kApiSig = "(Ljava/lang/String;Ljava/lang/String;)V";
constexpr const char* kToken = "EAAtoken-secret-123";
// The profile the host hands back. Its id and full name reappear in the facebookJoin request,
// while the e-mail is there so that the log check has something to look for.
constexpr const char* kMe =
    R"({"id":"fb-4711","name":"Mira Jones","email":"mira@example.org","first_name":"Mira"})";
// 777 coins differs from the 500 of a locally made guest and the 1000 that resetAccount sets, so
// the balance alone tells which path ran.
constexpr const char* kGoodGuest =
    R"({"userId":"srv-9","userName":"guest4242","image":12,"coin":777})";
// The name is "Mira" here but "Mira Jones" in the profile, so a stored "Mira" can only have come
// from the server.
constexpr const char* kGoodFacebook =
    R"({"showoption":false,"fbId":"fb-4711","userId":"srv-1","userName":"Mira","image":0,"coin":2400})";

struct Account {
  std::string userId, userName, fbId;
  int avatar, coins;
};

// Reads back what sign-in left behind. The default of -1 keeps a missing avatar apart from avatar
// 0, which a Facebook account may really have. Coins come through the native interface, not from a
// settings key read here.
Account storedAccount() {
  return {store().getStringForKey("userId"), store().getStringForKey("userName"),
          store().getStringForKey("FacebookId"), store().getIntegerForKey("avatarImage", -1),
          NI::GetCoins()};
}

// A server answer and what should come of it.
struct Answer {
  // Names the case in failure traces. Some tests also branch on this text, so renaming a case
  // there changes what is expected of it.
  const char* what;
  int status;  // 0: nothing listens
  std::string body;
};

// Runs the start screen against two loopback servers: one answers the connectivity check, the
// other plays the game server. They are switched separately, so a test can be offline by the check
// and still get a game server answer. The main menu is replaced by an empty scene, whose address
// shows whether sign-in got that far.
class SignInTest : public HttpFixture {
 protected:
  void SetUp() override {
    HttpFixture::SetUp();
    registerHostCallbacks();
    // The listener is a global, so one left by an earlier screen is dropped before the test
    // starts.
    NI::RemoveMyFacebookListener();
    setProbeUrl(probe.url("/"));
    GameServer::setUrl(server.url("/"));
    // Reads status and body when a request comes in, so answerWith can change the answer between
    // rounds without setting a new handler.
    server.setHandler([this](const Wire&) { return Reply{status, body}; });
    setDestinationScene(Destination::MainMenu, [this] {
      auto scene = engine::Scene::create();
      // Kept only to compare with the running scene. Tests that loop set it back to null before
      // each round, or the scene of an earlier round could be mistaken for a new arrival.
      menuScene = scene.get();
      return scene;
    });
    resetAccount();
  }
  // As the start-up code leaves things before it shows this screen.
  static void resetAccount() {
    store().setBoolForKey("isGameInstallOnce", true);
    store().setStringForKey("userId", "dev-id");
    store().setStringForKey("userName", "Before");
    store().setStringForKey("FacebookId", "");
    store().setIntegerForKey("avatarImage", 3);
    store().flush();
    // 1000 matches no balance that a server answer or the first-run values give, so finding it
    // later means that nothing was stored.
    NI::SetCoins(1000);
  }
  void TearDown() override {
    // Answers still on their way are let in first, while the callbacks and the replaced
    // destination they may reach are still in place.
    drainHttpAnswers();
    // The factory captures this fixture, so it must be gone before the fixture is.
    setDestinationScene(Destination::MainMenu, nullptr);
    NI::RemoveMyFacebookListener();
    host::unregisterAllNativeMethods();
    HttpFixture::TearDown();
  }

  StartScreen* show() {
    runScene(StartScreen::createScene().get());
    // The start screen is the first child of its scene. The cast gives null if some other node
    // sits there.
    screen = dynamic_cast<StartScreen*>(director()->getRunningScene()->getChildren().front().get());
    return screen;
  }
  // Lets connectivity checks, host callbacks and answers run their course, frame by frame.
  void settle() {
    // One answer sets off the next step: connectivity check, host sign-in, profile, game server,
    // scene change. Each may need a drain and a frame of its own, hence several rounds. A failed
    // ASSERT here leaves only this helper, and the test itself goes on.
    for (int i = 0; i < 6; ++i) {
      ASSERT_TRUE(drainHttpAnswers());
      advanceFrames(1);
    }
  }
  void offline() { setProbeUrl(refusedUrl()); }
  void answerWith(const Answer& a) {
    status = a.status;
    body = a.body;
    // Sets the address either way, so a case that follows a refused one reaches the server again.
    GameServer::setUrl(a.status == 0 ? refusedUrl() : server.url("/"));
  }
  // The host signs in and answers the Graph API from its own thread.
  void hostAnswers(bool loginOk, const std::string& meName, const std::string& me) {
    // The handlers run after this function has returned, so they hold copies of the flag and the
    // texts. Calling it again sets them up for the next round.
    host.onCall("LoginToFacebook", [this, loginOk](const testing_support::TestHost::Call&) {
      host.callNativeFromThread("OnFBLogin", kLoginSig, {loginOk, std::string(kToken)});
    });
    host.onCall("CallFBAPI", [this, meName, me](const testing_support::TestHost::Call&) {
      host.callNativeFromThread("OnFBAPI", kApiSig, {meName, me});
    });
  }
  // Game server requests are the POSTs; connectivity checks are left out. The list comes from the
  // client's own record, so a request that was refused counts too, which the server's counter
  // could not show.
  std::vector<engine::HttpClient::Record> serverRequests() const {
    std::vector<engine::HttpClient::Record> sent;
    for (const auto& r : engine::HttpClient::shared().sentRequests())
      if (r.method == "POST")
        sent.push_back(r);
    return sent;
  }
  bool inMainMenu() const { return menuScene && director()->getRunningScene() == menuScene; }
  // What a guest made on the device looks like: an empty user id instead of "dev-id", a name from
  // guest1000 to guest9999, an avatar from 1 to 30 and 500 coins.
  static void expectLocalGuest() {
    Account a = storedAccount();
    EXPECT_EQ(a.userId, "");
    EXPECT_TRUE(std::regex_match(a.userName, std::regex("guest[1-9][0-9]{3}"))) << a.userName;
    EXPECT_GE(a.avatar, 1);
    EXPECT_LE(a.avatar, 30);
    EXPECT_EQ(a.coins, 500);
  }

  LoopbackHttpServer probe;
  LoopbackHttpServer server;
  int status = 200;
  std::string body;
  // Not owned. It is compared with the listener only in cases where the player stays on the start
  // screen.
  StartScreen* screen = nullptr;
  engine::Scene* menuScene = nullptr;
};

TEST_F(SignInTest, ShowsBothWaysInAndListensForFacebook) {
  show();
  ASSERT_NE(screen, nullptr);
  // The cast yields the address of the listener part of the screen, which need not equal the
  // address of the screen itself.
  EXPECT_EQ(myFacebookListener, static_cast<MyFacebookListener*>(screen));
  const engine::Size w = director()->getWinSize();
  EXPECT_EQ(screen->guestButton->getPosition(), engine::Vec2(w.width / 2, w.height / 2 + 125));
  EXPECT_EQ(screen->facebookButton->getPosition(), engine::Vec2(w.width / 2, w.height / 2 - 125));
  EXPECT_NE(findByPicture("bg_msg_fb_login.png"), nullptr);
  EXPECT_EQ(screen->title->getNumberOfRunningActions(), 2) << "pulse and drift, for ever";
  // After 5 seconds the first leg of the drift is at its far right, 10 units out, and the pulse is
  // at its largest. With the 15 seconds below that makes 20, four legs of 5, and the title is back
  // where it began.
  advanceSeconds(5);
  EXPECT_NEAR(screen->title->getScale(), 1.1f, 0.01);
  EXPECT_NEAR(screen->title->getPosition().x, w.width / 2 + 10, 0.1);
  advanceSeconds(15);  // one whole drift: right, left, up, down
  EXPECT_NEAR(screen->title->getPosition().x, w.width / 2, 0.1);
  EXPECT_NEAR(screen->title->getPosition().y, w.height - 279.734f, 0.1);
}

TEST_F(SignInTest, GuestWithConnectivityStaysOnTheDeviceWithDrawnNameAndAvatar) {
  // Across many draws the name keeps its four digits and the avatar its range.
  for (unsigned seed : {1u, 2u, 3u, 17u, 99u, 12345u}) {
    SCOPED_TRACE(seed);
    // A fixed seed makes the drawn name and avatar repeatable, so a failing seed from the trace
    // can be run again.
    engine::Random::shared().seed(seed);
    menuScene = nullptr;
    show();
    tapNode(screen->guestButton);
    settle();
    EXPECT_TRUE(inMainMenu());
    expectLocalGuest();
    EXPECT_EQ(myFacebookListener, nullptr);
  }
  EXPECT_TRUE(serverRequests().empty()) << "the server learns of the guest later";
  // Checked from both ends: the client sent no POST and the server received nothing.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SignInTest, GuestWithoutConnectivityAsksTheServerAndFallsBackToTheDevice) {
  // Three outcomes are covered. A complete 200 answer is stored as it is. A 200 answer that cannot
  // be used stores nothing and leaves the player on this screen. Any other status, or no
  // connection, makes a guest on the device.
  const Answer cases[] = {
      {"good", 200, kGoodGuest},
      {"server error", 500, kGoodGuest},
      {"201 is not 200 here", 201, kGoodGuest},
      {"refused", 0, ""},
      {"not JSON", 200, "<html>oops"},
      {"lacks userName", 200, R"({"userId":"srv-9","image":12,"coin":777})"},
      {"coin not a number", 200, R"({"userId":"srv-9","userName":"g","image":1,"coin":"lots"})"},
  };
  for (const Answer& c : cases) {
    SCOPED_TRACE(c.what);
    engine::HttpClient::shared().clearSentRequests();
    engine::MessageBoxLog::shared().clear();
    resetAccount();
    menuScene = nullptr;
    offline();
    answerWith(c);
    show();
    tapNode(screen->guestButton);
    settle();

    auto sent = serverRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].tag, "guestJoin");
    rapidjson::Document doc;
    doc.Parse(sent[0].body.c_str());
    // Must hold before the members are read, since rapidjson asserts when a value that is no
    // object is indexed.
    ASSERT_TRUE(doc.IsObject());
    EXPECT_EQ(doc.MemberBegin()->name.GetString(), std::string("flag"));
    EXPECT_TRUE(std::regex_match(doc["userName"].GetString(), std::regex("guest[1-9][0-9]{3}")));
    EXPECT_GE(doc["image"].GetInt(), 1);
    EXPECT_LE(doc["image"].GetInt(), 30);
    EXPECT_EQ(doc["coin"].GetInt(), 500);

    EXPECT_TRUE(messageBoxes().empty());
    // The status alone is not enough here, because the malformed answers come with 200 too.
    if (c.status == 200 && std::string(c.what) == "good") {
      EXPECT_TRUE(inMainMenu());
      Account a = storedAccount();
      EXPECT_EQ(a.userId, "srv-9");
      EXPECT_EQ(a.userName, "guest4242");
      EXPECT_EQ(a.avatar, 12);
      EXPECT_EQ(a.coins, 777);
    } else if (c.status == 200) {
      EXPECT_FALSE(inMainMenu()) << "a malformed answer is skipped; the player may tap again";
      EXPECT_EQ(storedAccount().userId, "dev-id");
      EXPECT_EQ(myFacebookListener, static_cast<MyFacebookListener*>(screen));
    } else {
      EXPECT_TRUE(inMainMenu());
      // The 500 and 201 cases carry the same good body with 777 coins. Ending at 500 coins and an
      // empty id shows that the body was ignored.
      expectLocalGuest();
    }
  }
}

TEST_F(SignInTest, FirstRunValuesNeverOverwriteTheBalanceTheServerGave) {
  for (const Answer& c : {Answer{"good", 200, kGoodGuest}, Answer{"refused", 0, ""}}) {
    SCOPED_TRACE(c.what);
    // Puts the store back to before the first run, the opposite of resetAccount, so that signing
    // in also has to write the first-run values.
    store().setBoolForKey("isGameInstallOnce", false);
    store().flush();
    // A count other than zero, so the 0 expected below proves that the first-run values were
    // written.
    NI::SetWinGame(5);
    offline();
    answerWith(c);
    show();
    tapNode(screen->guestButton);
    settle();
    EXPECT_TRUE(store().getBoolForKey("isGameInstallOnce"));
    EXPECT_EQ(NI::GetWinGame(), 0);
    // If the first-run values were written after the server's answer, 777 would have turned into
    // 500. The refused round does end at 500, although it starts from the 777 of the round before.
    EXPECT_EQ(NI::GetCoins(), c.status == 200 ? 777 : 500);
  }
}

TEST_F(SignInTest, FacebookWithoutConnectivityOnlyTellsThePlayer) {
  offline();
  show();
  tapNode(screen->facebookButton);
  settle();
  ASSERT_EQ(messageBoxes().size(), 1u);
  EXPECT_EQ(messageBoxes()[0].text, "Please check your Internet connection");
  EXPECT_EQ(messageBoxes()[0].title, "No Internet Connection");
  // The connectivity check comes before the host is asked, so a failed one never opens the
  // Facebook sign-in.
  EXPECT_EQ(hostCallCount("LoginToFacebook"), 0);
  EXPECT_EQ(playedEffects(), std::vector<std::string>{"btn.mp3"});
}

TEST_F(SignInTest, FacebookSignInThroughTheHostAndEachServerAnswer) {
  const Answer cases[] = {
      {"good", 200, kGoodFacebook},
      {"choice asked", 200,
       R"({"showoption":true,"fbId":"fb-4711","userId":"srv-1","userName":"Mira","image":0,"coin":2400})"},
      {"201", 201, kGoodFacebook},
      {"500", 500, kGoodFacebook},
      {"refused", 0, ""},
      {"not JSON", 200, "]["},
      {"lacks fbId", 200, R"({"userId":"srv-1","userName":"Mira","image":0,"coin":1})"},
  };
  for (const Answer& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string what = c.what;
    engine::HttpClient::shared().clearSentRequests();
    engine::MessageBoxLog::shared().clear();
    // The log is emptied each round, so a leaked text is reported under the case that caused it.
    engine::clearRecordedLog();
    host.clearCalls();
    resetAccount();
    menuScene = nullptr;
    answerWith(c);
    hostAnswers(true, "me", kMe);
    show();
    tapNode(screen->facebookButton);
    settle();

    ASSERT_EQ(host.callsTo("CallFBAPI").size(), 1u);
    EXPECT_EQ(host.callsTo("CallFBAPI")[0].args,
              (std::vector<host::HostValue>{std::string("me"), std::string("GET"),
                                            std::string("id,name,email,first_name,installed,"
                                                        "last_name"),
                                            std::string("me")}));
    auto sent = serverRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].tag, "facebookJoin");
    // Compared as text, so the order of the members counts as well. The name is the profile's full
    // name, the user id is the one already on the device, and coin is 500 although the balance
    // stands at 1000.
    EXPECT_EQ(sent[0].body, R"({"flag":"facebookJoin","userName":"Mira Jones","userId":"dev-id",)"
                            R"("fbId":"fb-4711","image":0,"coin":500})");

    // Only these cases log out of Facebook and show the message. A 200 answer that cannot be read
    // does neither, and one that asks for a choice stays out of the main menu without an error.
    const bool failed = what == "201" || what == "500" || what == "refused";
    EXPECT_EQ(hostCallCount("LogoutToFacebook"), failed ? 1 : 0);
    EXPECT_EQ(messageBoxes().size(), failed ? 1u : 0u);
    if (failed) {
      EXPECT_EQ(messageBoxes()[0].text, "Connection failed");
      EXPECT_EQ(messageBoxes()[0].title, "Error");
    }
    EXPECT_EQ(inMainMenu(), what == "good");
    Account a = storedAccount();
    if (what == "good") {
      EXPECT_EQ(a.fbId, "fb-4711");
      EXPECT_EQ(a.userId, "srv-1");
      EXPECT_EQ(a.userName, "Mira");
      EXPECT_EQ(a.avatar, 0);
      EXPECT_EQ(a.coins, 2400);
      EXPECT_EQ(myFacebookListener, nullptr);
    } else {
      EXPECT_EQ(a.userId, "dev-id");
      EXPECT_EQ(a.fbId, "");
      // Still 1000, not the 500 named in the request: asking the server does not touch the
      // balance.
      EXPECT_EQ(a.coins, 1000);
      EXPECT_EQ(myFacebookListener, static_cast<MyFacebookListener*>(screen));
    }
    // Nothing secret reaches the log: not the session's token, not the ids, not the e-mail.
    for (const std::string& line : logLines()) {
      EXPECT_EQ(line.find(kToken), std::string::npos) << line;
      EXPECT_EQ(line.find("fb-4711"), std::string::npos) << line;
      EXPECT_EQ(line.find("dev-id"), std::string::npos) << line;
      EXPECT_EQ(line.find("mira@example.org"), std::string::npos) << line;
    }
  }
}

// Each case breaks the chain at one point. A refused sign-in stops before the profile is
// requested, the others after it has arrived. The error case also has an id and a name, so the
// error member alone rules it out; the last case has a good profile, and only the request name is
// wrong.
TEST_F(SignInTest, HostAnswersThatAreNoProfileSendNothing) {
  struct Case {
    const char* what;
    bool loginOk;
    std::string name, me;
  } cases[] = {
      {"sign-in refused", false, "me", kMe},
      {"error", true, "me", R"({"error":{"message":"expired"},"id":"1","name":"x"})"},
      {"not JSON", true, "me", "{\"id\":"},
      {"no id", true, "me", R"({"name":"Mira"})"},
      {"id not text", true, "me", R"({"id":4711,"name":"Mira"})"},
      {"another request", true, "friends", kMe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::HttpClient::shared().clearSentRequests();
    host.clearCalls();
    hostAnswers(c.loginOk, c.name, c.me);
    show();
    tapNode(screen->facebookButton);
    settle();
    EXPECT_EQ(host.callsTo("CallFBAPI").size(), c.loginOk ? 1u : 0u);
    EXPECT_TRUE(serverRequests().empty());
    EXPECT_TRUE(messageBoxes().empty());
    // The screen goes on listening, so the player can try again.
    EXPECT_EQ(myFacebookListener, static_cast<MyFacebookListener*>(screen));
  }
}

TEST_F(SignInTest, ATapWhileAnswersAreOutstandingDoesNotSignInTwice) {
  offline();
  answerWith({"good", 200, kGoodGuest});
  show();
  // The second guest tap would send another request. The Facebook tap would show the connectivity
  // message, since the check is set to fail, so an empty message list proves that it was ignored.
  for (engine::Node* button : {screen->guestButton, screen->guestButton, screen->facebookButton}) {
    tapNode(button);
    advanceFrames(1);
  }
  settle();
  EXPECT_EQ(serverRequests().size(), 1u);
  EXPECT_TRUE(messageBoxes().empty()) << "the Facebook tap must not have run its check";
  EXPECT_TRUE(inMainMenu());
}

// ---- the account choice ----

class ProfileStandIn : public ScreenLayer {
 public:
  static engine::RefPtr<ProfileStandIn> create() { return engine::createNode<ProfileStandIn>(); }
  bool init() override {
    if (!ScreenLayer::init())
      return false;
    registerTouchListener();
    return true;
  }
};

// Adds an open popup to the sign-in fixture and reuses its server, stored account and helpers. The
// popup is opened over a bare layer, so what is seen comes from the popup and the layer's base
// class alone.
class AccountChoiceTest : public SignInTest {
 protected:
  void SetUp() override {
    SignInTest::SetUp();
    auto scene = engine::Scene::create();
    auto layer = ProfileStandIn::create();
    profile = layer.get();
    scene->addChild(layer.get());
    runScene(scene.get());
    auto made = AccountSelection::create();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the popup
    // without checking it again.
    ASSERT_NE(made, nullptr);
    popup = made.get();
    profile->openPopup(popup);
    // The first name and amount fill the left column, the account on the server; the second ones
    // fill the right column, the account on the device.
    popup->setNameCoin("fb-77", "Server Sam", "Device Dee", 2500, 300);
    popup->onNameStored = [this](const std::string& name) { shownName.push_back(name); };
    advanceFrames(1);
  }
  // Asks the layer, not the popup pointer, so it can still be called once the popup has closed.
  bool open() const { return profile->getChildByTag(kPopupTag) != nullptr; }
  bool overlaid() const { return profile->getChildByName("overlay") != nullptr; }
  // Body of the latest POST, or an empty text if none was sent.
  std::string replaceBody() const {
    auto sent = serverRequests();
    return sent.empty() ? "" : sent.back().body;
  }

  ProfileStandIn* profile = nullptr;
  AccountSelection* popup = nullptr;
  std::vector<std::string> shownName;
};

TEST_F(AccountChoiceTest, ShowsBothAccountsWithTheServersTicked) {
  EXPECT_EQ(popup->leftName->getString(), "Server Sam");
  EXPECT_EQ(popup->rightName->getString(), "Device Dee");
  EXPECT_EQ(popup->leftCoins->getString(), "2500");
  EXPECT_EQ(popup->rightCoins->getString(), "300");
  EXPECT_EQ(popup->facebookId(), "fb-77");
  EXPECT_TRUE(popup->leftTick->isVisible());
  EXPECT_FALSE(popup->rightTick->isVisible());
}

TEST_F(AccountChoiceTest, ExactlyOneTickIsVisibleWhateverIsTouched) {
  struct Step {
    bool right;
    bool rightShown;
    // Counted from the start of the test, not per step: 0, 1, 1, 2. Touching the side that is
    // already ticked adds no sound.
    size_t sounds;
  } steps[] = {{false, false, 0}, {true, true, 1}, {true, true, 1}, {false, false, 2}};
  for (const Step& s : steps) {
    tapNode(s.right ? popup->rightTick : popup->leftTick);
    advanceSeconds(0.5);
    EXPECT_EQ(popup->rightTick->isVisible(), s.rightShown);
    // Two flags that differ mean exactly one visible tick, never both and never none.
    EXPECT_NE(popup->leftTick->isVisible(), popup->rightTick->isVisible());
    EXPECT_EQ(playedEffects().size(), s.sounds);
  }
  EXPECT_FLOAT_EQ(popup->leftTick->getScale(), 1.0f);
}

TEST_F(AccountChoiceTest, ContinueSendsTheChoiceOnce) {
  answerWith(
      {"good", 200, R"({"fbId":"fb-77","userId":"srv-5","userName":"Sam","image":4,"coin":9})"});
  tapNode(popup->continueButton);
  tapNode(popup->continueButton);  // waits for the first answer
  settle();
  EXPECT_EQ(serverRequests().size(), 1u);
  // The left tick is set from the start, so continuing without a choice sends "addold", with the
  // ids but no name or coins.
  EXPECT_EQ(replaceBody(),
            R"({"flag":"replace","result":"addold","userId":"dev-id","fbId":"fb-77"})");
}

TEST_F(AccountChoiceTest, KeepingTheDeviceAccountSendsTheLeftColumnsNameAndCoins) {
  // Only the request is looked at here, so an answer that cannot be used will do.
  answerWith({"not JSON", 200, "x"});
  tapNode(popup->rightTick);
  advanceSeconds(0.5);
  tapNode(popup->continueButton);
  settle();
  EXPECT_EQ(replaceBody(),
            R"({"flag":"replace","result":"addnew","coin":2500,)"
            R"("userName":"Server Sam","image":0,"userId":"dev-id","fbId":"fb-77"})");
}

TEST_F(AccountChoiceTest, EachAnswerToTheChoice) {
  // The good answer has to come last: it closes the popup, and the cases before it need the popup
  // open to tap continue again.
  const Answer cases[] = {
      {"500", 500, "{}"},
      {"refused", 0, ""},
      {"not JSON", 200, "nope"},
      {"lacks userName", 200, R"({"fbId":"fb-77","userId":"srv-5","image":4,"coin":9})"},
      {"good", 200, R"({"fbId":"fb-77","userId":"srv-5","userName":"Sam","image":4,"coin":9})"},
  };
  for (const Answer& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string what = c.what;
    engine::MessageBoxLog::shared().clear();
    answerWith(c);
    ASSERT_TRUE(open()) << "a failed choice leaves the popup to be used again";
    tapNode(popup->continueButton);
    settle();
    const bool failed = what == "500" || what == "refused";
    EXPECT_EQ(messageBoxes().size(), failed ? 1u : 0u);
    if (failed) {
      EXPECT_EQ(messageBoxes()[0].text, "Connection failed");
    }
    if (what != "good") {
      // The account is not reset between rounds, so a value stored by any failed case would show
      // here.
      EXPECT_EQ(storedAccount().userId, "dev-id");
      EXPECT_TRUE(shownName.empty());
    }
  }
  Account a = storedAccount();
  EXPECT_EQ(a.fbId, "fb-77");
  EXPECT_EQ(a.userId, "srv-5");
  EXPECT_EQ(a.userName, "Sam");
  EXPECT_EQ(a.avatar, 4);
  EXPECT_EQ(a.coins, 9);
  // One entry after five answers: the callback ran for the good one alone, with the name from the
  // server.
  EXPECT_EQ(shownName, std::vector<std::string>{"Sam"});
  EXPECT_FALSE(open());
  EXPECT_FALSE(overlaid());
  for (const std::string& line : logLines())
    EXPECT_EQ(line.find("fb-77"), std::string::npos) << line;
}

TEST_F(AccountChoiceTest, BackClosesWithoutStoringOrSending) {
  tapNode(popup->backButton);
  // Time for the popup and its overlay to leave the layer before both are looked for.
  advanceFrames(2);
  EXPECT_FALSE(open());
  EXPECT_FALSE(overlaid());
  EXPECT_TRUE(serverRequests().empty());
  EXPECT_EQ(storedAccount().userId, "dev-id");
  EXPECT_EQ(playedEffects(), std::vector<std::string>{"btn.mp3"});
}

}  // namespace
}  // namespace menus_test
