/*
 * Starts a program with fork and execve, gathers its output and errors as lines, and waits for or
 * signals its end. The constructor launches the program and then a reader thread; that thread
 * fills lines_ and sets eof_ under mutex_, and waitForLine sleeps on changed_ until one of them
 * moves. status_ is set once waitForExit has reaped the child, and from then on no signal goes to
 * its pid.
 */
#include "tests/e2e/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace e2e {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0)
    return;
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Names that env sets are left out here: with A=0 inherited and A=1 in env, only A=1 is passed
    // on.
    const std::string name = entry.substr(0, entry.find('='));
    if (!env.count(name))
      environment.push_back(entry);
  }
  for (const auto& [name, value] : env)
    environment.push_back(name + "=" + value);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Pointers are taken only once environment is complete, since a growing vector moves its
  // strings.
  std::vector<char*> envp;
  for (std::string& e : environment)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  // All allocation is done before this point: the child of a program with threads may only make
  // async-signal-safe calls until execve.
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held a write end, the reader would never see the end of the output.
  close(out[1]);
  if (pid_ < 0) {
    close(out[0]);
    return;
  }
  reader_ = std::thread([this, fd = out[0]] { readLines(fd); });
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitForExit(std::chrono::seconds(10));
  }
  if (reader_.joinable())
    reader_.join();
}

void ChildProcess::readLines(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    // After "ab\ncd" the line "ab" is stored and "cd" waits for more, or for the end of the
    // output.
    while ((end = pending.find('\n')) != std::string::npos) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
      changed_.notify_all();
    }
  }
  close(fd);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pending.empty())
    lines_.push_back(pending);
  eof_ = true;
  changed_.notify_all();
}

std::vector<std::string> ChildProcess::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::optional<std::string> ChildProcess::waitForLine(
    const std::function<bool(const std::string&)>& match, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock<std::mutex> lock(mutex_);
  size_t seen = 0;
  for (;;) {
    for (; seen < lines_.size(); ++seen)
      if (match(lines_[seen]))
        return lines_[seen];
    if (eof_ || changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // Lines may have come in while the wait ran out, so the rest is checked once more.
      for (; seen < lines_.size(); ++seen)
        if (match(lines_[seen]))
          return lines_[seen];
      return std::nullopt;
    }
  }
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds limit) {
  if (status_ || pid_ <= 0)
    return status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int raw = 0;
    const pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      // An exit with 3 gives 3; an end by signal 9 gives -9.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
      return status_;
    }
    if (std::chrono::steady_clock::now() > deadline)
      return std::nullopt;
    // The child's end has no event a test could wait on short of a signal handler.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ChildProcess::signal(int number) {
  // A reaped pid may already belong to another process.
  if (pid_ > 0 && !status_)
    kill(pid_, number);
}

std::string builtProgram(const std::string& relativePath) {
#ifdef LUDO_BUILD_DIR
  std::string path = std::string(LUDO_BUILD_DIR) + "/" + relativePath;
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error))
    return path;
#endif
  return {};
}

}  // namespace e2e
