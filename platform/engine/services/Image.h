// A decoded picture: PNG or JPEG bytes turned into 8-bit RGBA pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/base/Ref.h"

namespace engine {

// Rows run top to bottom as in the file; each pixel is R, G, B, A with straight (not
// premultiplied) alpha.
class Image : public Ref {
 public:
  // Pictures beyond this many pixels on a side are refused rather than decoded, so a hostile
  // download cannot make the game allocate gigabytes.
  static constexpr int kMaxSide = 16384;
  static constexpr size_t kMaxPixels = 64u << 20;

  // Empty when the file is missing, unreadable or neither a PNG nor a JPEG.
  static RefPtr<Image> fromFile(const std::string& fullPath);
  // Empty when the bytes are not a whole PNG or JPEG.
  static RefPtr<Image> fromData(const unsigned char* data, size_t len);
  // Pixels made in code (tools, tests, rasterized text); empty when the sizes do not match.
  static RefPtr<Image> fromPixels(int width, int height, std::vector<uint8_t> rgba);

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<uint8_t>& rgba() const { return rgba_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> rgba_;
};

}  // namespace engine
