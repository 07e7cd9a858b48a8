#include "game/shell/testSplash.h"

#include "game/app/GameConfig.h"
#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/SceneHelpers.h"
#include "game/bridges/GameServerApi.h"
#include "game/bridges/NativeInterface.h"
#include "platform/engine/base/Color.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/services/FileUtils.h"
#include "platform/engine/services/SettingsStore.h"

namespace {

constexpr const char* kInstalledKey = "isGameInstallOnce";
constexpr float kUnpackDelay = 1.5f;
constexpr float kRedirectDelay = 0.2f;
constexpr float kFadeSeconds = 1.0f;

}  // namespace

engine::RefPtr<engine::Scene> testSplash::createScene() {
  return createSceneWith<testSplash>();
}

engine::RefPtr<testSplash> testSplash::create() {
  return engine::createNode<testSplash>();
}

bool testSplash::init() {
  if (!ScreenLayer::init())
    return false;
  createSprite(this, "splash_screen_android.png",
               engine::Vec2(winSize.width / 2, winSize.height / 2), 0, 0);
  auto loading = engine::Label::createWithSystemFont("Loading...", "Arial", 50);
  loading->setColor(engine::Color3B::BLACK);
  loading->setPosition(engine::Vec2(winSize.width / 2, 200));
  addChild(loading.get(), 1);
  registerTouchListener();
  scheduleOnce([this](float) { unzipFile(); }, kUnpackDelay, "unzipFile");
  scheduleUpdate();
  return true;
}

bool testSplash::onTouchBegan(engine::Touch* touch, engine::Event*) {
  touchPoint_ = touchPoint(touch);
  return true;
}

void testSplash::onTouchMoved(engine::Touch* touch, engine::Event*) {
  touchPoint_ = touchPoint(touch);
}

void testSplash::onTouchEnded(engine::Touch* touch, engine::Event*) {
  touchPoint_ = touchPoint(touch);
}

void testSplash::update(float) {
  // The host thread only ever raises the flag; taking it down happens here, once per notice.
  int expected = 1;
  if (!zipFlag.compare_exchange_strong(expected, 0))
    return;
  // New files sit in the first search folders now: lookups remembered before must not hide them.
  engine::FileUtils::shared().purgeCachedEntries();
  scheduleOnce([this](float) { RedirectLevel(); }, kRedirectDelay, "RedirectLevel");
}

void testSplash::unzipFile() {
  NativeInterface::UnzipResources(GameConfig::archivePassword());
}

void testSplash::RedirectLevel() {
  engine::SettingsStore& store = engine::SettingsStore::shared();
  if (store.getBoolForKey(kInstalledKey, false)) {
    // A first start may have ended on the sign-in screen: until a name is stored, every start
    // asks again.
    const bool signedIn = !store.getStringForKey(GameServer::kUserNameKey).empty();
    goTo(signedIn ? Destination::MainMenu : Destination::SignIn, kFadeSeconds);
    return;
  }
  store.setBoolForKey(kInstalledKey, true);
  store.flush();
  NativeInterface::SetCoins(1000);
  NativeInterface::SetWinGame(0);
  NativeInterface::SetLoosGame(0);
  goTo(Destination::SignIn, kFadeSeconds);
}
