/*
 * Checks text measuring, font lookup and drawing to a bitmap against the DejaVu fonts installed on
 * the machine. Most checks compare one result with another, such as double size against single, so
 * they do not depend on exact glyph widths. Font files are looked up through the shared FileUtils
 * search paths, which the lookup test sets and then clears before it deletes its folder.
 */
#include "platform/engine/services/Font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/engine/services/FileUtils.h"
#include "tests/support/TestPaths.h"

namespace {

namespace fs = std::filesystem;
using engine::FontLibrary;

TEST(FontTest, MeasuresGrowWithTextAndSize) {
  FontLibrary& fonts = FontLibrary::shared();
  auto one = fonts.measure("Arial", 50, "Loading...");
  auto longer = fonts.measure("Arial", 50, "Loading... Loading...");
  auto bigger = fonts.measure("Arial", 100, "Loading...");
  ASSERT_TRUE(one && longer && bigger);
  EXPECT_GT(one->width, 100);
  EXPECT_GT(one->height, 40);
  // Two copies and a space should be at least twice as wide; 1.9 leaves room for rounding. The
  // height must not change, as it is still one line.
  EXPECT_GT(longer->width, one->width * 1.9f);
  EXPECT_FLOAT_EQ(longer->height, one->height);
  EXPECT_NEAR(bigger->width, one->width * 2, one->width * 0.1f);
  EXPECT_GT(fonts.measure("Arial", 50, "WWW")->width, fonts.measure("Arial", 50, "iii")->width);

  // Lines stack; the widest sets the width.
  auto twoLines = fonts.measure("Arial", 50, "Loading...\nab");
  ASSERT_TRUE(twoLines);
  EXPECT_FLOAT_EQ(twoLines->width, one->width);
  EXPECT_FLOAT_EQ(twoLines->height, one->height * 2);

  EXPECT_EQ(fonts.measure("Arial", 50, ""), engine::Size(0, 0));
  // Broken UTF-8 still measures instead of failing.
  auto broken = fonts.measure("Arial", 50, std::string("a\xff\xc3", 3));
  ASSERT_TRUE(broken);
  EXPECT_GT(broken->width, 0);
}

TEST(FontTest, FontFilesComeFromSearchPathsAndSystemNamesFromDejaVu) {
  FontLibrary& fonts = FontLibrary::shared();
  std::string sans = fonts.resolveFont("Arial");
  ASSERT_FALSE(sans.empty()) << "fonts-dejavu-core must be installed";
  EXPECT_EQ(fs::path(sans).filename(), "DejaVuSans.ttf");
  EXPECT_EQ(fs::path(fonts.resolveFont("Arial Bold")).filename(), "DejaVuSans-Bold.ttf");
  EXPECT_EQ(fs::path(fonts.resolveFont("Times New Roman")).filename(), "DejaVuSerif.ttf");
  EXPECT_EQ(fs::path(fonts.resolveFont("Courier")).filename(), "DejaVuSansMono.ttf");

  std::string dir = testing_support::makeTempDir("fonts");
  fs::copy_file(fs::path(sans).parent_path() / "DejaVuSans-Bold.ttf", dir + "/phagspab_4.ttf");
  EXPECT_EQ(fonts.resolveFont("phagspab_4.ttf"), "");
  EXPECT_FALSE(fonts.measure("phagspab_4.ttf", 30, "x"));

  engine::FileUtils::shared().setSearchPaths({dir});
  EXPECT_EQ(fonts.resolveFont("phagspab_4.ttf"), dir + "/phagspab_4.ttf");
  auto bold = fonts.measure("phagspab_4.ttf", 30, "Ludo");
  ASSERT_TRUE(bold);
  // The copied file is the bold face, so a wider result than Arial shows that this file was really
  // used.
  EXPECT_GT(bold->width, fonts.measure("Arial", 30, "Ludo")->width);

  // A file that is not a font is reported, not crashed on.
  std::ofstream(dir + "/bad.ttf") << "not a font";
  EXPECT_FALSE(fonts.measure("bad.ttf", 30, "x"));
  engine::FileUtils::shared().setSearchPaths({});
  fs::remove_all(dir);
}

TEST(FontTest, RasterizedLineFillsTheMeasuredBox) {
  FontLibrary& fonts = FontLibrary::shared();
  auto size = fonts.measure("Arial", 40, "Ag");
  auto bitmap = fonts.rasterize("Arial", 40, "Ag");
  ASSERT_TRUE(size && bitmap);
  // Measured sizes are fractional, so the bitmap rounds up to whole pixels and no edge is cut off.
  EXPECT_EQ(bitmap->width, static_cast<int>(std::ceil(size->width)));
  EXPECT_EQ(bitmap->height, static_cast<int>(std::ceil(size->height)));
  ASSERT_EQ(bitmap->alpha.size(), static_cast<size_t>(bitmap->width) * bitmap->height);
  // Counts pixels that are more than half covered, which leaves out faint edge smoothing.
  auto inked =
      std::count_if(bitmap->alpha.begin(), bitmap->alpha.end(), [](uint8_t a) { return a > 128; });
  EXPECT_GT(inked, 50);
  // Ink in both halves: both glyphs were drawn side by side.
  int half = bitmap->width / 2;
  int left = 0, right = 0;
  for (int y = 0; y < bitmap->height; ++y) {
    for (int x = 0; x < bitmap->width; ++x) {
      if (bitmap->alpha[y * bitmap->width + x] > 128)
        ++(x < half ? left : right);
    }
  }
  EXPECT_GT(left, 20);
  EXPECT_GT(right, 20);
  // Empty text gives a bitmap of width 0, not a missing result.
  EXPECT_EQ(fonts.rasterize("Arial", 40, "")->width, 0);
}

}  // namespace
