#include "server/game/GameServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "server/game/GameService.h"

namespace ludo::server {

namespace {

using Clock = std::chrono::steady_clock;

std::string addressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text,
              sizeof text);
  }
  return text;
}

int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

// One accepted connection as the HTTP library reads and writes it.
class SocketStream : public httplib::Stream {
 public:
  SocketStream(int fd, int readTimeoutMs, int writeTimeoutMs)
      : fd_(fd), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs) {}

  using httplib::Stream::write;
  bool is_readable() const override { return begin_ != end_ || wait(POLLIN, readTimeoutMs_); }
  bool is_writable() const override { return wait(POLLOUT, writeTimeoutMs_); }
  // The library reads a request's head a byte at a time; the bytes come from a buffer filled by
  // one receive, not from one system call each.
  ssize_t read(char* ptr, size_t size) override {
    if (begin_ == end_) {
      if (!is_readable())
        return -1;
      ssize_t n;
      do
        n = recv(fd_, buffer_, sizeof buffer_, 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0)
        return n;
      begin_ = 0;
      end_ = static_cast<size_t>(n);
    }
    size_t count = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, count);
    begin_ += count;
    return static_cast<ssize_t>(count);
  }
  bool hasBuffered() const { return begin_ != end_; }
  // A request must arrive and its answer go out within `limit` from now, however the client
  // spaces its bytes, so that a slow client holds a thread only that long.
  void startRequest(std::chrono::milliseconds limit) { deadline_ = Clock::now() + limit; }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable())
      return -1;
    for (;;) {
      ssize_t n = send(fd_, ptr, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR)
        continue;
      return n;
    }
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      ip = addressText(address);
      port = portOf(address);
    }
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      ip = addressText(address);
      port = portOf(address);
    }
  }
  socket_t socket() const override { return fd_; }

 private:
  bool wait(short events, int timeoutMs) const {
    pollfd p{fd_, events, 0};
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0)
        return false;  // the request took too long as a whole
      int n = poll(&p, 1, std::min(timeoutMs, static_cast<int>(left.count())));
      if (n < 0 && errno == EINTR)
        continue;
      return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
  }
  int fd_;
  int readTimeoutMs_;
  int writeTimeoutMs_;
  Clock::time_point deadline_ = Clock::time_point::max();
  char buffer_[4096];
  size_t begin_ = 0;
  size_t end_ = 0;
};

// Requests per address as a token bucket: `rate` a second, at most `burst` at once.
class RateLimiter {
 public:
  RateLimiter(double rate, double burst) : rate_(rate), burst_(burst) {}

  bool allow(const std::string& address) {
    if (rate_ <= 0)
      return true;
    auto now = Clock::now();
    std::lock_guard lock(mutex_);
    if (buckets_.size() > kMaxTracked)
      forgetFull(now);
    auto [it, fresh] = buckets_.try_emplace(address, Bucket{burst_, now});
    Bucket& bucket = it->second;
    if (!fresh) {
      double seconds = std::chrono::duration<double>(now - bucket.last).count();
      bucket.tokens = std::min(burst_, bucket.tokens + seconds * rate_);
      bucket.last = now;
    }
    if (bucket.tokens < 1)
      return false;
    bucket.tokens -= 1;
    return true;
  }

 private:
  static constexpr size_t kMaxTracked = 100000;
  struct Bucket {
    double tokens;
    Clock::time_point last;
  };
  // Addresses whose bucket has filled up again need no memory.
  void forgetFull(Clock::time_point now) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      double seconds = std::chrono::duration<double>(now - it->second.last).count();
      if (it->second.tokens + seconds * rate_ >= burst_)
        it = buckets_.erase(it);
      else
        ++it;
    }
  }
  double rate_;
  double burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

constexpr char kTooManyConnections[] =
    "HTTP/1.1 429 Too Many Requests\r\n"
    "Content-Type: application/json\r\n"
    "Content-Length: 47\r\n"
    "Connection: close\r\n"
    "\r\n"
    "{\"error\":\"too many connections from this host\"}";
static_assert(sizeof kTooManyConnections - 1 -
                  std::char_traits<char>::length("HTTP/1.1 429 Too Many Requests\r\n"
                                                 "Content-Type: application/json\r\n"
                                                 "Content-Length: 47\r\n"
                                                 "Connection: close\r\n"
                                                 "\r\n") ==
              47);

// The library's server with a cap on open connections per client address. The cap is checked
// when a connection is taken up; the keep-alive loop is the library's own, request by request.
class LimitedServer : public httplib::Server {
 public:
  LimitedServer(int maxPerAddress, int idleSeconds, std::chrono::milliseconds requestLimit)
      : maxPerAddress_(maxPerAddress), idleSeconds_(idleSeconds), requestLimit_(requestLimit) {}

  // The library listens with a backlog of 5, so a burst of new clients (a crowd signing in at
  // once) overflows it: their connections wait a second for a retry or are reset. Listening again
  // on the bound socket takes the system's largest backlog instead.
  bool widenBacklog() { return ::listen(svr_sock_, SOMAXCONN) == 0; }

 private:
  bool process_and_close_socket(socket_t sock) override {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    std::string address;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
      address = addressText(peer);
    // Answers go out as soon as they are written, not after the client's delayed ACK.
    int yes = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    bool admitted = enter(address);
    bool ok = false;
    if (admitted) {
      ok = serve(sock);
      leave(address);
    } else {
      ssize_t ignored =
          send(sock, kTooManyConnections, sizeof kTooManyConnections - 1, MSG_NOSIGNAL);
      (void)ignored;
    }
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return ok;
  }

