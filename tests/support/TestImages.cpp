/*
 * Fills an RGBA buffer with 0xff bytes, which makes every pixel opaque white, and hands it to
 * libpng's simplified API to write in one call.
 */
#include "tests/support/TestImages.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace testing_support {

bool writePng(const std::string& path, int width, int height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image), 0xff);
  return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

}  // namespace testing_support
