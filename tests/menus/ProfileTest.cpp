// The profile screen: the name box and its rules, the avatar list, saving through the game server
// with every kind of answer, Facebook sign-in (the host answers from its own thread) and
// sign-out, the account choice over the screen, and the way back to the main menu.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "game/app/GameGlobals.h"
#include "game/bridges/NativeInterface.h"
#include "game/menus/AccountSelection.h"
#include "game/menus/MainScreen.h"
#include "game/menus/ProfileScreen.h"
#include "game/shell/HostCallbacks.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/services/HttpClient.h"
#include "platform/engine/services/SettingsStore.h"
#include "platform/engine/services/TaskQueue.h"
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

// JNI signatures: this one takes a boolean and a string, the next one two strings, and both return
// nothing. The argument lists given to callNativeFromThread have to match them in number, type and
// order.
constexpr const char* kLoginSig = "(ZLjava/lang/String;)V";
constexpr const char* kApiSig = "(Ljava/lang/String;Ljava/lang/String;)V";
// What the pretended Facebook account says about itself. The id and name come back as fbId and
// userName in the sign-in request.
constexpr const char* kMe = R"({"id":"fb-4711","name":"Mira Jones"})";

struct Answer {
  const char* what;
  int status;  // 0: nothing listens
  std::string body;
};

// Drives the profile screen against two loopback servers, one for the connectivity check and one
// for the game server, with a test host standing in for Facebook. A test usually picks the reply
// with answerWith, builds the screen with show, taps, and calls settle to let the chain of answers
// run before it looks at the store, the message boxes and the sent requests.
class ProfileTest : public HttpFixture {
 protected:
  void SetUp() override {
    HttpFixture::SetUp();
    // Needed before a host thread can call OnFBLogin or OnFBAPI; TearDown takes these
    // registrations away again.
    registerHostCallbacks();
    NI::RemoveMyFacebookListener();
    setProbeUrl(probe.url("/"));
    GameServer::setUrl(server.url("/"));
    // Reads status and body for each request, so answerWith takes effect without a new handler.
    server.setHandler([this](const Wire&) { return Reply{status, body}; });
    resetAccount();
  }
  void TearDown() override {
    // Comes first, so answers still on their way are delivered while the servers and the listener
    // are still there.
    drainHttpAnswers();
    NI::RemoveMyFacebookListener();
    host::unregisterAllNativeMethods();
    HttpFixture::TearDown();
  }
  // Also called inside loops, so each round starts from the same account: dev-id, Before, avatar
  // 3, no Facebook id and 1000 coins.
  static void resetAccount() {
    store().setStringForKey("userId", "dev-id");
    store().setStringForKey("userName", "Before");
    store().setStringForKey("FacebookId", "");
    store().setIntegerForKey("avatarImage", 3);
    store().flush();
    NI::SetCoins(1000);
  }

