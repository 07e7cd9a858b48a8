#include "game/app/PopupLayer.h"

#include "game/app/SceneHelpers.h"
#include "platform/engine/actions/Action.h"

bool PopupLayer::init() {
  if (!ScreenLayer::init())
    return false;
  setAnchorPoint(engine::Vec2(0.5f, 0.5f));
  setPosition(winSize.width / 2, winSize.height / 2);
  registerTouchListener();
  return true;
}

bool PopupLayer::onTouchBegan(engine::Touch* touch, engine::Event*) {
  // A popup that is still scaling has no stable box to hit (at scale 0 none at all), and one on
  // its way out must not answer a second time.
  if (getNumberOfRunningActions() > 0)
    return true;
  onTap(touchPoint(touch));
  return true;
}

engine::Vec2 PopupLayer::design(engine::Vec2 designPoint) const {
  return designToWindow(designPoint, winSize.height);
}

bool PopupLayer::hits(const engine::Node* button, engine::Vec2 point) {
  return button && button->getNumberOfRunningActions() == 0 &&
         button->getBoundingBox().containsPoint(point);
}

void PopupLayer::press(engine::Node* button) {
  TapSound();
  ScaleInOutEffectOnce(button);
}

ScreenLayer* PopupLayer::screen() const {
  return dynamic_cast<ScreenLayer*>(getParent());
}

void PopupLayer::close() {
  if (ScreenLayer* below = screen()) {
    below->closePopup(this);
  } else {
    runAction(engine::RemoveSelf::create());
  }
}

void PopupLayer::celebrate() {
  constexpr int kCelebrationZ = 1000;
  AddParticle(this, "winParical.plist", engine::Vec2(winSize.width / 2, winSize.height / 2), false,
              true, kCelebrationZ);
  playEffect("win.mp3");
}
