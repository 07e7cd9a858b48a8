/*
 * Runs redis-server as a child process and reports it usable only once it has answered an
 * authenticated PING. For each port that startOnFreePort offers, RedisServer::start writes a
 * config, forks, and polls answers() until the child replies, exits or runs out of time. The pid,
 * port and URL are stored only on success, so kill() and the destructor act on a child that really
 * came up. sharedRedis() keeps one such server for the whole program.
 */
#include "tests/support/RedisServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/ServerStart.h"

namespace testing_support {

namespace {

namespace fs = std::filesystem;

// True once the server on `port` answers PING after AUTH.
bool answers(int port, const std::string& password) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  // Without the one-second limit, a listener that accepts but stays silent would block read() and
  // the caller's deadline would go unchecked.
  timeval timeout{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    const std::string request = "AUTH " + password + "\r\nPING\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      std::string reply;
      char buffer[64];
      // The two replies are 5 and 7 bytes, 12 in all, and TCP may deliver them in pieces. A
      // refused AUTH fails the prefix test below.
      while (reply.size() < 12) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
          break;
        reply.append(buffer, static_cast<size_t>(got));
      }
      ok = reply.rfind("+OK\r\n+PONG\r\n", 0) == 0;
    }
  }
  close(fd);
  return ok;
}

}  // namespace

std::string findProgram(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The system folders come last, so a program found on PATH wins; they help when PATH is unset or
  // lacks the sbin folders.
  path += ":/usr/sbin:/usr/bin:/sbin:/bin";
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty())
      continue;
    fs::path candidate = fs::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate.string();
  }
  return "";
}

std::unique_ptr<RedisServer> RedisServer::start(std::string& problem) {
  const std::string program = findProgram("redis-server");
  if (program.empty()) {
    problem = "redis-server is not installed";
    return nullptr;
  }
  const std::string scratch = makeScratchFolder("ludo-redis-");
  if (scratch.empty()) {
    problem = "cannot create a folder for Redis";
    return nullptr;
  }
  std::unique_ptr<RedisServer> server(new RedisServer);
  // Set before anything else can fail, so that the destructor removes the folder on the failure
  // path too.
  server->folder_ = scratch;
  const fs::path folder = scratch;
  const std::string password = randomHex(16);

  const bool started = startOnFreePort(5, [&](int port) {
    // The password stays out of the command line, where other users could read it.
    const fs::path config = folder / "redis.conf";
    {
      // The inner block closes the stream, so the whole config is on disk before the child reads
      // it.
      std::ofstream out(config, std::ios::trunc);
      out << "port " << port << "\nbind 127.0.0.1\nprotected-mode yes\ndir " << folder.string()
          << "\nsave \"\"\nappendonly no\ndaemonize no\nlogfile " << (folder / "redis.log").string()
          << "\nrequirepass " << password << "\n";
    }
    chmod(config.c_str(), 0600);
    pid_t pid = fork();
    if (pid < 0)
      return false;
    if (pid == 0) {
      // The server goes when the test program goes, however it ends.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      int in = open("/dev/null", O_RDWR);
      if (in < 0)
        _exit(126);
      dup2(in, 0);
      dup2(in, 1);
      dup2(in, 2);
      // Keeps the server from holding the test program's open files and sockets.
      close_range(3, ~0U, 0);
      execl(program.c_str(), program.c_str(), config.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (answers(port, password)) {
        server->pid_ = pid;
        server->port_ = port;
        server->url_ = "redis://:" + password + "@127.0.0.1:" + std::to_string(port) + "/0";
        return true;
      }
      int status = 0;
      // A child that has already exited, for example because its port was taken, is reaped here
      // and the next port is tried without waiting for the deadline.
      if (waitpid(pid, &status, WNOHANG) == pid)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
  });
  if (started)
    return server;
  // The log is read while `server` still owns the folder; returning deletes both.
  problem = "redis-server did not start: " + readFile(folder / "redis.log");
  return nullptr;
}

void RedisServer::kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // Makes a second call, or the destructor after a kill(), do nothing instead of signalling a
    // process id that may have been reused.
    pid_ = -1;
  }
}

RedisServer::~RedisServer() {
  kill();
  std::error_code error;
  if (!folder_.empty())
    fs::remove_all(folder_, error);
}

const SharedRedis& sharedRedis() {
  static std::unique_ptr<RedisServer> own;
  // Initialised once, so a failed start is remembered as well and not tried again.
  static const SharedRedis shared = [] {
    SharedRedis found;
    own = RedisServer::start(found.problem);
    if (own)
      found.url = own->url();
    return found;
  }();
  return shared;
}

}  // namespace testing_support