  // Replaces the running scene, so the screen pointer of an earlier call is no longer to be used.
  ProfileScreen* show() {
    runScene(ProfileScreen::createScene().get());
    screen =
        dynamic_cast<ProfileScreen*>(director()->getRunningScene()->getChildren().front().get());
    return screen;
  }
  // Lets checks, host callbacks and answers run their course, frame by frame; stops at the frame
  // that shows the main menu, so its fade can be timed.
  void settle() {
    // One action may need several trips, such as the check, the host's two answers and then the
    // server's. Each round delivers what has arrived and runs a frame for the next step to start;
    // six rounds are the upper limit.
    for (int i = 0; i < 6; ++i) {
      ASSERT_TRUE(drainHttpAnswers());
      advanceFrames(1);
      if (menu())
        return;
    }
  }
  void offline() { setProbeUrl(refusedUrl()); }
  void answerWith(const Answer& a) {
    status = a.status;
    body = a.body;
    // Status 0 points the client at an address that refuses connections, so the body plays no part
    // in that case.
    GameServer::setUrl(a.status == 0 ? refusedUrl() : server.url("/"));
  }
  // Sign-in takes two steps: the login call is answered with success and a token, and the screen's
  // following request for the account with the given profile. Both answers arrive from another
  // thread, as on a device.
  void hostSignsIn(const std::string& me = kMe) {
    host.onCall("LoginToFacebook", [this](const testing_support::TestHost::Call&) {
      host.callNativeFromThread("OnFBLogin", kLoginSig, {true, std::string("token")});
    });
    // The profile text is captured by copy, because the handler runs long after this function has
    // returned.
    host.onCall("CallFBAPI", [this, me](const testing_support::TestHost::Call&) {
      host.callNativeFromThread("OnFBAPI", kApiSig, {std::string("me"), me});
    });
  }
  std::vector<engine::HttpClient::Record> serverRequests() const {
    std::vector<engine::HttpClient::Record> sent;
    // Keeping the POSTs leaves the connectivity checks out. The list is the client's own record,
    // so a request to an address that refuses it is counted too.
    for (const auto& r : engine::HttpClient::shared().sentRequests())
      if (r.method == "POST")
        sent.push_back(r);
    return sent;
  }
  MainScreen* menu() const {
    // Gives null while any other screen runs, which makes it the test for being back at the menu.
    return dynamic_cast<MainScreen*>(director()->getRunningScene()->getChildren().front().get());
  }
  // Scrolls the list so that the avatar's row sits in the middle of the view, then taps it.
  void pickAvatar(int n) {
    // Three avatars share a row and integer division finds it. Avatar 7 gives (7 - 1) / 3 = 2, so
    // its row lies at 53 + 240 = 293 and the offset becomes 132.5 - 293 = -160.5.
    const float rowY = 53 + 120 * ((n - 1) / 3);
    screen->avatarView->setContentOffset(engine::Vec2(0, 132.5f - rowY));
    // Avatars count from 1 and the button list from 0.
    tapNode(screen->avatarButtons[n - 1]);
  }
  // Collects each marked button instead of stopping at the first, so a mark left on an earlier
  // choice shows up as a second entry. The tag is the avatar's number.
  std::vector<int> markedAvatars() const {
    std::vector<int> marked;
    for (engine::Button* b : screen->avatarButtons)
      if (b->getNormalPicture() == "PROFILE_SELECT.png")
        marked.push_back(b->getTag());
    return marked;
  }
  void expectAccount(const std::string& userId, const std::string& name, int avatar) {
    EXPECT_EQ(store().getStringForKey("userId"), userId);
    EXPECT_EQ(store().getStringForKey("userName"), name);
    EXPECT_EQ(store().getIntegerForKey("avatarImage"), avatar);
  }
  // After a way back to the menu: the menu runs, fading in over one second.
  void expectMenuWithFade() {
    ASSERT_NE(menu(), nullptr);
    EXPECT_TRUE(director()->isInTransition());
    // Brackets the one-second fade: still running after 0.9 seconds, over after 1.1. This works
    // because settle stops at the frame that brings the menu, so no extra time has gone by.
    advanceSeconds(0.9);
    EXPECT_TRUE(director()->isInTransition());
    advanceSeconds(0.2);
    EXPECT_FALSE(director()->isInTransition());
    // The profile must have withdrawn as listener by now, or a late host answer would be sent to a
    // screen that is gone.
    EXPECT_EQ(myFacebookListener, nullptr);
  }

  LoopbackHttpServer probe;
  LoopbackHttpServer server;
  int status = 200;
  std::string body;
  ProfileScreen* screen = nullptr;
};

