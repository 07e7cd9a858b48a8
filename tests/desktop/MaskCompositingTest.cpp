// The pixel step of a clipping mask, on single pixels: which ones survive and what colour they
// are laid over the frame with.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/desktop/MaskCompositing.h"

namespace {

using Pixel = std::array<uint8_t, 4>;

TEST(MaskCompositing, KeepsWhatTheStencilLetsThroughWithItsStraightColour) {
  struct Case {
    const char* name;
    Pixel content;
    uint8_t stencilAlpha;
    int threshold;
    bool inverted;
    Pixel expected;
  };
  const Case cases[] = {
      {"opaque inside", {200, 100, 0, 255}, 255, 0, false, {200, 100, 0, 255}},
      {"outside", {200, 100, 0, 255}, 0, 0, false, {0, 0, 0, 0}},
      {"at the threshold is outside", {200, 100, 0, 255}, 128, 128, false, {0, 0, 0, 0}},
      {"above the threshold", {200, 100, 0, 255}, 129, 128, false, {200, 100, 0, 255}},
      {"inverted keeps the outside", {200, 100, 0, 255}, 0, 0, true, {200, 100, 0, 255}},
      {"inverted drops the inside", {200, 100, 0, 255}, 255, 0, true, {0, 0, 0, 0}},
      // Blended onto clear, half alpha halved the colour: it comes back whole.
      {"half transparent", {100, 50, 0, 128}, 255, 0, false, {199, 100, 0, 128}},
      {"nothing drawn stays clear", {0, 0, 0, 0}, 255, 0, false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pixel content = c.content;
    const Pixel stencil = {255, 255, 255, c.stencilAlpha};
    desktop::keepMaskedPixels(content.data(), stencil.data(), 1, c.threshold, c.inverted);
    EXPECT_EQ(content, c.expected);
  }
}

}  // namespace
