#include "platform/engine/services/Image.h"

#include <png.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace engine {

RefPtr<Image> Image::fromFile(const std::string& fullPath) {
  std::ifstream in(fullPath, std::ios::binary);
  if (!in)
    return nullptr;
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (in.bad())
    return nullptr;
  return fromData(bytes.data(), bytes.size());
}

RefPtr<Image> Image::fromData(const unsigned char* data, size_t len) {
  if (!data || len < 8 || png_sig_cmp(data, 0, 8) != 0)
    return nullptr;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, len)) {
    png_image_free(&image);
    return nullptr;
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide ||
      static_cast<size_t>(image.width) * image.height > kMaxPixels) {
    png_image_free(&image);
    return nullptr;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return nullptr;
  }
  return fromPixels(static_cast<int>(image.width), static_cast<int>(image.height),
                    std::move(pixels));
}

RefPtr<Image> Image::fromPixels(int width, int height, std::vector<uint8_t> rgba) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      rgba.size() != static_cast<size_t>(width) * height * 4) {
    return nullptr;
  }
  RefPtr<Image> image = makeRef<Image>();
  image->width_ = width;
  image->height_ = height;
  image->rgba_ = std::move(rgba);
  return image;
}

}  // namespace engine
