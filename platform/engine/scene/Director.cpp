#include "platform/engine/scene/Director.h"

#include <algorithm>

#include "platform/engine/base/Log.h"
#include "platform/engine/scene/ActionManager.h"
#include "platform/engine/services/TaskQueue.h"

namespace engine {
namespace {

// Call-backs that keep scheduling work for the very same instant would never let time move on;
// past this many passes at one time the rest waits for the next frame.
constexpr unsigned kMaxPassesAtOneTime = 100000;

}  // namespace

Director* Director::getInstance() {
  // Never destroyed: nodes released during process exit may still ask for it.
  static Director* instance = new Director();
  return instance;
}

Director::Director() : actionManager_(std::make_unique<ActionManager>()) {
  updateResolution();
}

// ---- resolution ----

void Director::setFrameSize(float width, float height) {
  frameSize_ = Size(width, height);
  updateResolution();
}

void Director::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
  designSize_ = Size(width, height);
  policy_ = policy;
  updateResolution();
}

void Director::updateResolution() {
  float fw = frameSize_.width, fh = frameSize_.height;
  float dw = designSize_.width, dh = designSize_.height;
  if (fw <= 0 || fh <= 0 || dw <= 0 || dh <= 0) {
    scaleX_ = scaleY_ = 1;
    visibleSize_ = designSize_;
    return;
  }
  switch (policy_) {
    case ResolutionPolicy::FIXED_WIDTH:
      scaleX_ = scaleY_ = fw / dw;
      visibleSize_ = Size(dw, fh / scaleY_);
      break;
    case ResolutionPolicy::EXACT_FIT:
      scaleX_ = fw / dw;
      scaleY_ = fh / dh;
      visibleSize_ = designSize_;
      break;
  }
}

Vec2 Director::convertToGL(Vec2 viewPoint) const {
  return {viewPoint.x / scaleX_, visibleSize_.height - viewPoint.y / scaleY_};
}

Vec2 Director::convertToUI(Vec2 glPoint) const {
  return {glPoint.x * scaleX_, (visibleSize_.height - glPoint.y) * scaleY_};
}

// ---- scenes ----

void Director::runWithScene(Scene* scene) {
  if (!scene)
    return;
  if (runningScene_ || scenePending_) {
    replaceScene(scene);
    return;
  }
  runningScene_ = scene;
  scene->onEnter();
}

void Director::replaceScene(Scene* scene, float fadeSeconds) {
  if (!scene) {
    log("Director: replaceScene without a scene ignored");
    return;
  }
  nextScene_ = scene;
  pendingFade_ = std::max(0.0f, fadeSeconds);
  scenePending_ = true;
}

void Director::applyPendingScene() {
  if (!scenePending_)
    return;
  scenePending_ = false;
  RefPtr<Scene> incoming = std::move(nextScene_);
  float fade = pendingFade_;
  if (!incoming || incoming == runningScene_)
    return;
  RefPtr<Scene> old = std::move(runningScene_);
  runningScene_ = incoming;
  dispatcher_.reset();
  if (old) {
    old->onExit();
    old->cleanup();
  }
  if (fade > 0) {
    outgoingScene_ = old;
    transitionStart_ = now_;
    transitionEnd_ = now_ + fade;
  } else {
    outgoingScene_ = nullptr;
    transitionStart_ = transitionEnd_ = now_;
  }
  incoming->onEnter();
}

float Director::getTransitionCover() const {
  if (!isInTransition())
    return 0;
  double p = (now_ - transitionStart_) / (transitionEnd_ - transitionStart_);
  return static_cast<float>(p < 0.5 ? 2 * p : 2 * (1 - p));
}

// ---- frame loop ----

void Director::tick(float dt) {
  if (!animating_)
    return;
  ++frames_;
  double target = now_ + std::max(0.0f, dt);
  TaskQueue& tasks = TaskQueue::shared();
  if (tasks.pendingCount() > 0)
    tasks.runPending();
  applyPendingScene();

  // Split the frame at every due time inside it, so each timer and action step sees the world
  // as it is at its own moment; motion in between is interpolated on demand.
  unsigned passesAtThisTime = 0;
  for (;;) {
    double next = std::min(scheduler_.nextDueTime(), actionManager_->nextBoundary(now_));
    if (next > target)
      break;
    if (next <= now_) {
      next = now_;
      if (++passesAtThisTime > kMaxPassesAtOneTime) {
        log("Director: work keeps being scheduled for %.6f s; the rest waits for the next frame",
            now_);
        break;
      }
    } else {
      passesAtThisTime = 0;
    }
    now_ = next;
    scheduler_.setNow(now_);
    scheduler_.fireDue(now_);
    actionManager_->advanceTo(now_);
    applyPendingScene();
  }

  // Motion is not brought forward here: whoever looks at a node (a renderer, a touch, a test)
  // gets it computed for this moment, and nodes nobody looks at cost nothing.
  now_ = target;
  scheduler_.setNow(now_);
  scheduler_.runUpdates(dt);
  applyPendingScene();
  if (outgoingScene_ && !isInTransition())
    outgoingScene_ = nullptr;
}

void Director::reset() {
  nextScene_ = nullptr;
  scenePending_ = false;
  RefPtr<Scene> old = std::move(runningScene_);
  outgoingScene_ = nullptr;
  if (old) {
    old->onExit();
    old->cleanup();
  }
  old = nullptr;
  scheduler_.unscheduleAll();
  actionManager_->removeAll();
  dispatcher_.reset();
  dispatcher_.setEnabled(true);
  TaskQueue::shared().clear();
  now_ = 0;
  scheduler_.setNow(0);
  frames_ = 0;
  animating_ = true;
  animationInterval_ = 1.0 / 60;
  pendingFade_ = 0;
  transitionStart_ = transitionEnd_ = 0;
}

}  // namespace engine
