/*
 * Takes a launch from no drawing surface to a running splash scene, then stops and restarts the
 * frame loop as the application leaves and regains the foreground. The order in
 * didFinishLaunching() matters: making the view sets the director's frame size, and the design
 * resolution is chosen from that size. The search paths are set before the splash scene is built,
 * so that its picture is looked up in them.
 */
#include "game/shell/AppDelegate.h"

#include <utility>
#include <vector>

#include "game/app/GameGlobals.h"
#include "game/bridges/NativeInterface.h"
#include "game/menus/MainScreen.h"
#include "game/shell/testSplash.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/FileUtils.h"

AppDelegate::AppDelegate(AppPlatform platform) : platform_(std::move(platform)) {}

SurfaceAttributes AppDelegate::surfaceAttributes() {
  return SurfaceAttributes{};
}

bool AppDelegate::didFinishLaunching() {
  if (!ensureView())
    return false;
  engine::Director* director = engine::Director::getInstance();
  engine::Size frame = director->getFrameSize();
  engine::log("winSize =%f,%f", frame.width, frame.height);
  chooseDesignResolution();
  chooseSearchPaths();
  MainScreen::restoreSoundSwitch();
  // The engine draws no frame-rate statistics, so there is nothing to switch off.
  director->setAnimationInterval(1.0 / 60);
  engine::RefPtr<engine::Scene> splash = testSplash::createScene();
  if (splash)
    director->runWithScene(splash.get());
  return true;
}

void AppDelegate::didEnterBackground() {
  engine::Director::getInstance()->stopAnimation();
}

void AppDelegate::willEnterForeground() {
  engine::Director::getInstance()->startAnimation();
}

// An empty hasView counts as a view already there. If hasView says no, an empty createView makes
// the launch fail.
bool AppDelegate::ensureView() {
  if (!platform_.hasView || platform_.hasView())
    return true;
  return platform_.createView && platform_.createView(kWindowName, surfaceAttributes());
}

void AppDelegate::chooseDesignResolution() {
  engine::Director* director = engine::Director::getInstance();
  engine::Size frame = director->getFrameSize();
  // A square frame takes this branch too. On a 1080 x 1920 screen the scale is 1080 / 768 =
  // 1.40625, which leaves 1920 / 1.40625 = 1365 points of visible height.
  if (frame.width <= frame.height) {
    // The 768 points fill the width; the visible height follows the screen's shape.
    director->setDesignResolutionSize(768, 1024, engine::ResolutionPolicy::FIXED_WIDTH);
    return;
  }
  director->setDesignResolutionSize(1024, 768, engine::ResolutionPolicy::EXACT_FIT);
  isIphone = true;
  I5Width = 88.0f;
}

void AppDelegate::chooseSearchPaths() {
  engine::FileUtils& files = engine::FileUtils::shared();
  const std::string cache = NativeInterface::GetCachePath();
  // Files unpacked into the cache folder win over everything else.
  std::vector<std::string> paths{cache, cache + "/Resources/",
                                 files.getWritablePath() + "Resources/"};
  if (!platform_.bundledResources.empty())
    paths.push_back(platform_.bundledResources);
  files.setSearchPaths(paths);
}
