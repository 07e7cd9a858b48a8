// The match server, as the server program runs it, under what a handful of clients can throw
// at it: more connections from one address than it admits, handshakes with a bad key, a flood of
// refused frames, and a process out of file descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/server/RawClient.h"
#include "tests/support/TestPaths.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;

// `ludo_server --only match` in a child process, optionally under a lower descriptor limit.
class MatchProcess {
 public:
  explicit MatchProcess(std::vector<std::string> extra, rlim_t descriptors = 0) {
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    std::vector<std::string> args = {LUDO_SERVER_BINARY,
                                     "--only",
                                     "match",
                                     "--match-port",
                                     "0",
                                     "--store",
                                     testing_support::makeTempDir("ludo-match") + "/ludo.sqlite"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      dup2(err[1], 2);
      if (descriptors) {
        rlimit limit{descriptors, descriptors};
        setrlimit(RLIMIT_NOFILE, &limit);
      }
      std::vector<char*> argv;
      for (std::string& a : args)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(err[1]);
    err_ = err[0];
    fcntl(err_, F_SETFL, O_NONBLOCK);
    const bool ready = eventually([&] { return readErrors().find("ready") != std::string::npos; });
    std::smatch m;
    if (!ready ||
        !std::regex_search(errors_, m, std::regex("match server on ws://[0-9.]+:([0-9]+)")))
      throw std::runtime_error("the match server did not start: " + errors_);
    port_ = std::stoi(m[1]);
  }
  ~MatchProcess() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(err_);
  }
  int port() const { return port_; }
  // Everything the program wrote to its standard error so far.
  const std::string& readErrors() {
    char buffer[4096];
    ssize_t n;
    while ((n = read(err_, buffer, sizeof buffer)) > 0)
      errors_.append(buffer, static_cast<size_t>(n));
    return errors_;
  }
  // User and system time the process has used, in clock ticks.
  long cpuTicks() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
      if (i == 14)
        utime = std::stol(field);
      if (i == 15) {
        stime = std::stol(field);
        break;
      }
    }
    return utime + stime;
  }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  int port_ = 0;
  std::string errors_;
};

std::string upgrade(const std::string& key) {
  return "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " +
         key + "\r\n\r\n";
}
const std::string kGoodKey = "dGhlIHNhbXBsZSBub25jZQ==";

// The status line's code of the handshake's answer (101 when it is upgraded), 0 when the
// connection is closed without one, -1 when nothing comes for 10 s.
int handshake(int fd, const std::string& key = kGoodKey) {
  if (!sendAll(fd, upgrade(key)))
    return 0;
  std::string in;
  while (in.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    char buffer[1024];
    if (poll(&p, 1, 10000) <= 0)
      return -1;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
      return 0;
    in.append(buffer, static_cast<size_t>(n));
  }
  return in.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(in.c_str() + 9) : 0;
}

// A masked text frame, as a client sends it.
std::string frame(const std::string& text) {
  std::string f = {'\x81', static_cast<char>(0x80 | text.size()), 1, 2, 3, 4};
  for (size_t i = 0; i < text.size(); ++i)
    f += static_cast<char>(text[i] ^ (i % 4 + 1));
  return f;
}

struct Sockets {
  std::vector<int> fds;
  ~Sockets() {
    for (int fd : fds)
      close(fd);
  }
};

TEST(MatchServerLimitsTest, ConnectionsPerAddressAreCappedAtAccept) {
  MatchProcess server({"--match-max-connections", "3"});
  Sockets held;
  for (int i = 0; i < 3; ++i) {
    held.fds.push_back(connectFrom("127.0.0.2", server.port()));
    ASSERT_EQ(handshake(held.fds.back()), 101);
  }
  int over = connectFrom("127.0.0.2", server.port());
  EXPECT_EQ(handshake(over), 429) << "answered before it is read, and closed";
  close(over);
  int other = connectFrom("127.0.0.3", server.port());
  EXPECT_EQ(handshake(other), 101);
  close(other);
  // A closed connection makes room again.
  close(held.fds.back());
  held.fds.pop_back();
  EXPECT_TRUE(eventually([&] {
    int again = connectFrom("127.0.0.2", server.port());
    bool upgraded = handshake(again) == 101;
    close(again);
    return upgraded;
  }));
}

TEST(MatchServerLimitsTest, AHandshakeNeedsAKeyOfSixteenBytesInBase64) {
  MatchProcess server({});
  const std::pair<std::string, int> cases[] = {
      {kGoodKey, 101},
      {"", 400},
      {"abc", 400},
      {"dGhlIHNhbXBsZSBub25jZQ", 400},            // no padding
      {"dGhlIHNhbXBsZSBub25jZQ=!", 400},          // not base64
      {"dGhlIHNhbXBsZSBub25jZR==", 400},          // bits beyond the 16 bytes
      {"dGhlIHNhbXBsZSBub25jZSBsb25nZXI=", 400},  // 23 bytes
      {"****************aaaaaa==", 400},
  };
  for (const auto& [key, status] : cases) {
    SCOPED_TRACE(key);
    int fd = connectFrom("127.0.0.1", server.port());
    EXPECT_EQ(handshake(fd, key), status);
    close(fd);
  }
}