TEST_F(ProfileTest, OpensWithTheStoredNameTheKeyboardAndThirtyAvatars) {
  for (bool signedIn : {false, true}) {
    SCOPED_TRACE(signedIn);
    // Set before show, since the screen picks the button's picture while it is being built.
    host.answer("IsFacebookLoggedIn", signedIn);
    // Without this the keyboard line of the first round would satisfy the check in the second.
    engine::clearRecordedLog();
    show();
    ASSERT_NE(screen, nullptr);
    // The cast turns the screen into the listener type first, so that both sides are compared as
    // the same kind of pointer.
    EXPECT_EQ(myFacebookListener, static_cast<MyFacebookListener*>(screen));
    EXPECT_EQ(screen->facebookButton->getFileName(),
              signedIn ? "btn_logout_fb.png" : "btn_login_with_facebook.png");
    EXPECT_EQ(screen->nameBox->getText(), "Before");
    EXPECT_TRUE(screen->nameBox->isKeyboardOpen());
    EXPECT_TRUE(logContains("IMEKeyboardNotificationInfo"));
    EXPECT_EQ(screen->chosenAvatar(), 0) << "the stored avatar is not marked";
    EXPECT_TRUE(markedAvatars().empty());
  }
  // Three columns, ten rows, avatar 1 at the bottom left of the inner area.
  const struct {
    int n;
    float x, y;
  } spots[] = {{1, 60, 53}, {3, 270, 53}, {4, 60, 173}, {29, 165, 1133}, {30, 270, 1133}};
  // Columns are 105 apart from 60 and rows 120 apart from 53. Avatar 29 has index 28, which is
  // column 1 and row 9, hence 60 + 105 = 165 and 53 + 1080 = 1133.
  for (const auto& s : spots) {
    engine::Button* b = screen->avatarButtons[s.n - 1];
    EXPECT_EQ(b->getTag(), s.n);
    EXPECT_EQ(b->getPosition(), engine::Vec2(s.x, s.y)) << s.n;
    EXPECT_FLOAT_EQ(b->getScale(), 0.65f);
    EXPECT_NE(findByPicture("avtar_other_" + std::to_string(s.n) + ".png", b), nullptr);
  }
  // Ten rows of 120 make the height of 1200.
  EXPECT_EQ(screen->avatarView->getInnerContainerSize(), engine::Size(333, 1200));
}

