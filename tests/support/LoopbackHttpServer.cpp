/*
 * Runs a cpp-httplib server in which each connection has its own thread and a stream that
 * remembers the raw bytes. A request passes through answer(): it is recorded and waiters are
 * woken, it waits while replies are held, the handler runs, and the reply is sent, delayed or
 * withheld. Recorded requests, the hold flags and the handler have separate mutexes, so a test can
 * read requests while a reply is held or a handler runs. Stopping relies on a flag for held
 * replies and a pipe for threads waiting in poll(), so that the destructor can join them all.
 */
#include "tests/support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

#include "platform/engine/services/HttpClient.h"
#include "platform/engine/services/TaskQueue.h"
#include "tests/support/Httplib.h"

namespace testing_support {

namespace {

// 64 * 2^20 = 67,108,864 bytes, the library's limit for a request body.
constexpr size_t kMaxBodyBytes = 64u << 20;
// Limits a single wait on the socket, not the whole request: a client that sends a byte now and
// then starts it afresh.
constexpr int kIdleTimeoutMs = 10000;

// One accepted connection as the library reads it. Every byte it hands out is kept, so that the
// request's headers can be listed in the order they came; every wait also ends when the server
// stops.
class RecordingStream : public httplib::Stream {
 public:
  RecordingStream(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}

  using httplib::Stream::write;
  // Buffered bytes count as readable without a poll: when the whole request came in one recv(),
  // the socket itself has nothing more to report.
  bool is_readable() const override { return begin_ != end_ || wait(POLLIN); }
  bool is_writable() const override { return wait(POLLOUT); }
  ssize_t read(char* ptr, size_t size) override {
    if (begin_ == end_) {
      if (!wait(POLLIN))
        return -1;
      ssize_t n;
      do
        n = ::recv(fd_, buffer_, sizeof buffer_, 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0)
        return n;
      begin_ = 0;
      end_ = static_cast<size_t>(n);
    }
    // May return fewer bytes than asked for, and keeps the rest: with 100 bytes buffered, a read
    // of 1 leaves 99 for the next calls.
    size_t count = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, count);
    consumed_.append(buffer_ + begin_, count);
    begin_ += count;
    return static_cast<ssize_t>(count);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!wait(POLLOUT))
      return -1;
    // MSG_NOSIGNAL makes a write to a closed connection return an error; a SIGPIPE would end the
    // whole test process.
    ssize_t n;
    do
      n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 0;
  }
  socket_t socket() const override { return fd_; }

  // The header names in the order the client sent them.
  std::vector<std::string> headerOrder() const {
    std::vector<std::string> names;
    size_t end = consumed_.find("\r\n\r\n");
    size_t pos = consumed_.find("\r\n");
    // The first line break ends the request line, so names start after it. With "GET / HTTP/1.1",
    // "Host: a" and "X: b", the loop adds Host, then X; the line break after b is where the blank
    // line's match begins, so pos equals end and the body is never scanned.
    while (pos != std::string::npos && pos < end) {
      pos += 2;
      size_t lineEnd = consumed_.find("\r\n", pos);
      size_t colon = consumed_.find(':', pos);
      if (colon != std::string::npos && colon < lineEnd)
        names.push_back(consumed_.substr(pos, colon - pos));
      pos = lineEnd;
    }
    return names;
  }

  // Until the client closes its side, or the server stops; the bytes are dropped.
  void waitForClientToGiveUp() const {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    char sink[4096];
    for (;;) {
      int rc = ::poll(fds, 2, -1);
      if (rc < 0 && errno == EINTR)
        continue;
      // When poll() reports something and it is not the pipe, it is the client's socket, so this
      // recv() does not block. It returns 0 once the client has closed its side.
      if (rc <= 0 || (fds[1].revents & POLLIN) || ::recv(fd_, sink, sizeof sink, 0) <= 0)
        return;
    }
  }

