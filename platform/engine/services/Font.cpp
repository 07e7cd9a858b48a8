/*
 * Measures text and draws it into an 8-bit alpha bitmap with FreeType. Both public operations take
 * the mutex, get a face set to the wanted size from faceLocked(), split the UTF-8 text into lines
 * of code points and add up kerning and advances in 26.6 fixed point (64 units to a pixel). Each
 * font file is loaded once and its face is shared by all sizes, so the size must be set again
 * whenever it differs from the last request. That shared state is why the lock is held for the
 * whole operation.
 */
#include "platform/engine/services/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/engine/base/Log.h"
#include "platform/engine/services/FileUtils.h"

namespace engine {

namespace {

constexpr std::array<const char*, 3> kSystemFontDirs = {
    "/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/dejavu/", "/usr/local/share/fonts/"};

std::string lower(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool contains(const std::string& s, const char* part) {
  return s.find(part) != std::string::npos;
}

// Maps a font name to a DejaVu file by the words in it: "Courier New Bold" gives
// DejaVuSansMono-Bold.ttf. The test for "sans" keeps "Sans Serif" from being taken for a serif
// font, and an unknown name falls back to DejaVuSans.ttf.
std::string systemFontFile(const std::string& name) {
  std::string n = lower(name);
  bool bold = contains(n, "bold") || contains(n, "black") || contains(n, "heavy");
  std::string family = "DejaVuSans";
  if (contains(n, "mono") || contains(n, "courier") || contains(n, "consol")) {
    family = "DejaVuSansMono";
  } else if (!contains(n, "sans") && (contains(n, "serif") || contains(n, "times") ||
                                      contains(n, "georgia") || contains(n, "roman"))) {
    family = "DejaVuSerif";
  }
  return family + (bold ? "-Bold.ttf" : ".ttf");
}

// UTF-8 text split into lines of code points; malformed bytes become U+FFFD one byte at a time.
std::vector<std::vector<char32_t>> decodeLines(const std::string& text) {
  // Starting with one line means that "a\n" gives two lines, the last one empty, and both count
  // towards the height.
  std::vector<std::vector<char32_t>> lines(1);
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    char32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else {
      // The lead byte decides the sequence length; 0 marks a byte that cannot start one, such as a
      // stray continuation byte or 0xC0. Bytes above 0xF4 fall into the three-byte case here and
      // are rejected by the next test.
      size_t need = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
      if (need == 3 && c > 0xEF)
        need = 0;
      if (need && i + need <= n) {
        // Keeps the payload bits of the lead byte; each continuation byte then adds six. E2 82 AC
        // grows from 0x2 to 0x82 to 0x20AC.
        char32_t v = c & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
        bool ok = true;
        for (size_t k = 1; k < need; ++k) {
          if ((s[i + k] & 0xC0) != 0x80) {
            ok = false;
            break;
          }
          v = (v << 6) | (s[i + k] & 0x3F);
        }
        // Two-byte sequences need no overlong test, since lead bytes below 0xC2 were already
        // refused.
        bool overlong = (need == 3 && v < 0x800) || (need == 4 && v < 0x10000);
        bool invalid = v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF);
        if (ok && !overlong && !invalid) {
          cp = v;
          len = need;
        }
      }
    }
    i += len;
    if (cp == U'\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(cp);
    }
  }
  return lines;
}

}  // namespace

// One loaded font file with the size currently set on it. The advance, kerning and metrics methods
// answer for that size, so faceLocked() must have set it first.
struct FontLibrary::Face {
  FT_Face face = nullptr;
  FT_F26Dot6 charSize = 0;
  std::unordered_map<uint64_t, FT_Pos> advances;  // (char size, glyph) -> 26.6 advance

  ~Face() {
    if (face)
      FT_Done_Face(face);
  }

