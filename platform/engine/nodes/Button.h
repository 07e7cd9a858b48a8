// A push button with normal, pressed and disabled pictures and a click handler.
#pragma once

#include <functional>
#include <string>

#include "platform/engine/scene/Node.h"
#include "platform/engine/scene/Sprite.h"

namespace engine {

class Touch;

// Pressed while a touch that began on it stays on it; a click is a touch that began and ended
// on it while enabled. It takes (and keeps from the nodes behind it) only the touches that begin
// on it.
class Button : public Node {
 public:
  // Empty pressed or disabled pictures fall back to the normal one.
  static RefPtr<Button> create(const std::string& normal, const std::string& pressed = "",
                               const std::string& disabled = "");

  void loadTextures(const std::string& normal, const std::string& pressed,
                    const std::string& disabled);
  void addClickEventListener(std::function<void(Ref*)> callback) {
    clickCallback_ = std::move(callback);
  }
  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }
  bool isHighlighted() const { return pressed_; }
  // The picture shown now, and the sprite (a child) that shows it.
  const std::string& getCurrentPicture() const;
  Sprite* getRenderer() const { return renderer_; }
  const std::string& getNormalPicture() const { return normal_; }
  const std::string& getPressedPicture() const;
  const std::string& getDisabledPicture() const;

  const char* typeName() const override { return "Button"; }

  bool init() override;

 private:
  bool hit(Touch* touch) const;
  void refresh();

  std::string normal_, pressedFile_, disabledFile_;
  Sprite* renderer_ = nullptr;
  Size normalSize_;
  std::function<void(Ref*)> clickCallback_;
  bool enabled_ = true;
  bool pressed_ = false;
};

}  // namespace engine
