// Runs the scene graph: the running scene, scene replacement, the design resolution, the frame
// loop with game time, the task queue and the touch dispatcher.
#pragma once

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
  void replaceScene(Scene* scene, float fadeSeconds = 0);
  Scene* getRunningScene() const { return runningScene_.get(); }
  bool isInTransition() const { return transitionRemaining_ > 0; }
  // Opacity of the fade's black cover, 0..1 (for renderers).
  float getTransitionCover() const;

  // Frame loop. tick() runs one frame of `dt` seconds of game time; while the loop is stopped
  // ticks do nothing.
  void setAnimationInterval(double seconds) { animationInterval_ = seconds; }
  double getAnimationInterval() const { return animationInterval_; }
  void stopAnimation() { animating_ = false; }
  void startAnimation() { animating_ = true; }
  bool isAnimating() const { return animating_; }
  void tick(float dt);
  double getTime() const;  // game time, seconds since the director started
  unsigned long long getFrameCount() const { return frames_; }

  Scheduler* getScheduler() { return &scheduler_; }
  ActionManager* getActionManager() { return actionManager_; }
  EventDispatcher* getEventDispatcher() { return &dispatcher_; }

  // Drops the running scene and every timer, action, task and touch: a fresh director for tests
  // and tools. Keeps frame size and design resolution.
  void reset();

 private:
  Director();
  void applyPendingScene();

  Size frameSize_{768, 1024};
  Size designSize_{768, 1024};
  Size visibleSize_{768, 1024};
  ResolutionPolicy policy_ = ResolutionPolicy::FIXED_WIDTH;
  float scaleX_ = 1, scaleY_ = 1;
  RefPtr<Scene> runningScene_;
  RefPtr<Scene> nextScene_;
  RefPtr<Scene> outgoingScene_;
  float transitionDuration_ = 0;
  float transitionRemaining_ = 0;
  bool inputWasEnabled_ = true;
  double animationInterval_ = 1.0 / 60;
  bool animating_ = true;
  unsigned long long frames_ = 0;
  Scheduler scheduler_;
  ActionManager* actionManager_ = nullptr;
  EventDispatcher dispatcher_;
};

}  // namespace engine