  FT_Pos advance(FT_UInt glyph) {
    // The size fills the upper 32 bits and the glyph the lower, so widths for several sizes live
    // side by side. Size 12 is stored as 768.
    uint64_t key = (static_cast<uint64_t>(charSize) << 32) | glyph;
    if (auto it = advances.find(key); it != advances.end())
      return it->second;
    // A glyph that cannot be loaded is remembered with advance 0, so it takes no room and is not
    // tried again at this size.
    FT_Pos a = FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) == 0 ? face->glyph->advance.x : 0;
    advances.emplace(key, a);
    return a;
  }

  FT_Pos kerning(FT_UInt left, FT_UInt right) const {
    // Index 0 stands for the start of a line as well as for a character the font lacks; neither is
    // kerned with what follows.
    if (!left || !FT_HAS_KERNING(face))
      return 0;
    FT_Vector k{0, 0};
    FT_Get_Kerning(face, left, right, FT_KERNING_DEFAULT, &k);
    return k.x;
  }

  FT_Pos lineWidth(const std::vector<char32_t>& line) {
    FT_Pos pen = 0;
    FT_UInt previous = 0;
    for (char32_t cp : line) {
      FT_UInt glyph = FT_Get_Char_Index(face, cp);
      pen += kerning(previous, glyph) + advance(glyph);
      previous = glyph;
    }
    return pen;
  }

  float lineHeight() const { return static_cast<float>(face->size->metrics.height) / 64.0f; }
  float ascender() const { return static_cast<float>(face->size->metrics.ascender) / 64.0f; }
};

FontLibrary& FontLibrary::shared() {
  static FontLibrary library;
  return library;
}

FontLibrary::FontLibrary() {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    log("font library could not start");
    lib = nullptr;
  }
  library_ = lib;
}

// The faces must be released first, because FT_Done_FreeType destroys those still open and ~Face()
// would then release them a second time.
FontLibrary::~FontLibrary() {
  faces_.clear();
  if (library_)
    FT_Done_FreeType(static_cast<FT_Library>(library_));
}

std::string FontLibrary::resolveFont(const std::string& fontFile) {
  if (fontFile.empty())
    return "";
  std::string n = lower(fontFile);
  // A name with a font extension is a resource file found through the search paths; anything else
  // is treated as a font name and mapped to a system font.
  if (endsWith(n, ".ttf") || endsWith(n, ".otf") || endsWith(n, ".ttc")) {
    return FileUtils::shared().fullPathForFilename(fontFile);
  }
  std::string file = systemFontFile(fontFile);
  for (const char* dir : kSystemFontDirs) {
    std::error_code ec;
    std::string candidate = std::string(dir) + file;
    if (std::filesystem::is_regular_file(candidate, ec))
      return candidate;
  }
  return "";
}

// The caller must hold mutex_ and keep it while using the result, since another call may set a
// different size on the same face. The face stays owned by faces_. Null means no library, no such
// font or a size that could not be set.
FontLibrary::Face* FontLibrary::faceLocked(const std::string& fontFile, float size) {
  if (!library_)
    return nullptr;
  std::string path = resolveFont(fontFile);
  if (path.empty())
    return nullptr;
  Face* face = nullptr;
  if (auto it = faces_.find(path); it != faces_.end()) {
    face = it->second.get();
  } else {
    auto loaded = std::make_unique<Face>();
    if (FT_New_Face(static_cast<FT_Library>(library_), path.c_str(), 0, &loaded->face) != 0) {
      loaded->face = nullptr;
      log("font not loadable: %s", path.c_str());
      return nullptr;
    }
    face = loaded.get();
    faces_.emplace(path, std::move(loaded));
  }
  // At 72 dpi a point equals a pixel, so size 20 becomes 1280 units, or 20 pixels. Sizes below one
  // pixel are raised to 64 units.
  FT_F26Dot6 charSize = std::max<FT_F26Dot6>(64, std::lround(size * 64.0f));
  if (face->charSize != charSize) {
    if (FT_Set_Char_Size(face->face, 0, charSize, 72, 72) != 0)
      return nullptr;
    // Recorded only after success, so a failed size is tried again on the next request.
    face->charSize = charSize;
  }
  return face;
}

