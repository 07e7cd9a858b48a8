// Where the generated resource pack and per-test scratch folders live.
#pragma once

#include <string>

namespace testing_support {

// The generated resource folder that tests put on their search path.
std::string resourceDir();
// A fresh, empty folder under the system temp dir, unique per call.
std::string makeTempDir(const std::string& prefix);

}  // namespace testing_support
