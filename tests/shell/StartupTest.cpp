// Start-up: the launch's resolution and search paths, the splash screen waiting for the host's
// unpack, and where it leads on the first and on later starts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/bridges/NativeInterface.h"
#include "game/shell/AppDelegate.h"
#include "game/shell/HostCallbacks.h"
#include "game/shell/testSplash.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Sprite.h"
#include "platform/engine/services/Audio.h"
#include "platform/engine/services/FileUtils.h"
#include "platform/engine/services/SettingsStore.h"
#include "platform/host/NativeMethods.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestImages.h"

namespace {

using engine::Director;
using engine::ResolutionPolicy;
using testing_support::TestHost;

// Each test gets a host of its own and two empty scenes registered as the sign-in and main-menu
// destinations, so where the splash leads is checked by comparing scene pointers and neither real
// screen is built.
class StartupTest : public testing_support::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // These are globals that outlive a test, so they are put back here and again in TearDown. A
    // landscape launch, for example, leaves isIphone true and I5Width at 88.
    zipFlag = 0;
    isIphone = false;
    I5Width = 0;
    registerHostCallbacks();
    host_ = std::make_unique<TestHost>();
    signIn_ = engine::Scene::create();
    mainMenu_ = engine::Scene::create();
    // The stored functions capture `this`, so TearDown has to clear both before the fixture goes
    // away.
    setDestinationScene(Destination::SignIn, [this] { return signIn_; });
    setDestinationScene(Destination::MainMenu, [this] { return mainMenu_; });
  }
  void TearDown() override {
    setDestinationScene(Destination::SignIn, nullptr);
    setDestinationScene(Destination::MainMenu, nullptr);
    host_.reset();
    host::unregisterAllNativeMethods();
    signIn_ = nullptr;
    mainMenu_ = nullptr;
    zipFlag = 0;
    isIphone = false;
    I5Width = 0;
    EngineFixture::TearDown();
  }

  // The host answers the unpack request from a thread of its own.
  void answerUnpackWith(bool ok) {
    // `ok` is captured by value because the handler runs long after this call returns, when the
    // splash asks for the unpack at 1.5 s. Call this before the clock gets that far.
    host_->onCall("UnzipResources", [this, ok](const TestHost::Call&) {
      host_->callNativeFromThread("nativeUnzipCallBack", "(Z)V", {ok});
    });
  }

  void launch() {
    AppDelegate app;
    // In a helper, a failed ASSERT leaves only launch(); the calling test carries on.
    ASSERT_TRUE(app.didFinishLaunching());
    advanceFrames(1);
  }

  // Not owned: the pointer serves for comparing scenes, and it is null after a launch that failed.
  engine::Scene* running() const { return Director::getInstance()->getRunningScene(); }

  std::unique_ptr<TestHost> host_;
  // Held here so that both scenes stay alive through the Director resets between cases and keep
  // the addresses the tests compare with.
  engine::RefPtr<engine::Scene> signIn_, mainMenu_;
};

