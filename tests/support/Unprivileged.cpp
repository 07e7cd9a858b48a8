/*
 * Runs a function in a forked child that first drops root, and turns the child's exit status into
 * a bool. The parent waits, then takes the folder back and restores access so that it can be
 * cleaned up.
 */
#include "tests/support/Unprivileged.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace testing_support {
namespace {

constexpr uid_t kNobody = 65534;

namespace fs = std::filesystem;

bool giveTo(const std::string& dir, uid_t user) {
  bool ok = ::chown(dir.c_str(), user, user) == 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    ok = ::lchown(entry.path().c_str(), user, user) == 0 && ok;
  return ok;
}

}  // namespace

bool runUnprivileged(const std::string& dir, const std::function<void()>& body) {
  // Output still buffered at the fork would be printed by both processes.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0)
    return false;
  if (child == 0) {
    if (::geteuid() == 0 &&
        (!giveTo(dir, kNobody) || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      _exit(4);
    }
    body();
    std::fflush(nullptr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child)
    return false;
  // Whatever the body made read-only, the parent must be able to clean up.
  std::error_code ec;
  if (::geteuid() == 0)
    giveTo(dir, 0);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (const auto& entry : fs::recursive_directory_iterator(dir, ec))
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::add, ec);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testing_support
