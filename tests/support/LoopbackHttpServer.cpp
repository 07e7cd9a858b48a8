#include "tests/support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>

#include "platform/engine/services/HttpClient.h"
#include "platform/engine/services/TaskQueue.h"

namespace testing_support {

namespace {

constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr size_t kMaxBodyBytes = 64u << 20;
constexpr int kIdleTimeoutMs = 10000;

const char* reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos)
    return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool sendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool hasHeader(const std::vector<std::pair<std::string, std::string>>& headers, const char* name) {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name) == 0)
      return true;
  }
  return false;
}

std::string replyText(const LoopbackHttpServer::Reply& reply) {
  std::string out =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
  for (const auto& [k, v] : reply.headers)
    out += k + ": " + v + "\r\n";
  if (!hasHeader(reply.headers, "Content-Length")) {
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  }
  if (!hasHeader(reply.headers, "Connection"))
    out += "Connection: close\r\n";
  out += "\r\n";
  out += reply.body;
  return out;
}

}  // namespace

std::string LoopbackHttpServer::Request::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0)
      return v;
  }
  return "";
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
  if (pipe2(wakePipe_, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0)
    throw std::runtime_error("socket failed");
  int yes = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("bind/listen on 127.0.0.1 failed");
  }
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stopping_ = true;
  releaseReplies();
  // Never read: the pipe stays readable, so every wait in every thread wakes up and stays awake.
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(wakePipe_[1], &byte, 1);
  if (acceptThread_.joinable())
    acceptThread_.join();
  {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    for (Connection& c : connections_)
      c.thread.join();
    connections_.clear();
  }
  ::close(listenFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
}

void LoopbackHttpServer::setHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(handlerMutex_);
  handler_ = std::move(handler);
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(requestsMutex_);
  return requests_;
}

size_t LoopbackHttpServer::requestCount() const {
  std::lock_guard<std::mutex> lock(requestsMutex_);
  return requests_.size();
}

void LoopbackHttpServer::clearRequests() {
  std::lock_guard<std::mutex> lock(requestsMutex_);
  requests_.clear();
}

bool LoopbackHttpServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(requestsMutex_);
  return requestArrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool LoopbackHttpServer::waitReadable(int fd, int timeoutMs) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
  for (;;) {
    int rc = ::poll(fds, 2, timeoutMs);
    if (rc < 0 && errno == EINTR)
      continue;
    if (rc <= 0 || stopping_ || (fds[1].revents & POLLIN))
      return false;
    return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
}

void LoopbackHttpServer::reapFinished() {
  std::lock_guard<std::mutex> lock(connectionsMutex_);
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void LoopbackHttpServer::acceptLoop() {
  while (!stopping_) {
    if (!waitReadable(listenFd_, 200)) {
      reapFinished();
      continue;
    }
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    reapFinished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    connections_.push_back({std::thread([this, fd, done] {
                              serve(fd);
                              ::close(fd);
                              *done = true;
                            }),
                            done});
  }
}

void LoopbackHttpServer::serve(int fd) {
  std::string buffer;
  char chunk[16384];
  auto readMore = [&]() -> bool {
    if (!waitReadable(fd, kIdleTimeoutMs))
      return false;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0)
      return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  };

  size_t headerEnd;
  while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHeaderBytes) {
      sendAll(fd, replyText(Reply(431)));
      return;
    }
    if (!readMore())
      return;
  }

  Request request;
  size_t lineEnd = buffer.find("\r\n");
  std::string requestLine = buffer.substr(0, lineEnd);
  size_t s1 = requestLine.find(' ');
  size_t s2 = s1 == std::string::npos ? s1 : requestLine.find(' ', s1 + 1);
  if (s2 == std::string::npos) {
    sendAll(fd, replyText(Reply(400)));
    return;
  }
  request.method = requestLine.substr(0, s1);
  std::string target = requestLine.substr(s1 + 1, s2 - s1 - 1);
  size_t q = target.find('?');
  request.path = target.substr(0, q);
  if (q != std::string::npos)
    request.query = target.substr(q + 1);

  for (size_t pos = lineEnd + 2; pos < headerEnd;) {
    size_t end = buffer.find("\r\n", pos);
    std::string line = buffer.substr(pos, end - pos);
    pos = end + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos)
      continue;
    request.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
  }

  size_t contentLength = 0;
  if (std::string cl = request.header("Content-Length"); !cl.empty()) {
    auto [ptr, ec] = std::from_chars(cl.data(), cl.data() + cl.size(), contentLength);
    if (ec != std::errc() || ptr != cl.data() + cl.size() || contentLength > kMaxBodyBytes) {
      sendAll(fd, replyText(Reply(400)));
      return;
    }
  }
  if (strcasecmp(request.header("Expect").c_str(), "100-continue") == 0) {
    if (!sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
      return;
  }
  size_t bodyStart = headerEnd + 4;
  while (buffer.size() - bodyStart < contentLength) {
    if (!readMore())
      return;
  }
  request.body = buffer.substr(bodyStart, contentLength);

  {
    std::lock_guard<std::mutex> lock(requestsMutex_);
    requests_.push_back(request);
  }
  requestArrived_.notify_all();
  {
    std::unique_lock<std::mutex> lock(holdMutex_);
    released_.wait(lock, [&] { return !held_ || stopping_; });
  }
  if (stopping_)
    return;

  Reply reply;
  {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    if (handler_)
      reply = handler_(request);
  }
  if (reply.hang) {
    // Keep the connection open, answering nothing, until the client gives up or we stop.
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    while (!stopping_) {
      int rc = ::poll(fds, 2, -1);
      if (rc < 0 && errno == EINTR)
        continue;
      if (rc <= 0 || (fds[1].revents & POLLIN))
        return;
      if (::recv(fd, chunk, sizeof chunk, 0) <= 0)
        return;
    }
    return;
  }
  if (reply.delay.count() > 0) {
    pollfd wake{wakePipe_[0], POLLIN, 0};
    if (::poll(&wake, 1, static_cast<int>(reply.delay.count())) != 0)
      return;
  }
  if (sendAll(fd, replyText(reply)))
    ::shutdown(fd, SHUT_WR);
}

void LoopbackHttpServer::holdReplies() {
  std::lock_guard<std::mutex> lock(holdMutex_);
  held_ = true;
}

void LoopbackHttpServer::releaseReplies() {
  {
    std::lock_guard<std::mutex> lock(holdMutex_);
    held_ = false;
  }
  released_.notify_all();
}

bool drainHttpAnswers(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  engine::HttpClient& client = engine::HttpClient::shared();
  for (;;) {
    engine::TaskQueue::shared().runPending();
    if (client.pendingCount() == 0)
      return true;
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int unusedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  // The socket stays bound and never listens, for as long as the test runs: connecting to it is
  // refused, and no server started meanwhile (in this test or a parallel one) can take the port.
  if (port == 0)
    ::close(fd);
  return port;
}

}  // namespace testing_support
