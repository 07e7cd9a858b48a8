// A program the online tests start: a server or a headless game client, with its standard output
// and error read line by line on a thread of its own, so that a test can wait for what it says.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace e2e {

class ChildProcess {
 public:
  // Starts `program` with `args`, the test's environment plus `env`; output and errors both
  // go to the lines.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {});
  // Kills the program if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  std::vector<std::string> lines() const;
  // The first line for which `match` holds, waiting up to `limit` for it.
  std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& match,
                                         std::chrono::milliseconds limit) const;
  // Waits for the end of the program; its exit status, or -signal when a signal ended it, or
  // none when `limit` passed first.
  std::optional<int> waitForExit(std::chrono::milliseconds limit);
  void signal(int number);

 private:
  void readLines(int fd);

  pid_t pid_ = -1;
  std::optional<int> status_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool eof_ = false;
  std::thread reader_;
};

// The path of a program this build made, or empty when it was not built.
std::string builtProgram(const std::string& relativePath);

}  // namespace e2e
