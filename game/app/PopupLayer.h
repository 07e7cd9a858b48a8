// The base of the popups that open over a game screen: it grows from the window's centre, takes
// taps only while it stands still, and knows the few moves every popup button shares.
#pragma once

#include "game/app/ScreenLayer.h"
#include "platform/engine/base/Geometry.h"
#include "platform/engine/scene/Node.h"

class PopupLayer : public ScreenLayer {
 public:
  // The screen set-up and the touch listener; the popup is centred on the window so that the
  // opening scale grows it from the middle, while its own coordinates stay the window's.
  bool init() override;

  // Ignores the tap while the popup opens, closes or waits to appear; otherwise hands the point,
  // in this popup's coordinates, to onTap. Always takes the touch, so the board below never
  // sees it.
  bool onTouchBegan(engine::Touch* touch, engine::Event* event) final;

 protected:
  virtual void onTap(engine::Vec2 point) = 0;

  // Design point (768 × 1024, y up) to this popup's coordinates.
  engine::Vec2 design(engine::Vec2 designPoint) const;
  // The button's box holds the point and the button is not still answering an earlier tap.
  static bool hits(const engine::Node* button, engine::Vec2 point);
  // The button sound and the one-shot pulse.
  static void press(engine::Node* button);
  // The screen this popup was opened over (nullptr when it has none).
  ScreenLayer* screen() const;
  // Removes the screen's overlay and this popup.
  void close();
  // The celebration every result popup opens with, won or lost: the particle burst at the
  // window's centre and "win.mp3".
  void celebrate();
};
