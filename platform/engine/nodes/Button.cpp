/*
 * Turns a touch into a pressed look and a click callback, shown through one child sprite. init()
 * builds the sprite and the touch listener. The touch handlers and setEnabled() change the state
 * flags and then call refresh(), which picks the picture from those flags and restores the
 * button's size.
 */
#include "platform/engine/nodes/Button.h"

#include "platform/engine/scene/Touch.h"

namespace engine {

RefPtr<Button> Button::create(const std::string& normal, const std::string& pressed,
                              const std::string& disabled) {
  RefPtr<Button> button = createNode<Button>();
  if (button)
    button->loadTextures(normal, pressed, disabled);
  return button;
}

bool Button::init() {
  setAnchorPoint(Vec2(0.5f, 0.5f));
  RefPtr<Sprite> renderer = Sprite::create();
  renderer_ = renderer.get();
  addChild(renderer_, -1);

  auto listener = EventListenerTouchOneByOne::create();
  listener->onTouchBegan = [this](Touch* touch, Event*) {
    if (!enabled_ || !hit(touch))
      return false;
    pressed_ = true;
    refresh();
    return true;
  };
  listener->onTouchMoved = [this](Touch* touch, Event*) {
    bool inside = enabled_ && hit(touch);
    if (inside != pressed_) {
      pressed_ = inside;
      refresh();
    }
  };
  listener->onTouchEnded = [this](Touch* touch, Event*) {
    // Decided from where the touch ends, so a finger that slid off and came back still clicks.
    bool click = enabled_ && hit(touch);
    pressed_ = false;
    refresh();
    if (click && clickCallback_) {
      // The callback may drop the last other reference to the button or install a new handler;
      // keep and the copied function hold both alive until the call returns.
      RefPtr<Button> keep(this);
      auto callback = clickCallback_;
      callback(this);
    }
  };
  listener->onTouchCancelled = [this](Touch*, Event*) {
    pressed_ = false;
    refresh();
  };
  addTouchListener(listener.get());
  return true;
}

void Button::loadTextures(const std::string& normal, const std::string& pressed,
                          const std::string& disabled) {
  normal_ = normal;
  pressedFile_ = pressed;
  disabledFile_ = disabled;
  renderer_->setTexture(normal_);
  // Measured while the normal picture is loaded, because refresh() may next swap in a picture of
  // another size.
  normalSize_ = renderer_->getContentSize();
  refresh();
}

const std::string& Button::getPressedPicture() const {
  return pressedFile_.empty() ? normal_ : pressedFile_;
}

const std::string& Button::getDisabledPicture() const {
  return disabledFile_.empty() ? normal_ : disabledFile_;
}

const std::string& Button::getCurrentPicture() const {
  if (!enabled_)
    return getDisabledPicture();
  return pressed_ ? getPressedPicture() : normal_;
}

void Button::setEnabled(bool enabled) {
  enabled_ = enabled;
  // A button disabled during a touch loses its press, and onTouchMoved cannot set it again while
  // enabled_ is false.
  if (!enabled_)
    pressed_ = false;
  refresh();
}

void Button::refresh() {
  const std::string& picture = getCurrentPicture();
  if (renderer_->getFileName() != picture)
    renderer_->setTexture(picture);
  // The button is as large as its normal picture, whatever picture shows.
  setContentSize(normalSize_);
  // Half the size centres the sprite: a 100 by 40 picture puts it at (50, 20).
  renderer_->setPosition(normalSize_.width / 2, normalSize_.height / 2);
}

bool Button::hit(Touch* touch) const {
  if (!isVisibleInTree())
    return false;
  Vec2 p = convertToNodeSpace(touch->getLocation());
  Size size = getContentSize();
  return Rect(0, 0, size.width, size.height).containsPoint(p);
}

}  // namespace engine
