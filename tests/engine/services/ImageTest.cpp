/*
 * Checks picture decoding and the texture cache with pictures that libpng and libjpeg encode in
 * memory, so sizes and pixel values are known beforehand. Small helpers build whole, cut,
 * oversized and damaged files, and Image::fromData must turn them into RGBA pixels or into an
 * empty pointer. The last test writes pictures to a temporary folder and loads them by name
 * through the shared cache, then empties the cache and resets the search paths and log recording.
 */
#include "platform/engine/services/Image.h"

#include <gtest/gtest.h>
#include <cstdio>  // before the picture libraries' headers, which use FILE

#include <jpeglib.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
// Set when the build uses AddressSanitizer and the leak checker's header is at hand. Otherwise the
// leak test still runs its decodes but skips the final check.
#define LUDO_HAS_LSAN 1
#else
#define LUDO_HAS_LSAN 0
#endif

#include "platform/engine/base/Log.h"
#include "platform/engine/services/FileUtils.h"
#include "platform/engine/services/TextureCache.h"
#include "tests/support/TestPaths.h"

namespace {

namespace fs = std::filesystem;
using engine::Image;
using engine::RefPtr;
using engine::TextureCache;

// Encodes pixels of the given libpng format; each pixel's channels are (x + y) & 0xff.
std::vector<unsigned char> makePng(int width, int height, png_uint_32 format) {
  png_image image;
  // libpng's simplified interface wants the whole structure zeroed before the version is filled
  // in.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  // The size is worked out from the width, height and format set above, so those must come first.
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  size_t channels = PNG_IMAGE_PIXEL_CHANNELS(format);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (size_t c = 0; c < channels; ++c)
        pixels[(y * width + x) * channels + c] = (x + y) & 0xff;
    }
  }
  png_alloc_size_t size = 0;
  // With no buffer given, the first call just reports how many bytes are needed, and the second
  // one writes them. A row stride of 0 means that the rows are tightly packed.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The checksum that closes every PNG chunk. The inner step avoids a branch: 0u - (c & 1) is all
// ones when the lowest bit is set and zero otherwise, so the constant is mixed in just when it is
// needed.
uint32_t crc32(const unsigned char* p, size_t n) {
  uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k)
      c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
  }
  return ~c;
}

// PNG stores numbers with the highest byte first: 1000000 is 0x000F4240 and becomes 00 0F 42 40.
void putBigEndian(unsigned char* p, uint32_t v) {
  p[0] = v >> 24, p[1] = v >> 16, p[2] = v >> 8, p[3] = v;
}

TEST(ImageTest, DecodesRealSizesAndPixelsFromEveryColourType) {
  struct Case {
    const char* name;
    int width, height;
    png_uint_32 format;
    uint8_t alphaAt11;  // pixel (1, 1) has channel value 2
    bool grey;
  };
  const Case cases[] = {
      {"rgba", 37, 19, PNG_FORMAT_RGBA, 2, false},
      {"rgb", 1, 3, PNG_FORMAT_RGB, 255, false},
      {"grey", 64, 2, PNG_FORMAT_GRAY, 255, true},
      {"grey+alpha", 5, 5, PNG_FORMAT_GA, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> png = makePng(c.width, c.height, c.format);
    RefPtr<Image> image = Image::fromData(png.data(), png.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), c.width);
    EXPECT_EQ(image->height(), c.height);
    ASSERT_EQ(image->rgba().size(), static_cast<size_t>(c.width) * c.height * 4);
    // The rgb picture is one pixel wide and has no pixel (1, 1), so the alpha of its third row is
    // looked at instead, at byte 4 * 2 + 3 = 11.
    if (c.width > 1) {
      const uint8_t* px = &image->rgba()[(1 * c.width + 1) * 4];
      EXPECT_EQ(px[0], 2);
      EXPECT_EQ(px[3], c.alphaAt11);
      // A grey value must be spread over the colour channels, not left in the first one alone.
      if (c.grey) {
        EXPECT_EQ(px[1], px[0]);
      }
    } else {
      EXPECT_EQ(image->rgba()[4 * 2 + 3], 255);  // opaque without an alpha channel
    }
  }
}

