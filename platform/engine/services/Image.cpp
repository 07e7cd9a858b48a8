/*
 * Turns JPEG or PNG bytes into RGBA images. fromFile() loads the whole file and passes it to
 * fromData(), which picks the decoder by the leading bytes, not by the file name. Both decoders
 * check the dimensions in the header before allocating pixels, and both finish in fromPixels(),
 * where the Image is created.
 */
#include "platform/engine/services/Image.h"

#include <cstdio>  // before the picture libraries' headers, which use FILE

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace engine {
namespace {

// base must stay the first member: the library knows only a pointer to it, and leaveJpeg() casts
// that pointer back to the whole struct.
struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf escape;
};

// The library expects its error exit not to return, so this jumps to the setjmp() in decodeJpeg().
[[noreturn]] void leaveJpeg(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->escape, 1);
}

// Stands in for the default hook, which would print warnings to stderr.
void quietJpeg(j_common_ptr, int) {}

// Decodes a baseline or progressive JPEG into `rgba`. Only plain C data lives in this frame, so
// the library's error exit may jump back here without skipping a destructor.
bool decodeJpeg(const unsigned char* data, size_t len, int& width, int& height,
                std::vector<uint8_t>* rgba) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = leaveJpeg;
  errors.base.emit_message = quietJpeg;
  unsigned char* row = nullptr;
  if (setjmp(errors.escape)) {
    std::free(row);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(len));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Checked before any pixel memory is reserved. 8192 x 8192 is exactly the 67108864 pixels
  // allowed, while 16384 x 16384 passes the side limit but fails this one.
  if (info.image_width == 0 || info.image_height == 0 ||
      info.image_width > static_cast<JDIMENSION>(Image::kMaxSide) ||
      info.image_height > static_cast<JDIMENSION>(Image::kMaxSide) ||
      static_cast<size_t>(info.image_width) * info.image_height > Image::kMaxPixels) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Greyscale and YCbCr pictures are converted to three bytes per pixel, the layout the row buffer
  // and the loop below rely on.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  rgba->assign(static_cast<size_t>(width) * height * 4, 0);
  row = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(width) * 3));
  if (!row) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    // Taken before the read, which advances output_scanline.
    const size_t y = info.output_scanline;
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&info, rows, 1);
    uint8_t* out = rgba->data() + y * static_cast<size_t>(width) * 4;
    for (int x = 0; x < width; ++x) {
      // JPEG has no alpha, so each pixel becomes opaque: pixel 2 is read from row[6] to row[8] and
      // written to out[8] to out[11].
      out[4 * x] = row[3 * x];
      out[4 * x + 1] = row[3 * x + 1];
      out[4 * x + 2] = row[3 * x + 2];
      out[4 * x + 3] = 255;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::free(row);
  return true;
}

// A JPEG opens with the marker FF D8, and the next marker starts with FF again.
bool looksLikeJpeg(const unsigned char* data, size_t len) {
  return len >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

// Owns the pixel vector outside the frame that longjmp() returns to, so it is destroyed normally
// when decoding fails.
RefPtr<Image> jpegImage(const unsigned char* data, size_t len) {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  if (!decodeJpeg(data, len, width, height, &pixels))
    return nullptr;
  return Image::fromPixels(width, height, std::move(pixels));
}

}  // namespace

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
  if (data && looksLikeJpeg(data, len))
    return jpegImage(data, len);
  if (!data || len < 8 || png_sig_cmp(data, 0, 8) != 0)
    return nullptr;
  png_image image;
  // The simplified libpng interface requires a zeroed struct with its version filled in.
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
  // Must be set before PNG_IMAGE_SIZE, which derives the buffer size from the format.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, top row first.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return nullptr;
  }
  return fromPixels(static_cast<int>(image.width), static_cast<int>(image.height),
                    std::move(pixels));
}

RefPtr<Image> Image::fromPixels(int width, int height, std::vector<uint8_t> rgba) {
  // The sides are tested first, so a negative value never reaches the unsigned product; a 2 x 3
  // picture needs exactly 24 bytes.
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