  bool serve(int sock) {
    SocketStream stream(sock,
                        static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
                        static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000));
    bool ok = false;
    for (size_t left = keep_alive_max_count_;
         left > 0 && (stream.hasBuffered() || waitForRequest(sock)); --left) {
      bool closed = false;
      stream.startRequest(requestLimit_);
      ok = process_request(stream, left == 1, closed, nullptr);
      if (!ok || closed)
        break;
    }
    return ok;
  }

  // True when the next request starts to arrive before the idle time ends; false as soon as the
  // server stops.
  bool waitForRequest(int sock) {
    auto until = Clock::now() + std::chrono::seconds(idleSeconds_);
    while (svr_sock_ != INVALID_SOCKET && Clock::now() < until) {
      pollfd p{sock, POLLIN, 0};
      int n = poll(&p, 1, 50);
      if (n > 0)
        return (p.revents & POLLIN) != 0;
      if (n < 0 && errno != EINTR)
        return false;
    }
    return false;
  }

  bool enter(const std::string& address) {
    std::lock_guard lock(mutex_);
    int& open = open_[address];
    if (maxPerAddress_ > 0 && open >= maxPerAddress_)
      return false;
    ++open;
    return true;
  }
  void leave(const std::string& address) {
    std::lock_guard lock(mutex_);
    if (--open_[address] <= 0)
      open_.erase(address);
  }

  int maxPerAddress_;
  int idleSeconds_;
  std::chrono::milliseconds requestLimit_;
  std::mutex mutex_;
  std::unordered_map<std::string, int> open_;
};

const char* errorText(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 404:
      return "not found";
    case 405:
      return "method not allowed";
    case 413:
      return "the body is too large";
    case 414:
      return "the address is too long";
    case 429:
      return "too many requests";
    default:
      return status >= 500 ? "the server cannot serve this now" : "refused";
  }
}

void setJson(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json");
}

}  // namespace

class GameServer::Impl {
 public:
  Impl(Store& store, GameServerOptions options)
      : options_(std::move(options)),
        service_(store,
                 options_.socialProviderUrl.empty()
                     ? nullptr
                     : std::make_shared<SocialProvider>(options_.socialProviderUrl),
                 options_.clock),
        limiter_(options_.requestsPerSecond, options_.requestBurst),
        http_(options_.maxConnectionsPerAddress, options_.idleSeconds,
              std::chrono::milliseconds(options_.requestMilliseconds)) {
    int threads = options_.threads;
    http_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // The library's default also sets SO_REUSEPORT, which would let a second server share the
    // port silently; a taken port must be an error.
    http_.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http_.set_payload_max_length(options_.maxBodyBytes);
    http_.set_read_timeout(5, 0);
    http_.set_write_timeout(5, 0);
    http_.set_keep_alive_max_count(1000);
    http_.set_keep_alive_timeout(options_.idleSeconds);
    http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (limiter_.allow(req.remote_addr))
        return httplib::Server::HandlerResponse::Unhandled;
      setJson(res, 429, "{\"error\":\"too many requests\"}");
      return httplib::Server::HandlerResponse::Handled;
    });
    http_.Post("/", [this](const httplib::Request& req, httplib::Response& res) {
      Answer answer = service_.handle(req.body);
      setJson(res, answer.status, answer.body);
    });
    http_.Get("/health", [](const httplib::Request&, httplib::Response& res) {
      setJson(res, 200, "{\"status\":\"ok\"}");
    });
    http_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (res.body.empty())
        setJson(res, res.status, std::string("{\"error\":\"") + errorText(res.status) + "\"}");
    });
    http_.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
          setJson(res, 503, "{\"error\":\"the server cannot serve this now\"}");
        });
    if (options_.logRequests) {
      http_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        // Bodies are not logged: they hold account ids and tokens.
        std::fprintf(stderr, "ludo_server: %s %s -> %d from %s\n", req.method.c_str(),
                     req.path.c_str(), res.status, req.remote_addr.c_str());
      });
    }
  }

  void bind() {
    bool bound;
    if (options_.port == 0) {
      port_ = http_.bind_to_any_port(options_.bind);
      bound = port_ > 0;
    } else {
      bound = http_.bind_to_port(options_.bind, options_.port);
      port_ = options_.port;
    }
    if (!bound)
      throw std::runtime_error("cannot listen on " + options_.bind + ":" +
                               std::to_string(options_.port) +
                               ": the port is already in use or the address is not available");
    http_.widenBacklog();
  }

  GameServerOptions options_;
  GameService service_;
  RateLimiter limiter_;
  LimitedServer http_;
  int port_ = 0;
};

GameServer::GameServer(Store& store, GameServerOptions options)
    : impl_(std::make_unique<Impl>(store, std::move(options))) {}

GameServer::~GameServer() {
  stop();
}

void GameServer::bind() {
  impl_->bind();
}

int GameServer::port() const {
  return impl_->port_;
}

void GameServer::start() {
  if (impl_->port_ == 0)
    bind();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([this, ended] {
    impl_->http_.listen_after_bind();
    *ended = true;
  });
  // stop() only reaches a server that has begun to listen.
  while (!impl_->http_.is_running() && !*ended)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void GameServer::stop() {
  if (!thread_.joinable())
    return;
  impl_->http_.stop();
  thread_.join();
}

}  // namespace ludo::server