TEST(ImageTest, RefusesBytesThatAreNotAWholeSanePng) {
  std::vector<unsigned char> png = makePng(8, 8, PNG_FORMAT_RGBA);
  std::vector<unsigned char> truncated(png.begin(), png.begin() + png.size() / 2);
  const std::string text = "<html>not found</html>";

  // A valid header announcing a million by a million pixels: decoding would need 4 TB.
  std::vector<unsigned char> huge = png;
  // The file starts with an 8-byte signature and a 4-byte length, so the chunk type is at 12, the
  // width at 16, the height at 20 and the checksum at 29. The checksum covers 17 bytes, the type
  // and 13 bytes of data. It is renewed so that the picture is refused for its size and not for a
  // bad checksum.
  putBigEndian(&huge[16], 1000000);
  putBigEndian(&huge[20], 1000000);
  putBigEndian(&huge[29], crc32(&huge[12], 17));

  EXPECT_FALSE(Image::fromData(nullptr, 0));
  EXPECT_FALSE(Image::fromData(truncated.data(), truncated.size()));
  EXPECT_FALSE(Image::fromData(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  EXPECT_FALSE(Image::fromData(huge.data(), huge.size()));
  EXPECT_FALSE(Image::fromFile("/nonexistent/picture.png"));
}

// A solid-colour JPEG as a camera or a picture service would send it.
std::vector<unsigned char> makeJpeg(int width, int height, unsigned char r, unsigned char g,
                                    unsigned char b) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  // The error handler must be in place before the compressor is created, because creating it can
  // already report errors.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set before. The quality comes after,
  // since the defaults would overwrite it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    row[3 * x] = r;
    row[3 * x + 1] = g;
    row[3 * x + 2] = b;
  }
  // The library advances next_scanline with each row written, so the same row buffer serves the
  // whole height.
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The buffer and its size are final only once compression has finished. The library allocated
  // the buffer with malloc and leaves it to the caller, hence the copy and std::free.
  std::vector<unsigned char> bytes(out, out + size);
  std::free(out);
  return bytes;
}

TEST(ImageTest, DecodesJpegPicturesAndRefusesBrokenOnes) {
  std::vector<unsigned char> jpeg = makeJpeg(30, 20, 200, 40, 30);
  RefPtr<Image> image = Image::fromData(jpeg.data(), jpeg.size());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 30);
  EXPECT_EQ(image->height(), 20);
  // The pixel at (15, 10), in the middle. JPEG is lossy, so the colours may be off by up to 8,
  // while alpha must be exactly 255 because the format has none.
  const uint8_t* px = &image->rgba()[4 * (10 * 30 + 15)];
  EXPECT_NEAR(px[0], 200, 8);
  EXPECT_NEAR(px[1], 40, 8);
  EXPECT_NEAR(px[2], 30, 8);
  EXPECT_EQ(px[3], 255);

  // Forty bytes end before any pixel data begins.
  std::vector<unsigned char> headerOnly(jpeg.begin(), jpeg.begin() + 40);
  const unsigned char junk[] = {0xFF, 0xD8, 0xFF, 0x00, 0x01, 0x02, 0x03, 0x04};
  EXPECT_FALSE(Image::fromData(headerOnly.data(), headerOnly.size()));
  EXPECT_FALSE(Image::fromData(junk, sizeof junk));
}

// Reads two digits per byte; an odd digit at the end is dropped, so "ffd" gives the single byte
// 0xff.
std::vector<unsigned char> fromHex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Varied pixels, so that the compressed rows are long enough to cut in the middle.
std::vector<unsigned char> makeNoisyJpeg(int width, int height) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  while (info.next_scanline < info.image_height) {
    // Mixes column and row so that neighbouring bytes differ. In row 0, byte 8 is 296 ^ 1 = 297,
    // which is cut to 41.
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = static_cast<unsigned char>((i * 37 + info.next_scanline * 11) ^ (i >> 3));
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<unsigned char> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// A download cut off part way shows nothing rather than a grey-padded picture.
TEST(ImageTest, ACutOffJpegIsRefusedLikeACutOffPng) {
  std::vector<unsigned char> jpeg = makeNoisyJpeg(64, 64);
  // The whole picture has to decode first, or the refusals below would prove nothing about the
  // cut.
  ASSERT_TRUE(Image::fromData(jpeg.data(), jpeg.size()));
  // Leaving off the last 2 bytes removes just the end marker, with all the pixel data still
  // present. libjpeg itself merely warns about that and carries on, so the decoder has to treat it
  // as a failure.
  for (size_t keep : {jpeg.size() * 3 / 4, jpeg.size() - 2}) {
    SCOPED_TRACE(keep);
    std::vector<unsigned char> cut(jpeg.begin(), jpeg.begin() + static_cast<long>(keep));
    EXPECT_FALSE(Image::fromData(cut.data(), cut.size()));
  }
}

// A PNG signature and header chunk announcing the given size, with nothing after it.
std::vector<unsigned char> pngHeaderOnly(uint32_t width, uint32_t height) {
  std::vector<unsigned char> png = makePng(1, 1, PNG_FORMAT_RGBA);
  putBigEndian(&png[16], width);
  putBigEndian(&png[20], height);
  putBigEndian(&png[29], crc32(&png[12], 17));
  // Keeps the 8-byte signature and the 25-byte header chunk: 4 for the length, 4 for the type, 13
  // of data and 4 for the checksum.
  png.resize(33);
  return png;
}

// The sizes in a picture's header are checked against the caller's limits before any pixel
// memory exists; downloads get small limits, the game's own pictures larger ones.
TEST(ImageTest, PicturesBeyondTheirSourcesLimitsAreRefusedFromTheHeader) {
  const std::vector<unsigned char> wideJpeg = makeJpeg(2048, 8, 10, 20, 30);
  const std::vector<unsigned char> smallPng = makePng(16, 16, PNG_FORMAT_RGBA);
  std::vector<unsigned char> paddedPng = smallPng;
  // The picture itself stays whole, and the zeros after its end push the body one byte over the
  // download limit.
  paddedPng.resize(Image::kDownloadLimits.maxBytes + 1, 0);
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    bool asResource, asDownload;
  };
  // The 1025 x 1 picture has far fewer pixels than the accepted 1024 x 1024 one, so for downloads
  // the length of a side counts, not just the area.
  const Case cases[] = {
      {"8192 x 8192 PNG header", pngHeaderOnly(8192, 8192), false, false},
      {"2048-wide JPEG", wideJpeg, true, false},
      {"1024 x 1024 PNG", makePng(1024, 1024, PNG_FORMAT_GRAY), true, true},
      {"1025 x 1 PNG", makePng(1025, 1, PNG_FORMAT_GRAY), true, false},
      {"small PNG in a body over the download size", paddedPng, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bool(Image::fromData(c.bytes.data(), c.bytes.size())), c.asResource);
    EXPECT_EQ(bool(Image::fromData(c.bytes.data(), c.bytes.size(), Image::kDownloadLimits)),
              c.asDownload);
  }
}

