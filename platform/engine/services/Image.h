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
  // Pictures beyond this many pixels on a side are never made, whatever the source.
  static constexpr int kMaxSide = 16384;

  // How large a picture may be before it is refused. The sizes come from the file's header and
  // are checked before any pixel memory is allocated, so a few bytes claiming a huge picture
  // cost nothing.
  struct Limits {
    int maxSide;
    size_t maxPixels;
    size_t maxBytes;  // of the encoded file
  };
  // The game's own pictures, unpacked from its resource archive.
  static constexpr Limits kResourceLimits{kMaxSide, size_t{64} << 20, size_t{64} << 20};
  // Pictures fetched from the network (profile pictures): small by nature, and anyone who
  // serves one controls its bytes.
  static constexpr Limits kDownloadLimits{1024, size_t{1024} * 1024, size_t{4} << 20};

  // Empty when the file is missing, unreadable or neither a PNG nor a JPEG.
  static RefPtr<Image> fromFile(const std::string& fullPath,
                                const Limits& limits = kResourceLimits);
  // Empty when the bytes are not a whole PNG or JPEG (a cut-off file is refused, not padded)
  // or when they exceed `limits`.
  static RefPtr<Image> fromData(const unsigned char* data, size_t len,
                                const Limits& limits = kResourceLimits);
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