std::optional<Size> FontLibrary::measure(const std::string& fontFile, float size,
                                         const std::string& utf8text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Face* face = faceLocked(fontFile, size);
  if (!face)
    return std::nullopt;
  // Tested after the face lookup, so an empty text still reports a missing font as nullopt.
  if (utf8text.empty())
    return Size{0, 0};
  auto lines = decodeLines(utf8text);
  FT_Pos widest = 0;
  for (const auto& line : lines)
    widest = std::max(widest, face->lineWidth(line));
  return Size{static_cast<float>(widest) / 64.0f,
              face->lineHeight() * static_cast<float>(lines.size())};
}

std::optional<FontLibrary::Bitmap> FontLibrary::rasterize(const std::string& fontFile, float size,
                                                          const std::string& utf8text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Face* face = faceLocked(fontFile, size);
  if (!face)
    return std::nullopt;
  Bitmap out;
  if (utf8text.empty())
    return out;
  auto lines = decodeLines(utf8text);

  FT_Pos widest = 0;
  for (const auto& line : lines)
    widest = std::max(widest, face->lineWidth(line));
  // Rounded up so that a partly covered last column is kept: 1300 units are 20.3 pixels and give a
  // width of 21.
  out.width = static_cast<int>(std::ceil(static_cast<float>(widest) / 64.0f));
  out.height = static_cast<int>(std::ceil(face->lineHeight() * static_cast<float>(lines.size())));
  // Text made only of line breaks has no width and gives an empty bitmap, although measure() still
  // reports its height.
  if (out.width <= 0 || out.height <= 0)
    return Bitmap{};
  out.alpha.assign(static_cast<size_t>(out.width) * out.height, 0);

  for (size_t row = 0; row < lines.size(); ++row) {
    // Rows count downwards from the top. With line height 20 and ascender 15, the second line has
    // its baseline at 35.
    int baseline = static_cast<int>(
        std::lround(face->lineHeight() * static_cast<float>(row) + face->ascender()));
    FT_Pos pen = 0;
    FT_UInt previous = 0;
    for (char32_t cp : lines[row]) {
      FT_UInt glyph = FT_Get_Char_Index(face->face, cp);
      pen += face->kerning(previous, glyph);
      previous = glyph;
      // Must come before the render call: on a cache miss it loads the glyph itself and would
      // overwrite the slot that holds the rendered bitmap.
      FT_Pos advance = face->advance(glyph);
      if (FT_Load_Glyph(face->face, glyph, FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot slot = face->face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        // The pen keeps its fraction and only the drawing position is cut to whole pixels: pen 650
        // with a left offset of 1 draws at column 11.
        int left = static_cast<int>(pen / 64) + slot->bitmap_left;
        int top = baseline - slot->bitmap_top;
        for (unsigned y = 0; y < bm.rows; ++y) {
          int ty = top + static_cast<int>(y);
          // The bitmap is sized from advances and line metrics, not from ink, so parts of a glyph
          // that reach outside are clipped here and in the column test below.
          if (ty < 0 || ty >= out.height)
            continue;
          for (unsigned x = 0; x < bm.width; ++x) {
            int tx = left + static_cast<int>(x);
            if (tx < 0 || tx >= out.width)
              continue;
            // Rows are pitch bytes apart, which may be more than the glyph's width.
            uint8_t v = bm.buffer[static_cast<int>(y) * bm.pitch + static_cast<int>(x)];
            uint8_t& dst = out.alpha[static_cast<size_t>(ty) * out.width + tx];
            // Where neighbouring glyphs overlap, the stronger coverage wins, so a glyph's empty
            // pixels do not erase the one before it.
            dst = std::max(dst, v);
          }
        }
      }
      pen += advance;
    }
  }
  return out;
}

}  // namespace engine