// Damaged JPEGs leave through the decoder's error jump; whatever the decode had allocated by
// then must be released on that path too.
TEST(ImageTest, DamagedJpegsLeakNothing) {
  const std::vector<unsigned char> damaged = fromHex(
      "ffd8ffdb0043001051575f626768673e4d71797064785c656763ffc0000b0800070009010111001f000001050101"
      "e5e6e7e8e9eaffda0008010100003fffffffffffffffff6763ffc0000b080007000901011100ffda000801010000"
      "fa2bff47");
  std::vector<unsigned char> wide = makeNoisyJpeg(16384, 2);
  wide.resize(wide.size() / 2);
  std::vector<unsigned char> wideBroken = makeNoisyJpeg(16384, 2);
  // Overwrites every seventh byte of the second half but spares the last 2, so the end marker
  // stays and the file is damaged rather than cut.
  for (size_t i = wideBroken.size() / 2; i < wideBroken.size() - 2; i += 7)
    wideBroken[i] = 0xFF;
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(Image::fromData(damaged.data(), damaged.size()));
    EXPECT_FALSE(Image::fromData(wide.data(), wide.size()));
    // The result is not checked, because libjpeg can get past some bad data with a mere warning.
    // What matters here is that nothing leaks either way.
    Image::fromData(wideBroken.data(), wideBroken.size());
  }
#if LUDO_HAS_LSAN
  // This form of the check reports leaks through its return value and lets the process go on, so a
  // leak fails the test instead of ending the run.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST(ImageTest, TextureCacheFindsSharesAndReportsPictures) {
  std::string dir = testing_support::makeTempDir("textures");
  fs::create_directories(dir + "/a");
  fs::create_directories(dir + "/b");
  // Both folders hold a token.png, and the different sizes tell which one was loaded.
  writeFile(dir + "/a/token.png", makePng(40, 52, PNG_FORMAT_RGBA));
  writeFile(dir + "/b/token.png", makePng(10, 10, PNG_FORMAT_RGBA));
  writeFile(dir + "/a/broken.png", {'n', 'o', 'p', 'e'});
  engine::FileUtils::shared().setSearchPaths({dir + "/a"});
  engine::setLogRecording(true);
  engine::clearRecordedLog();
  TextureCache& cache = TextureCache::shared();
  cache.removeAll();

  RefPtr<engine::Texture2D> token = cache.addImage("token.png");
  ASSERT_TRUE(token);
  EXPECT_EQ(token->getContentSize(), engine::Size(40, 52));
  EXPECT_EQ(token->key(), "token.png");
  // A second request for the name must give the same object, not a new decode of the file.
  EXPECT_EQ(cache.addImage("token.png").get(), token.get());

  EXPECT_FALSE(cache.addImage("missing.png"));
  EXPECT_FALSE(cache.addImage("broken.png"));
  std::vector<std::string> lines = engine::recordedLogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("missing.png"), std::string::npos);
  EXPECT_NE(lines[1].find("broken.png"), std::string::npos);

  // Another search order finds another file under the same name.
  engine::FileUtils::shared().setSearchPaths({dir + "/b", dir + "/a"});
  // The first token is still held here, so a cache that looked at the name alone would return the
  // 40 x 52 picture again.
  EXPECT_EQ(cache.addImage("token.png")->getContentSize(), engine::Size(10, 10));

  // A downloaded picture cached under its own key.
  std::vector<unsigned char> png = makePng(3, 4, PNG_FORMAT_RGB);
  RefPtr<engine::Texture2D> picture = cache.addImage(Image::fromData(png.data(), png.size()), "fb");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->getContentSize(), engine::Size(3, 4));
  // An empty image, which is what a failed decode gives, must yield an empty texture.
  EXPECT_FALSE(cache.addImage(RefPtr<Image>(), "nothing"));

  cache.removeAll();
  engine::FileUtils::shared().setSearchPaths({});
  engine::setLogRecording(false);
  fs::remove_all(dir);
}

}  // namespace
