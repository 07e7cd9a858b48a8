/*
 * Small helpers for launching a server process: pick a port, make a folder, draw a password, spawn
 * the program and read its log. They share no state, and failure is reported through the return
 * value: 0, an empty string, false or -1.
 */
#include "tests/support/ServerStart.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace testing_support {

namespace {

// Binding with the port left at 0 makes the kernel choose one, which getsockname then reads back.
// The socket is closed so that the server can bind the port itself; 0 means failure.
int freeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

}  // namespace

std::string randomHex(int bytes) {
  std::random_device device;
  static const char* kDigits = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < bytes; ++i) {
    unsigned value = device() & 0xff;
    // High half first: 0xa7 gives "a7", so 16 bytes give 32 digits.
    text += kDigits[value >> 4];
    text += kDigits[value & 0xf];
  }
  return text;
}

std::string makeScratchFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the X's inside `pattern` itself, so the same string then holds the real name.
  return mkdtemp(pattern.data()) ? pattern : "";
}

bool startOnFreePort(int attempts, const std::function<bool(int port)>& start) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const int port = freeLoopbackPort();
    // A failed port lookup uses up an attempt too.
    if (port != 0 && start(port))
      return true;
  }
  return false;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t spawnWithLog(const std::vector<std::string>& args, const std::string& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    if (in < 0 || out < 0)
      _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    close_range(3, ~0U, 0);
    std::vector<char*> argv;
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, so the first argument must be a path to the program.
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

}  // namespace testing_support
