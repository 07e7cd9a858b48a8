// Small real picture files for tests that need sizes or frames without the resource pack.
#pragma once

#include <string>

namespace testing_support {

// Writes an RGBA PNG of the given size (opaque, a plain colour) to `path`; false on failure.
bool writePng(const std::string& path, int width, int height);

}  // namespace testing_support