// A flood of frames that are refused is logged as a summary, not a line per frame.
TEST(MatchServerLimitsTest, RefusedFramesAreLoggedAsASummaryOncePerSecond) {
  MatchProcess server({});
  int fd = connectFrom("127.0.0.1", server.port());
  ASSERT_EQ(handshake(fd), 101);
  std::string flood;
  for (int i = 0; i < 2000; ++i)
    flood += frame("x");
  ASSERT_TRUE(sendAll(fd, flood));
  ASSERT_TRUE(eventually([&] {
    return server.readErrors().find("times in the last second") != std::string::npos;
  })) << server.readErrors();
  const std::string& log = server.readErrors();
  int lines = 0;
  for (size_t at = log.find("refused"); at != std::string::npos; at = log.find("refused", at + 1))
    ++lines;
  EXPECT_LE(lines, 6) << log;
  EXPECT_NE(log.find("refused too many frames"), std::string::npos) << log;
  close(fd);
}

// A client's frames are read however TCP cuts them: one in pieces (its header too), two in one
// send, a control frame between them; each call is answered once.
TEST(MatchServerLimitsTest, FramesAreReadWhetherCutInPiecesOrSentTogether) {
  MatchProcess server({});
  int fd = connectFrom("127.0.0.1", server.port());
  ASSERT_EQ(handshake(fd), 101);
  const std::string call = frame(R"({"call":"FullUpdate"})");
  const std::string ping = {'\x89', '\x80', 1, 2, 3, 4};  // masked, empty
  for (const std::string& piece :
       {call.substr(0, 1), call.substr(1, 5), call.substr(6), call + ping + call})
    ASSERT_TRUE(sendAll(fd, piece));
  std::string in;
  auto answered = [&] {
    std::size_t count = 0;
    for (auto at = in.find("not seated"); at != std::string::npos;
         at = in.find("not seated", at + 1))
      ++count;
    return count;
  };
  while (answered() < 3) {
    pollfd p{fd, POLLIN, 0};
    char buffer[4096];
    ASSERT_GT(poll(&p, 1, 10000), 0) << "answers so far: " << answered();
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0) << "closed after " << answered() << " answers";
    in.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_NE(in.find(std::string("\x8a\x00", 2)), std::string::npos) << "the ping's pong";
  close(fd);
}

// Fills the server with idle players from many addresses until one is not upgraded; true when
// that happened before `most` players.
bool fillUntilRefused(int port, Sockets& held, int most, int* lastStatus) {
  for (int i = 0; i < most; ++i) {
    int fd = connectFrom("127.0.0." + std::to_string(2 + i / 20), port);
    if (fd < 0)
      return false;
    held.fds.push_back(fd);
    *lastStatus = handshake(fd);
    if (*lastStatus != 101)
      return true;
  }
  return false;
}

// While the server is full, clients that retry are turned away at once with `status` (0: the
// connection is closed without an answer), using at most `cpuLimit(wall time of the retries)`
// seconds of the server's CPU; once players leave it takes new ones.
template <typename Limit>
void expectRefusedWhileIdleThenRecovers(MatchProcess& server, Sockets& held, int status,
                                        int retries, Limit cpuLimit) {
  const long before = server.cpuTicks();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < retries; ++i) {
    int fd = connectFrom("127.0.0.30", server.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(handshake(fd), status);
    close(fd);
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = static_cast<double>(server.cpuTicks() - before) / sysconf(_SC_CLK_TCK);
  EXPECT_LT(cpu, cpuLimit(wall)) << cpu << " s of CPU in " << wall << " s";

  for (int fd : held.fds)
    close(fd);
  held.fds.clear();
  EXPECT_TRUE(eventually([&] {
    int fd = connectFrom("127.0.0.31", server.port());
    bool upgraded = handshake(fd) == 101;
    close(fd);
    return upgraded;
  })) << server.readErrors();
}

// At a low descriptor limit the program fits its connection cap into it: the players beyond are
// answered 503 at accept, before the process runs out.
TEST(MatchServerLimitsTest, AtALowDescriptorLimitItRefusesCleanlyAndStaysIdle) {
  MatchProcess server({}, 128);
  EXPECT_NE(server.readErrors().find("descriptor limit (128)"), std::string::npos)
      << server.readErrors();
  Sockets held;
  int status = 0;
  ASSERT_TRUE(fillUntilRefused(server.port(), held, 200, &status));
  EXPECT_EQ(status, 503);
  EXPECT_EQ(held.fds.size(), 128u - 64u + 1u) << "the cap fits the limit, less a reserve";
  // A refusal costs next to nothing: well under a millisecond each, sanitizers and all.
  expectRefusedWhileIdleThenRecovers(server, held, 503, 200,
                                     [](double) { return 0.05 + 200 * 0.001; });
}

// With the cap turned off, the process does run out of descriptors: the clients waiting are
// accepted and closed at once, and accepting pauses instead of spinning.
TEST(MatchServerLimitsTest, OutOfDescriptorsTheAcceptLoopBacksOff) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks open a pipe now and then, and a process out of descriptors makes
  // them report a fault that is not there.
  GTEST_SKIP() << "needs a build without sanitizers";
#endif
  MatchProcess server({"--match-max-open-connections", "0"}, 64);
  Sockets held;
  int status = -1;
  ASSERT_TRUE(fillUntilRefused(server.port(), held, 200, &status));
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(eventually(
      [&] { return server.readErrors().find("out of file descriptors") != std::string::npos; }));
  // Each retry waits for a pause of the accept loop; spinning on accept through them would use
  // all of that time.
  expectRefusedWhileIdleThenRecovers(server, held, 0, 30,
                                     [](double wall) { return 0.05 + 0.25 * wall; });
}

}  // namespace
}  // namespace server_test
