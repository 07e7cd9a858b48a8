// Picture bytes as a download or a resource file would bring them, under both sets of limits,
// and into a texture as the sprites take them.
#include <cstdint>
#include <cstring>

#include "platform/engine/services/Image.h"
#include "platform/engine/services/Texture2D.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using engine::Image;
  for (const Image::Limits* limits : {&Image::kDownloadLimits, &Image::kResourceLimits}) {
    engine::RefPtr<Image> image = Image::fromData(data, size, *limits);
    if (!image)
      continue;
    // A decoded picture keeps its promises: its size within the limits and every pixel there.
    if (image->width() > limits->maxSide || image->height() > limits->maxSide ||
        image->rgba().size() != static_cast<size_t>(image->width()) * image->height() * 4) {
      __builtin_trap();
    }
    engine::Texture2D::fromImage(image, "fuzzed picture");
  }
  return 0;
}
