// A decoded PNG picture as 8-bit RGBA rows, top row first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools_test {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes

  bool empty() const { return width == 0 || height == 0; }
  // Row 0 is the top row, as stored in the file.
  Rgba at(int x, int row) const;
};

// Reads any PNG colour type into RGBA; an unreadable file gives an empty picture and, when
// `error` is given, the reason.
Picture readPng(const std::string& path, std::string* error = nullptr);

}  // namespace tools_test
