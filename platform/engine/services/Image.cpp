/*
 * Decodes JPEG and PNG data into RGBA pixels, four bytes each, rows top to bottom. fromFile checks
 * the file size and loads the bytes, then fromData picks the decoder by the leading bytes, not by
 * the file name. Both decoders compare the header's dimensions with the limits before they
 * allocate pixels, and both finish in fromPixels, which makes the Image. Every failure ends as a
 * null pointer. JPEG errors arrive by longjmp, which shapes how the functions around decodeJpeg
 * divide the work.
 */
#include "platform/engine/services/Image.h"

#include <cstdio>  // before the picture libraries' headers, which use FILE

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>

namespace engine {
namespace {

// base has to stay the first member: leaveJpeg gets a pointer to it and casts that to the whole
// struct.
struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf escape;
};

// libjpeg requires that its error exit never return, hence the jump back into decodeJpeg.
[[noreturn]] void leaveJpeg(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->escape, 1);
}

// Warnings are quiet, except that data ending before the last row is an error: the library
// would fill the missing rows with grey and call the picture whole.
void warnJpeg(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
    leaveJpeg(info);
}

bool fitsLimits(size_t width, size_t height, const Image::Limits& limits) {
  // Checking the sides first also bounds the product compared with maxPixels.
  return width > 0 && height > 0 && width <= static_cast<size_t>(limits.maxSide) &&
         height <= static_cast<size_t>(limits.maxSide) && width * height <= limits.maxPixels;
}

// Decodes a baseline or progressive JPEG into `rgba`. Only plain C data lives in this frame, so
// the library's error exit may jump back here without skipping a destructor. Nothing the jump
// needs is a local changed after setjmp: the row buffer comes from the decoder's own pool, which
// jpeg_destroy_decompress releases on either path.
bool decodeJpeg(const unsigned char* data, size_t len, const Image::Limits& limits, int& width,
                int& height, std::vector<uint8_t>* rgba) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = leaveJpeg;
  errors.base.emit_message = warnJpeg;
  // Set before the decoder is created, since creation can already report an error through the
  // jump.
  if (setjmp(errors.escape)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(len));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
      !fitsLimits(info.image_width, info.image_height, limits)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Must come after jpeg_read_header, which sets a default colour space, and before
  // jpeg_start_decompress, which fixes the output format.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  rgba->assign(static_cast<size_t>(width) * height * 4, 0);
  JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                             info.output_width * 3, 1);
  while (info.output_scanline < info.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    const size_t y = info.output_scanline;
    jpeg_read_scanlines(&info, row, 1);
    const JSAMPLE* in = row[0];
    uint8_t* out = rgba->data() + y * static_cast<size_t>(width) * 4;
    for (int x = 0; x < width; ++x) {
      // Three bytes in, four out: pixel x = 2 reads bytes 6 to 8 and writes 8 to 11, the last
      // being opaque alpha.
      out[4 * x] = in[3 * x];
      out[4 * x + 1] = in[3 * x + 1];
      out[4 * x + 2] = in[3 * x + 2];
      out[4 * x + 3] = 255;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

bool looksLikeJpeg(const unsigned char* data, size_t len) {
  return len >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

RefPtr<Image> jpegImage(const unsigned char* data, size_t len, const Image::Limits& limits) {
  int width = 0, height = 0;
  // The vector lives here, outside the frame that longjmp returns to, so it is destroyed normally
  // when decoding fails.
  std::vector<uint8_t> pixels;
  if (!decodeJpeg(data, len, limits, width, height, &pixels))
    return nullptr;
  return Image::fromPixels(width, height, std::move(pixels));
}

}  // namespace

RefPtr<Image> Image::fromFile(const std::string& fullPath, const Limits& limits) {
  // Opened at the end so that tellg gives the size, and an oversized file is refused before it is
  // read.
  std::ifstream in(fullPath, std::ios::binary | std::ios::ate);
  if (!in)
    return nullptr;
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<unsigned long long>(size) > limits.maxBytes)
    return nullptr;
  in.seekg(0);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (in.bad())
    return nullptr;
  return fromData(bytes.data(), bytes.size(), limits);
}

RefPtr<Image> Image::fromData(const unsigned char* data, size_t len, const Limits& limits) {
  if (!data || len > limits.maxBytes)
    return nullptr;
  if (looksLikeJpeg(data, len))
    return jpegImage(data, len, limits);
  if (len < 8 || png_sig_cmp(data, 0, 8) != 0)
    return nullptr;
  png_image image;
  // libpng's simplified API expects a zeroed struct with the version filled in before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, len)) {
    png_image_free(&image);
    return nullptr;
  }
  if (!fitsLimits(image.width, image.height, limits)) {
    png_image_free(&image);
    return nullptr;
  }
  // Set after the header is read, which stores the file's own format here. PNG_IMAGE_SIZE depends
  // on it: 10 x 5 pixels at 4 bytes take 200.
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
  // kMaxSide holds even when the caller's limits allow more. The buffer must match exactly: 2 x 3
  // pixels need 24 bytes.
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
