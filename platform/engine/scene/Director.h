// Runs the scene graph: the running scene, scene replacement, the design resolution, the frame
// loop with game time, the task queue and the touch dispatcher.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/base/Geometry.h"
#include "platform/engine/base/Ref.h"
#include "platform/engine/scene/Layer.h"
#include "platform/engine/scene/Scheduler.h"
#include "platform/engine/scene/Touch.h"

namespace engine {

class ActionManager;

enum class ResolutionPolicy {
  EXACT_FIT,    // the design size fills the frame, stretched
  FIXED_WIDTH,  // the design width fills the frame width; the visible height follows the aspect
};

class Director {
 public:
  static Director* getInstance();

  // Frame (the window or screen, in pixels) and design resolution.
  void setFrameSize(float width, float height);
  Size getFrameSize() const { return frameSize_; }
  void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
  Size getDesignResolutionSize() const { return designSize_; }
  ResolutionPolicy getResolutionPolicy() const { return policy_; }
  // What screens call the window size: the design area actually visible.
  Size getWinSize() const { return visibleSize_; }
  Size getVisibleSize() const { return visibleSize_; }
  Vec2 getVisibleOrigin() const { return Vec2(); }
  // View (frame pixels, y down) to drawing coordinates (design points, y up) and back.
  Vec2 convertToGL(Vec2 viewPoint) const;
  Vec2 convertToUI(Vec2 glPoint) const;
  float getScaleX() const { return scaleX_; }  // frame pixels per design point
  float getScaleY() const { return scaleY_; }

  // Scenes.
  void runWithScene(Scene* scene);
  // Replaces the running scene at the next frame. With a fade, the old scene fades out and the
  // new one in over `fadeSeconds` during which input dispatch is off.
  // Called from inside a tick (a timer or an action call-back), the swap happens once the work
  // due at that same moment has run, at that moment's game time, so the old scene runs nothing
  // later whatever the frame length; called between ticks, it happens at the start of the next.
  void replaceScene(Scene* scene, float fadeSeconds = 0);
  Scene* getRunningScene() const { return runningScene_.get(); }
  // The scene being faded out while a fade runs (already stopped; for renderers), else null.
  Scene* getOutgoingScene() const { return outgoingScene_.get(); }
  bool isInTransition() const { return now_ < transitionEnd_; }
  // Opacity of the fade's black cover, 0..1 (for renderers): rises to 1 at half time (old scene
  // shown), then falls to 0 (new scene shown).
  float getTransitionCover() const;

  // Frame loop. tick() runs one frame of `dt` seconds of game time; while the loop is stopped
  // ticks do nothing.
  void setAnimationInterval(double seconds) { animationInterval_ = seconds; }
  double getAnimationInterval() const { return animationInterval_; }
  void stopAnimation() { animating_ = false; }
  void startAnimation() { animating_ = true; }
  bool isAnimating() const { return animating_; }
  void tick(float dt);
  double getTime() const { return now_; }  // game time, seconds since the director started
  unsigned long long getFrameCount() const { return frames_; }

  Scheduler* getScheduler() { return &scheduler_; }
  ActionManager* getActionManager() { return actionManager_.get(); }
  EventDispatcher* getEventDispatcher() { return &dispatcher_; }

  // Drops the running scene and every timer, action, task and touch: a fresh director for tests
  // and tools. Keeps frame size and design resolution.
  void reset();

 private:
  Director();
  ~Director() = delete;
  void applyPendingScene();
  void updateResolution();

  Size frameSize_{768, 1024};
  Size designSize_{768, 1024};
  Size visibleSize_{768, 1024};
  ResolutionPolicy policy_ = ResolutionPolicy::FIXED_WIDTH;
  float scaleX_ = 1, scaleY_ = 1;
  RefPtr<Scene> runningScene_;
  RefPtr<Scene> nextScene_;
  RefPtr<Scene> outgoingScene_;
  float pendingFade_ = 0;
  bool scenePending_ = false;
  double transitionStart_ = 0;
  double transitionEnd_ = 0;
  double now_ = 0;
  double animationInterval_ = 1.0 / 60;
  bool animating_ = true;
  unsigned long long frames_ = 0;
  Scheduler scheduler_;
  std::unique_ptr<ActionManager> actionManager_;
  EventDispatcher dispatcher_;
};

}  // namespace engine
