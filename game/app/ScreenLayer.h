// The base every screen and popup derives from: the stored window size, the design-space
// reference node, one single-touch listener and the popup convention.
#pragma once

#include "platform/engine/scene/Layer.h"
#include "platform/engine/scene/Sprite.h"
#include "platform/engine/scene/Touch.h"

inline constexpr int kPopupTag = 5000;
inline constexpr int kPopupZOrder = 1000;
inline constexpr int kReferenceTag = 666;
inline constexpr int kReferenceZOrder = -2899;

class ScreenLayer : public engine::Layer {
 public:
  // Base layer set-up, window size, reference node "dummy.png" at (384, window height / 2)
  // (tag 666, z-order -2899). Does not register the touch listener: screens call
  // registerTouchListener() at the point of their set-up where they take touches.
  bool init() override;

  // Registers the screen's single-touch listener (began takes the touch); a second call does
  // nothing. While a popup is open none of the handlers below is called.
  void registerTouchListener();
  virtual bool onTouchBegan(engine::Touch* touch, engine::Event* event);
  virtual void onTouchMoved(engine::Touch* touch, engine::Event* event);
  virtual void onTouchEnded(engine::Touch* touch, engine::Event* event);

  // Switch the whole input dispatcher, not only this screen's listener.
  void Touch_Enable();
  void Touch_Disable();

  // True while a child with the popup tag exists; the screen then ignores touches.
  bool hasPopup() const;
  // Popup convention: the dimming overlay "overlay2.png" named "overlay" at the window centre
  // (z-order 1000), then the popup itself with z-order 1000 and tag 5000.
  engine::Sprite* addOverlay();
  void addPopup(engine::Node* popup);
  // Both steps of opening: the overlay, then the popup.
  void openPopup(engine::Node* popup);
  // Both steps, and the popup grows in from nothing in 0.2 s with an overshoot.
  void openGrowingPopup(engine::Node* popup);
  // Removes the child named "overlay" and the popup, each with a remove-self action.
  void closePopup(engine::Node* popup);

  // The quit confirmation's yes. A screen that must do more than lead to the main menu (an
  // online match closes its connection first) does so and answers true.
  virtual bool quitFromConfirmation() { return false; }

  // A touch's position in this layer's node space.
  engine::Vec2 touchPoint(engine::Touch* touch) const;

 protected:
  engine::Size winSize;
  engine::Sprite* referenceNode = nullptr;

 private:
  engine::EventListenerTouchOneByOne* touchListener_ = nullptr;  // owned by this node
};

// A scene holding one new instance of the screen; empty when the screen's set-up fails.
template <typename T>
engine::RefPtr<engine::Scene> createSceneWith() {
  auto scene = engine::Scene::create();
  auto layer = T::create();
  if (!scene || !layer)
    return nullptr;
  scene->addChild(layer.get());
  return scene;
}
