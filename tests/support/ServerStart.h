// What the harness's real servers (Redis, PostgreSQL) share in starting: a private folder of
// their own, a random password, a few tries on a free loopback port, and their log's text for the
// problem when none of them took.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testing_support {

// `bytes` random bytes as lowercase hexadecimal digits.
std::string randomHex(int bytes);
// A new, empty folder named `prefix` and six random characters in the temporary folder; empty
// when it cannot be made.
std::string makeScratchFolder(const std::string& prefix);
// Calls `start` with a loopback port that was free a moment before, up to `attempts` times, until
// it returns true (another program may take the port in between); false when no try took.
bool startOnFreePort(int attempts, const std::function<bool(int port)>& start);
// The text of a file; empty when there is none.
std::string readFile(const std::filesystem::path& path);
// Starts `args` (the program's path first) as a child with no input, its output and errors in
// `log` (made afresh), no descriptor of this program but those, and a SIGTERM when this program
// ends, however it ends; its process id, or -1 when it cannot be started.
pid_t spawnWithLog(const std::vector<std::string>& args, const std::string& log);

}  // namespace testing_support
