// Turns SDL's mouse and keyboard events into the engine's input: the left mouse button is one
// finger on the screen, and typed text goes to the text box whose keyboard is open.
#pragma once

#include <SDL.h>

#include "platform/engine/base/Geometry.h"

namespace desktop {

class InputBridge {
 public:
  // The touch id the mouse uses.
  static constexpr int kMouseTouchId = 0;

  // Window coordinates to frame pixels, for a drawable larger than its window.
  void setPixelRatio(float x, float y) {
    ratioX_ = x;
    ratioY_ = y;
  }
  // True when the event was used.
  bool handle(const SDL_Event& event);
  bool isTouching() const { return touching_; }
  // Ends a touch in flight as cancelled: the window lost the mouse while the button was down,
  // so the release will never come.
  void cancelTouch();

 private:
  engine::Vec2 toView(int x, int y) const;

  bool touching_ = false;
  engine::Vec2 last_;
  float ratioX_ = 1, ratioY_ = 1;
};

}  // namespace desktop
