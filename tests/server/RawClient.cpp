/*
 * Opens loopback TCP connections, writes raw bytes and parses just enough HTTP to tell where one
 * answer ends. exchange() chains connecting, sending and reading, and closes the socket itself.
 * Callers that use the steps singly own the descriptor, since neither sendAll() nor readAnswer()
 * closes it.
 */
#include "tests/server/RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace server_test {

int connectFrom(const std::string& source, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<uint16_t>(port));
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding before connecting is what fixes the source address; the port stays 0, so the system
  // picks a free one.
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, so the loop resumes at sent. MSG_NOSIGNAL turns a
    // write to a closed connection into an error instead of a SIGPIPE that would end the test
    // process.
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

RawAnswer readAnswer(int fd, std::chrono::milliseconds limit) {
  RawAnswer answer;
  std::string in;
  const auto until = std::chrono::steady_clock::now() + limit;
  size_t headEnd = std::string::npos;
  size_t want = std::string::npos;
  for (;;) {
    if (headEnd == std::string::npos && (headEnd = in.find("\r\n\r\n")) != std::string::npos) {
      // The +2 keeps the line break of the last header line.
      answer.head = in.substr(0, headEnd + 2);
      // In "HTTP/1.1 200" the status digits start at index 9.
      if (answer.head.size() > 12 && answer.head.compare(0, 5, "HTTP/") == 0)
        answer.status = std::atoi(answer.head.c_str() + 9);
      size_t length = 0;
      const size_t at = answer.head.find("Content-Length: ");
      if (at != std::string::npos)
        length = std::strtoul(answer.head.c_str() + at + 16, nullptr, 10);
      // Total bytes to wait for: with headEnd 60 and a length of 11, 60 + 4 + 11 = 75. Without a
      // Content-Length the body counts as empty.
      want = headEnd + 4 + length;
    }
    if (want != std::string::npos && in.size() >= want) {
      answer.body = in.substr(headEnd + 4, want - headEnd - 4);
      break;
    }
    // Worked out anew on each pass, so an answer that trickles in cannot stretch the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // The remaining time is tested first because a negative timeout would make poll wait forever.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      answer.status = 0;
      return answer;
    }
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      answer.closed = true;
      // If the stream ends inside the body, the status from the head stays and body is left empty;
      // without a full head the status is 0.
      if (want == std::string::npos)
        answer.status = 0;
      return answer;
    }
    in.append(buffer, static_cast<size_t>(n));
  }
  // An answer that says it closes the connection: the end of the stream follows.
  if (answer.head.find("Connection: close") != std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    char byte;
    // poll also reports a closed stream as readable, and recv then returns 0 or less. A further
    // byte, or silence for 5 seconds, leaves closed false.
    answer.closed = poll(&p, 1, 5000) > 0 && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
  }
  return answer;
}

RawAnswer exchange(const std::string& source, int port, const std::string& request) {
  int fd = connectFrom(source, port);
  if (fd < 0)
    return {};
  // Stays at status 0 when sending fails.
  RawAnswer answer;
  if (sendAll(fd, request))
    answer = readAnswer(fd);
  close(fd);
  return answer;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so it runs at least once even with a limit of zero.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace server_test
