#include "game/app/ScreenLayer.h"

#include "game/app/SceneHelpers.h"
#include "platform/engine/actions/Action.h"
#include "platform/engine/scene/Director.h"

bool ScreenLayer::init() {
  if (!engine::Layer::init())
    return false;
  winSize = engine::Director::getInstance()->getWinSize();
  referenceNode = createSprite(this, "dummy.png", engine::Vec2(384, winSize.height / 2),
                               kReferenceTag, kReferenceZOrder);
  return true;
}

void ScreenLayer::registerTouchListener() {
  if (touchListener_)
    return;
  auto listener = engine::EventListenerTouchOneByOne::create();
  // The popup check sits here rather than in the virtual handlers, so that no screen can forget
  // it: while a popup is open the screen below takes no touch, and a touch it had already taken
  // does not finish on a button under the popup either.
  listener->onTouchBegan = [this](engine::Touch* touch, engine::Event* event) {
    if (hasPopup())
      return false;
    return onTouchBegan(touch, event);
  };
  listener->onTouchMoved = [this](engine::Touch* touch, engine::Event* event) {
    if (!hasPopup())
      onTouchMoved(touch, event);
  };
  listener->onTouchEnded = [this](engine::Touch* touch, engine::Event* event) {
    if (!hasPopup())
      onTouchEnded(touch, event);
  };
  addTouchListener(listener.get());
  touchListener_ = listener.get();
}

bool ScreenLayer::onTouchBegan(engine::Touch*, engine::Event*) {
  return true;
}

void ScreenLayer::onTouchMoved(engine::Touch*, engine::Event*) {}

void ScreenLayer::onTouchEnded(engine::Touch*, engine::Event*) {}

void ScreenLayer::Touch_Enable() {
  engine::Director::getInstance()->getEventDispatcher()->setEnabled(true);
}

void ScreenLayer::Touch_Disable() {
  engine::Director::getInstance()->getEventDispatcher()->setEnabled(false);
}

bool ScreenLayer::hasPopup() const {
  return getChildByTag(kPopupTag) != nullptr;
}

engine::Sprite* ScreenLayer::addOverlay() {
  engine::Sprite* overlay = createBackgroundSprite(
      this, "overlay2.png", engine::Vec2(winSize.width / 2, winSize.height / 2), 0, kPopupZOrder);
  if (overlay)
    overlay->setName("overlay");
  return overlay;
}

void ScreenLayer::addPopup(engine::Node* popup) {
  if (popup)
    addChild(popup, kPopupZOrder, kPopupTag);
}

void ScreenLayer::openPopup(engine::Node* popup) {
  addOverlay();
  addPopup(popup);
}

void ScreenLayer::closePopup(engine::Node* popup) {
  // The newest overlay belongs to the popup on top; one already on its way out is passed over,
  // so closing a popup from a stack of them never uncovers the wrong one.
  constexpr int kClosingTag = 0x0c105e;
  const auto& children = getChildren();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    engine::Node* overlay = it->get();
    if (overlay->getName() == "overlay" && !overlay->getActionByTag(kClosingTag)) {
      auto removal = engine::RemoveSelf::create();
      removal->setTag(kClosingTag);
      overlay->runAction(removal);
      break;
    }
  }
  if (popup)
    popup->runAction(engine::RemoveSelf::create());
}

engine::Vec2 ScreenLayer::touchPoint(engine::Touch* touch) const {
  auto* director = engine::Director::getInstance();
  return convertToNodeSpace(director->convertToGL(touch->getLocationInView()));
}

void ScreenLayer::openGrowingPopup(engine::Node* popup) {
  addOverlay();
  addPopup(popup);
  growIn(popup, 0.2f, 0, true);
}