 private:
  // False on a timeout, on a poll error, and once the server is stopping, even if the socket is
  // ready too.
  bool wait(short events) const {
    pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
      int rc = ::poll(fds, 2, kIdleTimeoutMs);
      if (rc < 0 && errno == EINTR)
        continue;
      if (rc <= 0 || (fds[1].revents & POLLIN))
        return false;
      // A hang-up or an error counts as ready, so that the recv() or send() that follows reports
      // it.
      return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
  }

  int fd_;
  int wakeFd_;
  char buffer_[16384];
  size_t begin_ = 0;
  size_t end_ = 0;
  std::string consumed_;
};

// Lets answer(), which is given only the library's request and response, reach the stream of the
// connection its thread serves.
thread_local RecordingStream* currentStream = nullptr;

// A thread for every connection, as many as the test opens, all joined when the server stops.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(fn));
  }
  void shutdown() override {
    // The threads are joined outside the lock, so the mutex is never held while a connection
    // finishes.
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (std::thread& t : threads)
      t.join();
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

}  // namespace

class LoopbackHttpServer::Impl : public httplib::Server {
 public:
  explicit Impl(LoopbackHttpServer::Handler handler) : handler_(std::move(handler)) {
    if (pipe2(wakePipe_, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    // With a thread for each connection, a held or hanging reply cannot use up a worker that
    // another request needs.
    new_task_queue = [] { return new ThreadPerConnection; };
    set_payload_max_length(kMaxBodyBytes);
    set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    auto route = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    for (auto add : {&Impl::Get, &Impl::Post, &Impl::Put, &Impl::Delete, &Impl::Options})
      (this->*add)(".*", route);
    Patch(".*", route);
    port_ = bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
      throw std::runtime_error("bind/listen on 127.0.0.1 failed");
    thread_ = std::thread([this] { listen_after_bind(); });
    // The library's stop() does nothing before the accept loop runs. Without this wait, a server
    // destroyed at once could miss its stop, and the join in the destructor would not return.
    while (!is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~Impl() override {
    {
      // Set under the mutex that held replies wait with, so a thread that has just checked the
      // flags cannot miss the notification.
      std::lock_guard lock(holdMutex_);
      stopping_ = true;
    }
    released_.notify_all();
    // Never read: the pipe stays readable, so every wait in every thread wakes up and stays awake.
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wakePipe_[1], &byte, 1);
    stop();
    // The accept loop shuts its task queue down before it returns, so this join also waits for the
    // connection threads. The pipe they poll may be closed only after that.
    thread_.join();
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    LoopbackHttpServer::Request request;
    request.method = req.method;
    size_t q = req.target.find('?');
    request.path = req.target.substr(0, q);
    if (q != std::string::npos)
      request.query = req.target.substr(q + 1);
    // The library keeps headers sorted by name; the client's order comes from the bytes read.
    std::map<std::string, size_t> seen;
    // Repeated names take successive values: the second "X-A" finds its counter at 1 and skips one
    // entry, so values 1 and 2 are listed in that order. A name the library did not keep is left
    // out.
    for (const std::string& name : currentStream->headerOrder()) {
      auto [it, last] = req.headers.equal_range(name);
      for (size_t skip = seen[name]++; skip > 0 && it != last; --skip)
        ++it;
      if (it != last)
        request.headers.emplace_back(name, it->second);
    }
    request.body = req.body;
    {
      std::lock_guard lock(requestsMutex_);
      requests_.push_back(request);
    }
    requestArrived_.notify_all();
    {
      std::unique_lock lock(holdMutex_);
      // When the server's stop ends this wait, the handler is not run for the request.
      released_.wait(lock, [&] { return !held_ || stopping_; });
      if (stopping_)
        return;
    }

    Reply reply;
    {
      // Held during the call itself, which is what makes handler calls run one at a time.
      // setHandler() waits for a running call, so a handler must not call it.
      std::lock_guard lock(handlerMutex_);
      if (handler_)
        reply = handler_(request);
    }
    // Hanging and delaying happen after the handler's lock is released, so other requests can be
    // answered meanwhile.
    if (reply.hang) {
      currentStream->waitForClientToGiveUp();
      // Whatever the library writes now goes nowhere: the client hears nothing.
      ::shutdown(currentStream->socket(), SHUT_RDWR);
      return;
    }
    if (reply.delay.count() > 0) {
      pollfd wake{wakePipe_[0], POLLIN, 0};
      // Sleeping on the wake pipe lets a stop cut the delay short: 0 means the full delay has
      // passed, and otherwise the connection is shut without an answer.
      if (::poll(&wake, 1, static_cast<int>(reply.delay.count())) != 0) {
        ::shutdown(currentStream->socket(), SHUT_RDWR);
        return;
      }
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers)
      res.set_header(name, value);
    res.body = reply.body;
  }

  int wakePipe_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;

  std::mutex holdMutex_;
  std::condition_variable released_;
  bool held_ = false;
  bool stopping_ = false;

  std::mutex handlerMutex_;
  LoopbackHttpServer::Handler handler_;

  mutable std::mutex requestsMutex_;
  mutable std::condition_variable requestArrived_;
  std::vector<LoopbackHttpServer::Request> requests_;

 private:
  // One request per connection, closed after the reply.
  bool process_and_close_socket(socket_t sock) override {
    int yes = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    RecordingStream stream(sock, wakePipe_[0]);
    // Points to a local object, so it must be cleared before this method returns.
    currentStream = &stream;
    bool closed = false;
    // Waits for the first byte, so a client that connects and sends nothing is dropped after the
    // idle timeout without being parsed.
    bool ok = stream.is_readable() && process_request(stream, true, closed, nullptr);
    currentStream = nullptr;
    ::shutdown(sock, SHUT_WR);
    ::close(sock);
    return ok;
  }
};

std::string LoopbackHttpServer::Request::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0)
      return v;
  }
  return "";
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler)
    : impl_(std::make_unique<Impl>(std::move(handler))) {}

