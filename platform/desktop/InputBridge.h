// Turns SDL's mouse and keyboard events into the engine's input: the left mouse button is one
// finger on the screen, typed text goes to the text box whose keyboard is open, the mouse wheel
// scrolls the scroll view under the pointer, and Escape taps the screen's back button.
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
  // Frame pixels where the window's top-left corner lies (the canvas sits inside the window,
  // letterboxed): subtracted after the ratio.
  void setOffset(float x, float y) {
    offsetX_ = x;
    offsetY_ = y;
  }
  // Design points one notch of the wheel scrolls.
  static constexpr float kWheelStep = 60;
  // True when the event was used.
  bool handle(const SDL_Event& event);
  bool isTouching() const { return touching_; }
  // Ends a touch in flight as cancelled: the window lost the mouse while the button was down,
  // so the release will never come.
  void cancelTouch();
  // The front-most back button of the running scene (a back or close arrow), tapped as a
  // finger would tap it; false when the screen shows none.
  bool pressBack();
  // Scrolls the front-most scroll view under the view point by `notches` (positive: up,
  // towards the start of the list); false when there is none.
  bool scrollAt(engine::Vec2 viewPoint, float notchesX, float notchesY);

  // Window coordinates to frame pixels (the view coordinates of touches).
  engine::Vec2 toView(int x, int y) const;

 private:
  bool touching_ = false;
  engine::Vec2 last_;
  engine::Vec2 hover_;  // where the mouse was last seen, for the wheel
  float ratioX_ = 1, ratioY_ = 1;
  float offsetX_ = 0, offsetY_ = 0;
};

}  // namespace desktop