// The stored flag decides whether the defaults are written, and the stored name decides the
// destination. The third case separates the two: the flag is set, so the 20 coins stay, yet the
// empty name still leads to sign-in.
TEST_F(StartupTest, FirstStartWritesTheDefaultsAndLaterStartsKeepTheWallet) {
  struct Case {
    const char* what;
    bool installedBefore;
    const char* userName;
    int coinsBefore;
    bool toSignIn;
    int coinsAfter;
    bool defaultsWritten;
  };
  const Case cases[] = {
      {"first start", false, "", 0, true, 1000, true},
      {"second start with 20 coins", true, "Asha", 20, false, 20, false},
      // The first start ended on the sign-in screen: nobody has signed in yet.
      {"second start with no name", true, "", 20, true, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the previous case's scene. The settings store is the same one throughout the loop, so
    // every key a case depends on is written again below.
    Director::getInstance()->reset();
    host_->clearCalls();
    engine::SettingsStore& store = engine::SettingsStore::shared();
    store.setBoolForKey("isGameInstallOnce", c.installedBefore);
    store.setIntegerForKey("TotaleCoins", c.coinsBefore);
    // 7 and 3 are marks: a first start must turn both to 0, and a later start must leave them as
    // they are.
    store.setIntegerForKey("TotaleWinGame", 7);
    store.setIntegerForKey("TotaleLossGame", 3);
    store.setStringForKey("userName", c.userName);
    store.flush();
    answerUnpackWith(true);
    launch();
    engine::Scene* splash = running();

    // The request is due at 1.5 s. This stops at about 1.4 s, and the next 0.15 s carries the
    // clock to about 1.55 s, just past it.
    advanceSeconds(1.4);
    EXPECT_TRUE(host_->callsTo("UnzipResources").empty()) << "the splash waits 1.5 s";
    advanceSeconds(0.15);
    auto unzip = host_->callsTo("UnzipResources");
    ASSERT_EQ(unzip.size(), 1u);
    ASSERT_EQ(unzip[0].args.size(), 1u);
    EXPECT_EQ(std::get<std::string>(unzip[0].args[0]), LUDO_ARCHIVE_PASSWORD);
    // Zero would also hold if no answer had come at all; the change of scene checked below shows
    // that one did.
    EXPECT_EQ(zipFlag.load(), 0) << "the splash took the notice on the next frame";

    // The notice was taken shortly after 1.5 s and the clock now stands near 1.65 s, so the 0.2 s
    // wait is not over yet.
    advanceSeconds(0.1);
    EXPECT_EQ(running(), splash) << "the splash leads on only 0.2 s after the notice";
    advanceSeconds(1.2);
    EXPECT_EQ(running(), c.toSignIn ? signIn_.get() : mainMenu_.get());
    EXPECT_TRUE(store.getBoolForKey("isGameInstallOnce"));
    EXPECT_EQ(NativeInterface::GetCoins(), c.coinsAfter);
    EXPECT_EQ(NativeInterface::GetWinGame(), c.defaultsWritten ? 0 : 7);
    EXPECT_EQ(NativeInterface::GetLoosGame(), c.defaultsWritten ? 0 : 3);
    // Writing the defaults resets the coins and both game counts but leaves the name alone.
    EXPECT_EQ(store.getStringForKey("userName"), c.userName);
    // Flushed values survive a reopen of the store.
    store.close();
    EXPECT_EQ(store.getIntegerForKey("TotaleCoins"), c.coinsAfter);
    // The password goes to the host as an argument and must not show up in the log. The loop never
    // clears the log, so later cases scan the earlier lines as well.
    for (const std::string& line : logLines())
      EXPECT_EQ(line.find(LUDO_ARCHIVE_PASSWORD), std::string::npos) << line;
  }
}

TEST_F(StartupTest, TheLaunchTakesTheStoredSoundSwitch) {
  struct Case {
    const char* what;
    int stored;  // -1: never written
    bool soundOn;
  };
  // The unwritten case has to come first: the store is kept from case to case, and nothing here
  // removes the key once a later case has set it.
  const Case cases[] = {
      {"never switched", -1, true}, {"switched off", 0, false}, {"switched on again", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Director::getInstance()->reset();
    engine::SettingsStore& store = engine::SettingsStore::shared();
    if (c.stored >= 0)
      store.setBoolForKey("isMusic", c.stored == 1);
    store.flush();
    // Switch and volume both start at the opposite of what is expected, so the checks pass only if
    // the launch itself sets them.
    isMusic = !c.soundOn;
    engine::Audio::shared().setEffectsVolume(c.soundOn ? 0.0f : 1.0f);
    launch();
    EXPECT_EQ(isMusic, c.soundOn);
    EXPECT_FLOAT_EQ(engine::Audio::shared().getEffectsVolume(), c.soundOn ? 1.0f : 0.0f);
  }
  // EngineFixture::SetUp resets neither of these, so the test puts the sound back on for those
  // that follow.
  isMusic = true;
  engine::Audio::shared().setEffectsVolume(1);
}

TEST_F(StartupTest, UnpackFailureShowsTheMessageAndTheSplashStays) {
  answerUnpackWith(false);
  launch();
  engine::Scene* splash = running();
  // Long enough for the request at 1.5 s, the answer and any second attempt. Exactly one message
  // box also shows that the failure is reported once and not on every frame.
  advanceSeconds(5);
  ASSERT_EQ(messageBoxes().size(), 1u);
  EXPECT_EQ(messageBoxes()[0].text,
            "There is some problem in downloading the Image. Please restart game");
  EXPECT_EQ(messageBoxes()[0].title, "");
  EXPECT_EQ(running(), splash);
  EXPECT_EQ(zipFlag.load(), 0);
  // With the flag still unwritten, the next launch counts as a first start and writes the defaults
  // then.
  EXPECT_FALSE(engine::SettingsStore::shared().hasKey("isGameInstallOnce"));
  EXPECT_EQ(host_->callsTo("UnzipResources").size(), 1u) << "no retry";
}

// No answer is a different case from a failed one: the splash keeps waiting and shows no message.
TEST_F(StartupTest, AHostWithoutTheUnpackLeavesTheSplashLoading) {
  host_->omit("UnzipResources");
  launch();
  engine::Scene* splash = running();
  advanceSeconds(5);
  EXPECT_EQ(running(), splash);
  EXPECT_TRUE(messageBoxes().empty());
}

TEST_F(StartupTest, TheSplashShowsLoadingAndATapDoesNothing) {
  answerUnpackWith(true);
  launch();
  engine::Scene* splash = running();
  ASSERT_EQ(splash->getChildren().size(), 1u);
  auto* screen = dynamic_cast<testSplash*>(splash->getChildren()[0].get());
  ASSERT_NE(screen, nullptr);
  engine::Label* loading = nullptr;
  for (const auto& child : screen->getChildren()) {
    if (auto* label = dynamic_cast<engine::Label*>(child.get()))
      loading = label;
  }
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(loading->getString(), "Loading...");
  EXPECT_EQ(loading->getFontFile(), "Arial");
  EXPECT_EQ(loading->getFontSize(), 50);
  // 384 is the middle of the 768-wide portrait design.
  EXPECT_EQ(loading->getPosition().x, 384);
  EXPECT_EQ(loading->getPosition().y, 200);

  tap(loading->getPosition());
  tap(engine::Vec2(384, 600));
  // The tolerance allows for rounding, since the point is converted to screen coordinates on its
  // way through the dispatcher.
  EXPECT_NEAR(screen->getTouchPoint().y, 600, 0.5) << "the touch is only recorded";
  // Taps take no game time, so the clock is still short of 1.5 s here. That is why the launch's
  // GetCachePath is the only host call below.
  advanceSeconds(1.0);
  EXPECT_EQ(running(), splash);
  EXPECT_EQ(host_->callNames(), std::vector<std::string>{"GetCachePath"});
  EXPECT_TRUE(playedEffects().empty());
  EXPECT_TRUE(messageBoxes().empty());
}

TEST_F(StartupTest, SearchPathsPutTheCacheFolderFirstEvenForPicturesSeenBeforeTheUnpack) {
  const std::string cache = writableDir + "/cache";
  const std::string bundle = writableDir + "/bundle";
  std::filesystem::create_directories(cache);
  std::filesystem::create_directories(bundle);
  ASSERT_TRUE(testing_support::writePng(bundle + "/dummy.png", 10, 10));
  // Must be set before the launch, which asks for the cache folder while it builds the search
  // paths.
  host_->answer("GetCachePath", cache);
  // The host unpacks a different copy of a picture the splash has already shown.
  host_->onCall("UnzipResources", [&](const TestHost::Call&) {
    ASSERT_TRUE(testing_support::writePng(cache + "/dummy.png", 20, 20));
    host_->callNativeFromThread("nativeUnzipCallBack", "(Z)V", {true});
  });
  // Built by hand because launch() uses a default AppDelegate and this test needs a bundle folder
  // of its own.
  AppDelegate app(AppPlatform{{}, {}, bundle});
  ASSERT_TRUE(app.didFinishLaunching());
  const std::string writable = engine::FileUtils::shared().getWritablePath();
  EXPECT_EQ(engine::FileUtils::shared().getSearchPaths(),
            (std::vector<std::string>{cache + "/", cache + "/Resources/", writable + "Resources/",
                                      bundle + "/"}));

  advanceSeconds(1.6);
  // The bundle's copy is 10 wide and the cache's is 20, so 20 shows both that the cache folder is
  // searched first and that the earlier picture was not reused.
  EXPECT_EQ(engine::Sprite::create("dummy.png")->getContentSize().width, 20);
}

TEST_F(StartupTest, MakesAViewOnlyWhenThereIsNoneAndStopsTheLoopInTheBackground) {
  struct Case {
    bool hasView;
    bool canMake;
    bool launches;
    int made;
  };
  // `made` counts attempts, not successes: in the last case the view is asked for once, the
  // attempt fails, and the launch fails with it.
  const Case cases[] = {{true, true, true, 0}, {false, true, true, 1}, {false, false, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "has view " << c.hasView << ", can make " << c.canMake);
    Director::getInstance()->reset();
    int made = 0;
    std::string name;
    SurfaceAttributes surface{};
    // An impossible depth, so that a value nobody filled in cannot pass for a real one.
    surface.depthBits = -1;
    AppPlatform platform;
    platform.hasView = [&] { return c.hasView; };
    platform.createView = [&](const std::string& windowName, const SurfaceAttributes& s) {
      ++made;
      name = windowName;
      surface = s;
      return c.canMake;
    };
    AppDelegate app(platform);
    EXPECT_EQ(app.didFinishLaunching(), c.launches);
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(Director::getInstance()->getRunningScene() != nullptr, c.launches);
    if (c.made) {
      EXPECT_EQ(name, "Pavolin");
      // Only the sum of the four channels is checked, not how the 32 bits are divided among them.
      EXPECT_EQ(surface.redBits + surface.greenBits + surface.blueBits + surface.alphaBits, 32);
      EXPECT_EQ(surface.depthBits, 24);
      EXPECT_EQ(surface.stencilBits, 8);
      EXPECT_EQ(surface.multisamplingCount, 0);
    }
  }

  AppDelegate app;
  ASSERT_TRUE(app.didFinishLaunching());
  app.didEnterBackground();
  EXPECT_FALSE(Director::getInstance()->isAnimating());
  // At 60 frames a second this would be 3.3 s, well past the 1.5 s at which the splash asks for
  // the unpack.
  advanceFrames(200);
  EXPECT_TRUE(host_->callsTo("UnzipResources").empty()) << "no time passes in the background";
  app.willEnterForeground();
  EXPECT_TRUE(Director::getInstance()->isAnimating());
}

TEST_F(StartupTest, DesignResolutionFollowsTheFrameShape) {
  struct Case {
    float frameW, frameH;
    float designW, designH;
    ResolutionPolicy policy;
    float visibleW, visibleH;
    bool landscape;
  };
  // With FIXED_WIDTH the scale comes from the width alone: 1080 / 768 = 1.40625, so a 2340-high
  // frame shows 2340 / 1.40625 = 1664 units. The square frame has scale 1 and shows 768 units,
  // fewer than the design's 1024. EXACT_FIT stretches both axes, so the visible size equals the
  // design size.
  const Case cases[] = {
      {1080, 2340, 768, 1024, ResolutionPolicy::FIXED_WIDTH, 768, 1664, false},
      {768, 768, 768, 1024, ResolutionPolicy::FIXED_WIDTH, 768, 768, false},  // square: portrait
      {2340, 1080, 1024, 768, ResolutionPolicy::EXACT_FIT, 1024, 768, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frameW << " x " << c.frameH);
    Director::getInstance()->reset();
    isIphone = false;
    I5Width = 0;
    // Has to come between the reset and the launch, because the launch picks the design from the
    // frame size it finds.
    bootDirector(c.frameW, c.frameH);
    // Ensures that the line looked for below was logged by this case's launch.
    engine::clearRecordedLog();
    launch();
    Director* d = Director::getInstance();
    EXPECT_EQ(d->getDesignResolutionSize().width, c.designW);
    EXPECT_EQ(d->getDesignResolutionSize().height, c.designH);
    EXPECT_EQ(d->getResolutionPolicy(), c.policy);
    EXPECT_NEAR(d->getWinSize().width, c.visibleW, 0.5);
    EXPECT_NEAR(d->getWinSize().height, c.visibleH, 0.5);
    EXPECT_EQ(isIphone, c.landscape);
    EXPECT_EQ(I5Width, c.landscape ? 88.0f : 0.0f);
    EXPECT_DOUBLE_EQ(d->getAnimationInterval(), 1.0 / 60);
    char line[64];
    // The logged size is the frame's, not the visible size, and %f prints six decimals: "winSize
    // =1080.000000,2340.000000".
    std::snprintf(line, sizeof line, "winSize =%f,%f", c.frameW, c.frameH);
    EXPECT_TRUE(logContains(line)) << line;
  }
}

}  // namespace