LoopbackHttpServer::~LoopbackHttpServer() = default;

int LoopbackHttpServer::port() const {
  return impl_->port_;
}

void LoopbackHttpServer::setHandler(Handler handler) {
  std::lock_guard lock(impl_->handlerMutex_);
  impl_->handler_ = std::move(handler);
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + path;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
  std::lock_guard lock(impl_->requestsMutex_);
  return impl_->requests_;
}

size_t LoopbackHttpServer::requestCount() const {
  std::lock_guard lock(impl_->requestsMutex_);
  return impl_->requests_.size();
}

void LoopbackHttpServer::clearRequests() {
  std::lock_guard lock(impl_->requestsMutex_);
  impl_->requests_.clear();
}

// Counts what is recorded since the last clearRequests(), including requests from before the call:
// with two recorded and a count of 2, it returns true at once.
bool LoopbackHttpServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->requestsMutex_);
  return impl_->requestArrived_.wait_for(lock, timeout,
                                         [&] { return impl_->requests_.size() >= count; });
}
// Catches requests that have not yet passed the wait in answer(); one already beyond it is
// answered as usual.
void LoopbackHttpServer::holdReplies() {
  std::lock_guard lock(impl_->holdMutex_);
  impl_->held_ = true;
}

void LoopbackHttpServer::releaseReplies() {
  {
    std::lock_guard lock(impl_->holdMutex_);
    impl_->held_ = false;
  }
  impl_->released_.notify_all();
}

bool drainHttpAnswers(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  engine::HttpClient& client = engine::HttpClient::shared();
  for (;;) {
    // Runs before the count and the deadline are checked, so even a zero timeout makes one full
    // pass.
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
  // The zeroed address leaves the port at 0, which asks the kernel to pick a free one;
  // getsockname() then tells which. The result is 0 when either call fails.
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
