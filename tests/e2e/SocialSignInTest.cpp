// Social sign-in through the desktop host on the real sign-in screen: refused at once, with the
// reason shown, when no provider is set up or the provider refuses the token; with a provider
// that knows the token, the identity and the token go on to the game server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/SocialSignIn.h"
#include "game/bridges/GameServerApi.h"
#include "game/bridges/HttpRequests.h"
#include "game/bridges/NativeInterface.h"
#include "game/menus/StartScreen.h"
#include "game/shell/HostCallbacks.h"
#include "platform/engine/services/HttpClient.h"
#include "platform/engine/services/SettingsStore.h"
#include "platform/host/HostClass.h"
#include "platform/host/HostRegistry.h"
#include "platform/host/NativeMethods.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LoopbackHttpServer.h"

namespace {

using desktop_app::SocialProvider;
using desktop_app::SocialSignIn;
using testing_support::LoopbackHttpServer;

// The space, slash and plus all need escaping in a query string, so a token passed on unescaped
// would not match what the provider stub expects. The same text is written out in the stub's query
// and in the expected server body, so change all three together.
constexpr const char* kToken = "tok en/+secret";

class SocialSignInTest : public testing_support::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    registerHostCallbacks();
    setProbeUrl(probe.url("/"));
    GameServer::setUrl(gameServer.url("/"));
    // This stored id must come back as "userId" in the body that the game server receives.
    engine::SettingsStore::shared().setStringForKey("userId", "dev-id");
    engine::SettingsStore::shared().flush();
  }
  void TearDown() override {
    // Answers still on their way are delivered first, while the listener, the host and the
    // loopback servers that they may reach still exist.
    testing_support::drainHttpAnswers();
    NativeInterface::RemoveMyFacebookListener();
    // The host pointer refers to this fixture's registry, so it is cleared before the fixture is
    // destroyed.
    host::setHost(nullptr);
    signIn.reset();
    host::unregisterAllNativeMethods();
    setProbeUrl("");
    GameServer::setUrl("");
    EngineFixture::TearDown();
  }

  void tapSignIn(const SocialProvider& provider) {
    // A repeated call in the same test drops the previous sign-in and registers the new one in the
    // same registry, so each tap is meant to meet the provider of its own case.
    signIn = std::make_unique<SocialSignIn>(provider);
    signIn->registerInto(registry);
    host::setHost(&registry);
    runScene(StartScreen::createScene().get());
    auto* screen =
        dynamic_cast<StartScreen*>(director()->getRunningScene()->getChildren().front().get());
    ASSERT_NE(screen, nullptr);
    tapNode(screen->facebookButton);
    // The check, the provider (asked on a host thread), the profile and the server's answer.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The first message box or the first request to the game server ends the wait. Running out of
    // time is not reported here: the callers notice it because they then find neither.
    while (messageBoxes().empty() && gameServer.requestCount() == 0 &&
           std::chrono::steady_clock::now() < limit) {
      ASSERT_TRUE(testing_support::drainHttpAnswers());
      advanceFrames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The wait can end as soon as the request is counted, before its answer has been handled.
    // These extra rounds let the answer arrive, and give an unwanted second box or request time to
    // show.
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(testing_support::drainHttpAnswers());
      advanceFrames(1);
    }
  }

  LoopbackHttpServer probe;
  // Only the exact path and the escaped token are accepted. The successful test gives a base
  // address ending in a slash, so joining it as "/auth//me" would earn a 401.
  LoopbackHttpServer provider{[](const LoopbackHttpServer::Request& r) {
    if (r.path == "/auth/me" && r.query == "access_token=tok%20en%2F%2Bsecret")
      return LoopbackHttpServer::Reply(200, R"({"id":"p-77","name":"Mira Jones"})");
    return LoopbackHttpServer::Reply(401, R"({"error":"bad token"})");
  }};
  LoopbackHttpServer gameServer{[](const LoopbackHttpServer::Request&) {
    return LoopbackHttpServer::Reply(200, R"({"showoption":false,"fbId":"p-77","userId":"srv-1",)"
                                          R"("userName":"Mira","image":0,"coin":2400})");
  }};
  host::HostRegistry registry;
  std::unique_ptr<SocialSignIn> signIn;
};

TEST_F(SocialSignInTest, ARefusedSignInTellsThePlayerWhyAndSendsNothing) {
  struct Case {
    const char* what;
    SocialProvider provider;
    const char* told;
  };
  const std::vector<Case> cases = {
      {"no provider", {"", kToken}, "none is set up on this computer"},
      {"no token", {provider.url("/auth"), ""}, "needs your access token"},
      {"token refused", {provider.url("/auth"), "stolen"}, "did not accept your access token"},
      {"provider down",
       {"http://127.0.0.1:" + std::to_string(testing_support::unusedLoopbackPort()), kToken},
       "could not be reached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is shared between cases. A box left from the previous case would end the wait in
    // tapSignIn at once and spoil the count of one.
    engine::MessageBoxLog::shared().clear();
    tapSignIn(c.provider);
    ASSERT_EQ(messageBoxes().size(), 1u);
    EXPECT_NE(messageBoxes()[0].text.find(c.told), std::string::npos) << messageBoxes()[0].text;
    EXPECT_EQ(messageBoxes()[0].title, "Sign-in");
    EXPECT_FALSE(signIn->loggedIn());
    // The count runs on over the cases, so zero here means that no case so far has reached the
    // game server.
    EXPECT_EQ(gameServer.requestCount(), 0u);
    EXPECT_NE(
        dynamic_cast<StartScreen*>(director()->getRunningScene()->getChildren().front().get()),
        nullptr);
  }
}

TEST_F(SocialSignInTest, AKnownTokenSignsInAndTheServerGetsItToCheck) {
  tapSignIn({provider.url("/auth/"), kToken});
  // The main menu, once entered, may ask the server for more while the test still turns frames:
  // the sign-in itself is the first request, and the only one of its kind.
  const std::vector<LoopbackHttpServer::Request> requests = gameServer.requests();
  ASSERT_GE(requests.size(), 1u);
  // The name and "fbId" come from the provider's reply, "userId" from the settings, and the token
  // is unescaped again. Comparing the whole text also fixes the order of the members.
  EXPECT_EQ(requests[0].body,
            R"({"flag":"facebookJoin","userName":"Mira Jones","userId":"dev-id","fbId":"p-77",)"
            R"("image":0,"coin":500,"accessToken":"tok en/+secret"})");
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const LoopbackHttpServer::Request& r) {
                            return r.body.find("facebookJoin") != std::string::npos;
                          }),
            1);
  EXPECT_TRUE(signIn->loggedIn());
  EXPECT_TRUE(messageBoxes().empty());
  EXPECT_EQ(engine::SettingsStore::shared().getStringForKey("FacebookId"), "p-77");
  // Both the plain and the escaped form of the token end in "secret", so this one search catches
  // either in the log.
  for (const std::string& line : logLines())
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  signIn->logout();
  EXPECT_FALSE(NativeInterface::IsFacebookLoggedIn());
}

}  // namespace
