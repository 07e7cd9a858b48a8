// A headless director plus a software SDL renderer drawing into a surface the test can read.
#pragma once

#include <SDL.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/SceneRenderer.h"
#include "platform/desktop/Window.h"
#include "platform/engine/scene/Sprite.h"
#include "tests/support/EngineFixture.h"

namespace desktop_test {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// Pictures made in code: each pixel from a function of its column and row (row 0 at the top).
engine::RefPtr<engine::Sprite> makeSprite(int width, int height,
                                          SDL_Color (*pixel)(int x, int y, int w, int h),
                                          const char* key);
engine::RefPtr<engine::Sprite> solidSprite(int width, int height, SDL_Color color, const char* key);

// Frame 384 x 640 pixels: the 768-point design width fills it at half scale, so the visible
// design area is 768 x 1280 and design (x, y) lands on pixel (x / 2, (1280 - y) / 2).
class DesktopFixture : public testing_support::EngineFixture {
 protected:
  engine::Size frameSize() const override { return {384, 640}; }
  void SetUp() override;
  void TearDown() override;

  void draw();  // one frame of the director's scene
  Rgb pixel(int x, int y) const;
  Rgb pixelAtDesign(engine::Vec2 design) const;

  SDL_Surface* surface = nullptr;
  SDL_Renderer* sdl = nullptr;
  std::unique_ptr<desktop::SceneRenderer> renderer;
};

// For tests that open a real window or sound device: SDL's drivers that need no display and
// no sound card.
class SdlFixture : public testing_support::EngineFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A left click (press and release) at a window pixel, then one frame so the game takes it.
  void clickPixel(desktop::Window& window, int x, int y);
  // The same at a design point, through the director's conversion to window pixels.
  void click(desktop::Window& window, engine::Vec2 design);
};

::testing::AssertionResult near(Rgb actual, Rgb expected, int tolerance = 12);

// A virtual X display of the test's own (Xvfb), as a machine without a GPU has: its only GL
// driver renders in software. Ends with the object.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  // ":N", or empty when Xvfb is not installed or could not start.
  std::string name() const { return number_.empty() ? "" : ":" + number_; }

 private:
  pid_t pid_ = -1;
  std::string number_;
};

}  // namespace desktop_test
