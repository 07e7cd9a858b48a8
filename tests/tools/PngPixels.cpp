/*
 * Decodes PNG files with libpng's simplified API, first the header, then the pixels converted to
 * RGBA. The picture is filled only after both steps succeed, so a failure returns it empty.
 */
#include "tests/tools/PngPixels.h"

#include <png.h>

#include <cstring>

namespace tools_test {

// Four bytes a pixel: x 2, row 2 of a 768-wide picture starts at (2 * 768 + 2) * 4 = 6152.
// Coordinates must lie inside the picture, as nothing checks them.
Rgba Picture::at(int x, int row) const {
  const uint8_t* p = &pixels[(static_cast<size_t>(row) * width + x) * 4];
  return Rgba{p[0], p[1], p[2], p[3]};
}

Picture readPng(const std::string& path, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    if (error != nullptr) {
      *error = image.message;
    }
    return picture;
  }
  // The format must be set before PNG_IMAGE_SIZE, which works out the buffer size from it.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    if (error != nullptr) {
      *error = image.message;
    }
    png_image_free(&image);
    return picture;
  }
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.pixels = std::move(pixels);
  return picture;
}

}  // namespace tools_test
