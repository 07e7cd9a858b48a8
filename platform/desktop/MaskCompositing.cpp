/*
 * Edits content in place; both buffers must hold four bytes per pixel.
 */
#include "platform/desktop/MaskCompositing.h"

#include <algorithm>

namespace desktop {

void keepMaskedPixels(uint8_t* content, const uint8_t* stencil, size_t pixels, int alphaThreshold,
                      bool inverted) {
  for (size_t p = 0; p < pixels * 4; p += 4) {
    uint8_t* px = &content[p];
    const bool drawn = stencil[p + 3] > alphaThreshold;
    if (drawn == inverted || px[3] == 0) {
      px[0] = px[1] = px[2] = px[3] = 0;
      continue;
    }
    const int a = px[3];
    // Adding a / 2 rounds to nearest: colour 50 at alpha 128 gives (12750 + 64) / 128 = 100.
    for (int c = 0; c < 3; ++c)
      px[c] = static_cast<uint8_t>(std::min(255, (px[c] * 255 + a / 2) / a));
  }
}

}  // namespace desktop
