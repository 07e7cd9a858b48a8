// The pixel step of drawing through a clipping mask: what the children drew is kept where the
// stencil was drawn (or, inverted, where it was not), and made ready to be laid over the frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace desktop {

// `content` and `stencil` are RGBA pictures of `pixels` pixels each. A stencil pixel counts as
// drawn when its alpha is above `alphaThreshold` (0 to 255). Content outside the mask becomes
// clear; inside, the children were blended onto a clear picture, so their colours hold their own
// alpha once more, and dividing it out gives back the colours as they would have looked drawn
// straight onto the frame.
void keepMaskedPixels(uint8_t* content, const uint8_t* stencil, size_t pixels, int alphaThreshold,
                      bool inverted);

}  // namespace desktop
