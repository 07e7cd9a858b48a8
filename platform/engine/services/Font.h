// Measures and draws lines of text with TrueType fonts, for labels.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine/base/Geometry.h"

namespace engine {

// `size` is the font's pixel height (one point per pixel, as the design space is laid out).
// Text is UTF-8 and may hold several lines separated by '\n'; bytes that are not valid UTF-8
// count as U+FFFD. The measured box is the widest line's advance by (lines x line height); an
// empty text measures 0 x 0. Thread-safe.
class FontLibrary {
 public:
  static FontLibrary& shared();
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  std::optional<Size> measure(const std::string& fontFile, float size, const std::string& utf8text);
  // A name ending in ".ttf", ".otf" or ".ttc" is a file found through FileUtils (or an absolute
  // path); any other name is a system font, mapped to the DejaVu family: serif names ("Times",
  // "Georgia") to DejaVu Serif, monospaced ones ("Courier", "Mono") to DejaVu Sans Mono,
  // everything else to DejaVu Sans, bold when the name says so. "" when nothing fits.
  std::string resolveFont(const std::string& fontFile);

  // One 8-bit coverage value per pixel, rows top to bottom, the same box as measure() rounded
  // up to whole pixels.
  struct Bitmap {
    int width = 0, height = 0;
    std::vector<uint8_t> alpha;
  };
  std::optional<Bitmap> rasterize(const std::string& fontFile, float size,
                                  const std::string& utf8text);

 private:
  struct Face;
  FontLibrary();
  Face* faceLocked(const std::string& fontFile, float size);

  std::mutex mutex_;
  void* library_ = nullptr;  // FT_Library, kept out of this header
  std::unordered_map<std::string, std::unique_ptr<Face>> faces_;  // by resolved path
};

}  // namespace engine
