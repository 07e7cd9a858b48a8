// Runs part of a test as an ordinary user, so that file permissions apply even when the suite
// itself runs as root (which may write anywhere).
#pragma once

#include <functional>
#include <string>

namespace testing_support {

// Forks; the child gives `dir` (and everything in it) to an unprivileged user when it is
// root, becomes that user and runs `body`. Returns true when the child ran `body` without a
// test failure. No connection or thread the parent holds may be used in `body`.
bool runUnprivileged(const std::string& dir, const std::function<void()>& body);

}  // namespace testing_support