TEST_F(ProfileTest, NameRules) {
  const std::string twentyFive(25, 'a');
  const struct {
    const char* what;
    std::string stored, typed;
    std::string shown;  // in the box after typing
    std::string sent;   // "" = nothing goes to the server
  } cases[] = {
      {"appended", "Bob", " Lee", "Bob Lee", "Bob Lee"},
      {"typing stops at 25", twentyFive.substr(0, 24), "xyz", twentyFive.substr(0, 24) + "x",
       twentyFive.substr(0, 24) + "x"},
      {"a character is not a byte", "", "ÄÖÜ€😀", "ÄÖÜ€😀", "ÄÖÜ€😀"},
      {"a long stored name is cut", std::string(40, 'b'), "", std::string(25, 'b'),
       std::string(25, 'b')},
      {"spaces around are dropped", "", "  Ann  ", "  Ann  ", "Ann"},
      {"blank is not saved", "", "   ", "   ", ""},
      {"empty is not saved", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the record so that the single request expected below belongs to this round.
    engine::HttpClient::shared().clearSentRequests();
    store().setStringForKey("userName", c.stored);
    // A refused save leaves the screen up and the stored account alone, so the request can be
    // studied without a change to the menu.
    answerWith({"refused", 500, "{}"});
    show();
    // The text goes in after the stored name: 24 letters and xyz leave room for the x alone.
    screen->nameBox->insertText(c.typed);
    EXPECT_EQ(screen->nameBox->getText(), c.shown);
    tapNode(screen->continueButton);
    settle();
    auto sent = serverRequests();
    if (c.sent.empty()) {
      EXPECT_TRUE(sent.empty());
      // A blank name is turned down silently, with no message box either.
      EXPECT_TRUE(messageBoxes().empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    rapidjson::Document doc;
    doc.Parse(sent[0].body.c_str());
    ASSERT_TRUE(doc.IsObject());
    EXPECT_EQ(std::string(doc["userName"].GetString()), c.sent);
    // Removes the box the refused save has just raised; the blank cases that follow expect none.
    engine::MessageBoxLog::shared().clear();
  }
}

TEST_F(ProfileTest, OnlyTheLastPickedAvatarIsMarkedAndSent) {
  answerWith({"refused", 500, "{}"});
  show();
  pickAvatar(7);
  // The comparison is with the whole list, so the mark on 7 has to go when 12 is picked.
  EXPECT_EQ(markedAvatars(), std::vector<int>{7});
  pickAvatar(12);
  EXPECT_EQ(markedAvatars(), std::vector<int>{12});
  EXPECT_EQ(screen->chosenAvatar(), 12);
  tapNode(screen->continueButton);
  settle();
  ASSERT_EQ(serverRequests().size(), 1u);
  EXPECT_EQ(
      serverRequests()[0].body,
      R"({"flag":"updateInfo","userId":"dev-id","userName":"Before","coin":1000,"image":12})");
}

TEST_F(ProfileTest, WithoutAPickTheStoredAvatarIsSentAndBecomesTheChoice) {
  // An answer that does not accept keeps the screen alive, so chosenAvatar can still be asked
  // afterwards.
  answerWith({"not accepted", 200, R"({"result":false})"});
  show();
  tapNode(screen->continueButton);
  settle();
  ASSERT_EQ(serverRequests().size(), 1u);
  // The closing brace belongs to the pattern: it rules out a longer number such as 30.
  EXPECT_NE(serverRequests()[0].body.find(R"("image":3})"), std::string::npos);
  EXPECT_EQ(screen->chosenAvatar(), 3);
}

TEST_F(ProfileTest, TapsThatAreNoAvatarChoice) {
  show();
  // Avatar 10 lies above the view's window at the start: clipped away, not tappable.
  tapNode(screen->avatarButtons[9]);
  // A drag that starts on avatar 1 scrolls the list and picks nothing.
  const engine::Vec2 at = worldCenter(screen->avatarButtons[0]);
  touchBegan(at);
  for (int i = 1; i <= 10; ++i)
    touchMoved(at - engine::Vec2(0, 10.0f * i));
  touchEnded(at - engine::Vec2(0, 100));
  // Ten steps of 10 downwards move the content from 0 to -100. Avatar 1 at height 53 then lies at
  // -47, outside the window, while avatar 4 at 173 lies at 73, inside it.
  EXPECT_FLOAT_EQ(screen->avatarView->getContentOffset().y, -100);
  EXPECT_TRUE(markedAvatars().empty());
  EXPECT_EQ(screen->chosenAvatar(), 0);
  // Avatar 1 has scrolled out of the window; a plain tap on one inside it still picks.
  tapNode(screen->avatarButtons[0]);
  EXPECT_TRUE(markedAvatars().empty());
  tapNode(screen->avatarButtons[3]);
  EXPECT_EQ(markedAvatars(), std::vector<int>{4});
}

TEST_F(ProfileTest, EachAnswerToTheSave) {
  // The accepted case has to stay last: it leaves for the menu, and the checks after the loop look
  // at the state it left behind.
  const Answer cases[] = {
      {"refused", 0, ""},
      {"500", 500, R"({"result":true,"userId":"srv-2"})"},
      {"not JSON", 200, "<html>"},
      {"result missing", 200, R"({"userId":"srv-2"})"},
      {"result false", 200, R"({"result":false,"userId":"srv-2"})"},
      {"result not the literal true", 200, R"({"result":1,"userId":"srv-2"})"},
      {"accepted without userId", 200, R"({"result":true})"},
      {"accepted", 200, R"({"result":true,"userId":"srv-2"})"},
  };
  for (const Answer& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string what = c.what;
    engine::MessageBoxLog::shared().clear();
    engine::clearRecordedLog();
    answerWith(c);
    show();
    screen->nameBox->insertText("!");
    pickAvatar(5);
    tapNode(screen->continueButton);
    // Were this tap to start a save of its own, the failing cases would show two message boxes
    // instead of one.
    tapNode(screen->continueButton);  // waits for the first answer
    settle();
    // Only a failed transfer is reported to the player. The 500 reply carries a body that would be
    // accepted with status 200, so the status decides before the body is read.
    const bool failed = what == "refused" || what == "500";
    ASSERT_EQ(messageBoxes().size(), failed ? 1u : 0u);
    if (failed) {
      EXPECT_EQ(messageBoxes()[0].text, "Connection failed");
      EXPECT_EQ(messageBoxes()[0].title, "Error");
    }
    if (what != "accepted") {
      // The typed name and picked avatar reach the store only with an accepted answer, so a failed
      // save leaves no half-changed account.
      expectAccount("dev-id", "Before", 3);
      EXPECT_EQ(director()->getRunningScene()->getChildren().front().get(), screen)
          << "the screen stays for another try";
      EXPECT_TRUE(screen->nameBox->isVisible());
    }
    // The user id goes to the server but must not turn up in any log line.
    for (const std::string& line : logLines())
      EXPECT_EQ(line.find("dev-id"), std::string::npos) << line;
    engine::HttpClient::shared().clearSentRequests();
  }
  expectAccount("srv-2", "Before!", 5);
  // Checked before the fade is run out, while the screen belongs to the outgoing scene: the name
  // box must already be hidden.
  EXPECT_FALSE(screen->nameBox->isVisible());
  expectMenuWithFade();
  EXPECT_EQ(menu()->nameLabel->getString(), "Before!");
}

TEST_F(ProfileTest, WhatTheAnswerStoresIsWhatWasSent) {
  answerWith({"accepted", 200, R"({"result":true,"userId":"srv-2"})"});
  show();
  pickAvatar(8);
  tapNode(screen->continueButton);
  // Only the connectivity check's answer: the save is then on its way.
  for (int i = 0; i < 5000 && serverRequests().empty(); ++i) {
    // Delivers the check's answer on this thread, and the loop ends as soon as the save is
    // recorded, before its own answer is handled. At 2 milliseconds a turn the wait is limited to
    // roughly 10 seconds.
    engine::TaskQueue::shared().runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(serverRequests().size(), 1u);
  // Changes while the save is on its way do not slip into the stored account.
  screen->nameBox->insertText("zzz");
  // Calls the handler directly, so avatar 21 is chosen without scrolling to it and without
  // depending on touch input during the save.
  screen->onOptionButtonCallback(screen->avatarButtons[20]);
  settle();
  expectAccount("srv-2", "Before", 8);
}

TEST_F(ProfileTest, OfflineNothingIsSentOrChanged) {
  // Signed in, the Facebook button means sign-out, so the zero logout calls below show that even
  // leaving the account waits for a connection.
  host.answer("IsFacebookLoggedIn", true);
  offline();
  show();
  for (engine::Sprite* button : {screen->continueButton, screen->facebookButton}) {
    engine::MessageBoxLog::shared().clear();
    tapNode(button);
    settle();
    ASSERT_EQ(messageBoxes().size(), 1u);
    EXPECT_EQ(messageBoxes()[0].text, "Please check your Internet connection");
    EXPECT_EQ(messageBoxes()[0].title, "No Internet Connection");
  }
  EXPECT_TRUE(serverRequests().empty());
  EXPECT_EQ(hostCallCount("LogoutToFacebook"), 0);
  EXPECT_EQ(hostCallCount("LoginToFacebook"), 0);
  expectAccount("dev-id", "Before", 3);
  // One sound for each tap: the button answers at once, before the connectivity check has failed.
  EXPECT_EQ(playedEffects(), (std::vector<std::string>{"btn.mp3", "btn.mp3"}));
}

TEST_F(ProfileTest, CloseLeavesTheStoredNameAndGoesBackWithAFade) {
  show();
  screen->nameBox->insertText(" changed");
  pickAvatar(9);
  tapNode(screen->closeButton);
  // One frame is enough, since closing does not wait for a server.
  advanceFrames(1);
  expectAccount("dev-id", "Before", 3);
  EXPECT_TRUE(serverRequests().empty());
  EXPECT_EQ(playedEffects(), std::vector<std::string>{"btn.mp3"});
  expectMenuWithFade();
}

TEST_F(ProfileTest, FacebookSignInAndEachServerAnswer) {
  const Answer cases[] = {
      {"good", 200,
       R"({"showoption":false,"fbId":"fb-4711","userId":"srv-1","userName":"Mira","image":0,"coin":2400})"},
      {"500", 500, "{}"},
      {"refused", 0, ""},
      {"not JSON", 200, "]["},
      {"lacks userName", 200, R"({"fbId":"fb-4711","userId":"srv-1","image":0,"coin":1})"},
  };
  for (const Answer& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string what = c.what;
    engine::HttpClient::shared().clearSentRequests();
    engine::MessageBoxLog::shared().clear();
    host.clearCalls();
    resetAccount();
    // Chosen anew each round along with the reset account and cleared records, so the counts below
    // belong to this answer alone.
    answerWith(c);
    hostSignsIn();
    show();
    screen->nameBox->insertText(" typed");
    tapNode(screen->facebookButton);
    settle();

    auto sent = serverRequests();
    ASSERT_EQ(sent.size(), 1u);
    // Name and fbId come from the host's profile, not from the text in the box. Image 0 and 500
    // coins are sent although the device holds avatar 3 and 1000 coins.
    EXPECT_EQ(sent[0].body, R"({"flag":"facebookJoin","userName":"Mira Jones","userId":"dev-id",)"
                            R"("fbId":"fb-4711","image":0,"coin":500})");
    const bool failed = what == "500" || what == "refused";
    // A failed transfer also ends the Facebook session, so the host is not left signed in while
    // the game is not. Answers that arrive but do not read cause neither a logout nor a message.
    EXPECT_EQ(hostCallCount("LogoutToFacebook"), failed ? 1 : 0);
    EXPECT_EQ(messageBoxes().size(), failed ? 1u : 0u);
    EXPECT_EQ(director()->getRunningScene()->getChildren().front().get(), screen);
    EXPECT_EQ(myFacebookListener, static_cast<MyFacebookListener*>(screen));
    if (what == "good") {
      expectAccount("srv-1", "Mira", 0);
      EXPECT_EQ(store().getStringForKey("FacebookId"), "fb-4711");
      EXPECT_EQ(NI::GetCoins(), 2400);
      // The server's name replaces what the player typed; the unsuccessful cases leave the typed
      // text in the box.
      EXPECT_EQ(screen->nameBox->getText(), "Mira");
      EXPECT_EQ(screen->facebookButton->getFileName(), "btn_logout_fb.png");
    } else {
      expectAccount("dev-id", "Before", 3);
      EXPECT_EQ(NI::GetCoins(), 1000);
      EXPECT_EQ(screen->nameBox->getText(), "Before typed");
      EXPECT_EQ(screen->facebookButton->getFileName(), "btn_login_with_facebook.png");
    }
  }
}

TEST_F(ProfileTest, FacebookSignOutFallsBackToTheFirstAvatarInTheMenu) {
  host.answer("IsFacebookLoggedIn", true);
  store().setStringForKey("FacebookId", "fb-4711");
  // Avatar 0 with a Facebook id stands for the Facebook picture. Once the id is gone there is
  // nothing to show for it, so signing out has to store avatar 1.
  store().setIntegerForKey("avatarImage", 0);
  store().flush();
  show();
  tapNode(screen->facebookButton);
  settle();
  EXPECT_EQ(hostCallCount("LogoutToFacebook"), 1);
  EXPECT_EQ(hostCallCount("LoginToFacebook"), 0);
  EXPECT_EQ(store().getStringForKey("FacebookId"), "");
  EXPECT_EQ(store().getIntegerForKey("avatarImage"), 1);
  EXPECT_EQ(screen->facebookButton->getFileName(), "btn_login_with_facebook.png");
  // Signing out is settled between the device and the host, without a word to the game server.
  EXPECT_TRUE(serverRequests().empty());
  advanceSeconds(0.5);
  tapNode(screen->closeButton);
  advanceFrames(1);
  ASSERT_NE(menu(), nullptr);
  EXPECT_EQ(menu()->picture->getFileName(), "avtar_dp_1.png");
}

TEST_F(ProfileTest, AnotherAccountForTheIdentityOpensTheChoice) {
  answerWith({"choice", 200,
              R"({"showoption":true,"fbId":"fb-4711","userId":"srv-1","userName":"Server Sam",)"
              R"("image":6,"coin":2500})"});
  hostSignsIn();
  // Differs from both the usual 1000 and the server's 2500, so each coin label can be traced to
  // its source.
  NI::SetCoins(300);
  show();
  tapNode(screen->facebookButton);
  settle();
  auto* choice = dynamic_cast<AccountSelection*>(screen->getChildByTag(kPopupTag));
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->getLocalZOrder(), 1000);
  EXPECT_EQ(choice->facebookId(), "fb-4711");
  // The left side shows the account the server knows, the right side the one on this device.
  EXPECT_EQ(choice->leftName->getString(), "Server Sam");
  EXPECT_EQ(choice->rightName->getString(), "Before");
  EXPECT_EQ(choice->leftCoins->getString(), "2500");
  EXPECT_EQ(choice->rightCoins->getString(), "300");
  expectAccount("dev-id", "Before", 3);  // nothing stored yet

  // The screen below takes no touch while the choice is open.
  advanceSeconds(0.5);
  tapNode(screen->closeButton);
  advanceFrames(1);
  EXPECT_EQ(director()->getRunningScene()->getChildren().front().get(), screen);

  // The name is now Sam instead of Server Sam, so the stored name tells that the second answer was
  // used and not the one that opened the choice.
  answerWith({"replace", 200,
              R"({"fbId":"fb-4711","userId":"srv-1","userName":"Sam","image":6,"coin":2500})"});
  tapNode(choice->continueButton);
  settle();
  EXPECT_EQ(serverRequests().back().tag, "replace");
  expectAccount("srv-1", "Sam", 6);
  EXPECT_EQ(screen->nameBox->getText(), "Sam");
  // The choice closes itself once the account is replaced, which frees the profile screen below.
  EXPECT_EQ(screen->getChildByTag(kPopupTag), nullptr);
  EXPECT_EQ(screen->facebookButton->getFileName(), "btn_logout_fb.png");
}

TEST_F(ProfileTest, CloseWaitsForTheSaveAndLateHostAnswersAreDropped) {
  answerWith({"accepted", 200, R"({"result":true,"userId":"srv-2"})"});
  hostSignsIn();
  show();
  tapNode(screen->continueButton);
  tapNode(screen->closeButton);  // ignored: the save is under way
  settle();
  // The close tap did nothing by itself; it is the accepted save that leads back to the menu.
  ASSERT_NE(menu(), nullptr);
  // The host answers a sign-in late: the profile is gone, nothing reaches it.
  host.callNativeFromThread("OnFBLogin", kLoginSig, {true, std::string("token")});
  settle();
  // A listening screen would follow a successful login with CallFBAPI. The handler for it is in
  // place, so a count of 0 means the late answer was dropped.
  EXPECT_EQ(hostCallCount("CallFBAPI"), 0);
  EXPECT_EQ(serverRequests().size(), 1u);
}

}  // namespace
}  // namespace menus_test
