#include "server/game/GameServer.h"

// Boost 1.74 uses std::exchange without including <utility> itself.
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/game/GameService.h"
#include "server/net/Accept.h"

namespace ludo::server {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// Requests a connection may make before it is closed (the client opens another).
constexpr int kRequestsPerConnection = 1000;
// After an answer that ends a connection, what the client still sends is read and dropped for
// this long (and up to kLingerBytes), so that the client reads the answer instead of a reset.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 1 << 20;
// Connections turned away at accept that may linger at once; more are closed at once.
constexpr int kMaxRefusedLingering = 16;
// Out of descriptors, accepting pauses this long between tries.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

constexpr char kBusy[] = R"({"error":"the server cannot serve this now"})";

using listener::addressText;
using listener::outOfDescriptors;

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

// The answers to a connection turned away at accept, before any of its bytes is read.
constexpr char kTooManyFromAddress[] =
    "HTTP/1.1 429 Too Many Requests\r\n"
    "Content-Type: application/json\r\n"
    "Content-Length: 47\r\n"
    "Connection: close\r\n"
    "\r\n"
    "{\"error\":\"too many connections from this host\"}";
constexpr char kServerFull[] =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Type: application/json\r\n"
    "Content-Length: 44\r\n"
    "Connection: close\r\n"
    "\r\n"
    "{\"error\":\"the server cannot serve this now\"}";
constexpr std::size_t bodyLength(const char* answer, std::size_t size) {
  for (std::size_t i = 0; i + 3 < size; ++i)
    if (answer[i] == '\r' && answer[i + 1] == '\n' && answer[i + 2] == '\r' &&
        answer[i + 3] == '\n')
      return size - i - 4;
  return 0;
}
static_assert(bodyLength(kTooManyFromAddress, sizeof kTooManyFromAddress - 1) == 47);
static_assert(bodyLength(kServerFull, sizeof kServerFull - 1) == 44);

const char* errorText(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 404:
      return "not found";
    case 413:
      return "the body is too large";
    case 429:
      return "too many requests";
    default:
      return status >= 500 ? "the server cannot serve this now" : "refused";
  }
}

std::string errorBody(int status) {
  return std::string("{\"error\":\"") + errorText(status) + "\"}";
}

// The threads that run the operations, with a bounded queue: a request that finds the threads
// busy and the queue full is refused at once instead of waiting without end. A thread that runs
// out of work looks for more for a moment before it sleeps, so that under a steady stream of
// requests a request rarely waits for a sleeping thread to be woken.
class OperationThreads {
 public:
  OperationThreads(int threads, int queued)
      : capacity_(static_cast<std::size_t>(std::max(1, threads) + std::max(0, queued))) {
    for (int i = 0; i < std::max(1, threads); ++i)
      threads_.emplace_back([this] { run(); });
  }
  ~OperationThreads() { join(); }

  // Queues `work`; false (and nothing queued) when the threads and the queue are full.
  bool tryPost(std::function<void()> work) {
    std::unique_lock lock(mutex_);
    if (stopping_ || queue_.size() + running_ >= capacity_)
      return false;
    queue_.push_back(std::move(work));
    waiting_.store(queue_.size(), std::memory_order_release);
    const bool wake = queue_.size() > looking_.load(std::memory_order_acquire);
    lock.unlock();
    if (wake)
      ready_.notify_one();
    return true;
  }

  // Runs what is queued, then ends the threads.
  void join() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_)
      t.join();
    threads_.clear();
  }

 private:
  static constexpr auto kLook = std::chrono::microseconds(100);

  void run() {
    for (;;) {
      looking_++;
      const auto until = Clock::now() + kLook;
      while (waiting_.load(std::memory_order_acquire) == 0 && Clock::now() < until)
        std::this_thread::yield();
      looking_--;
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty() || stopping_; });
        if (queue_.empty())
          return;  // stopping, and nothing is left
        work = std::move(queue_.front());
        queue_.pop_front();
        waiting_.store(queue_.size(), std::memory_order_release);
        ++running_;
      }
      work();
      std::lock_guard lock(mutex_);
      --running_;
    }
  }

  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::atomic<std::size_t> waiting_{0};
  std::atomic<std::size_t> looking_{0};
  std::vector<std::thread> threads_;
};

}  // namespace

class Connection;

class GameServer::Impl {
 public:
  Impl(Store& store, GameServerOptions options)
      : options_(std::move(options)),
        service_(store,
                 options_.socialProviderUrl.empty()
                     ? nullptr
                     : std::make_shared<SocialProvider>(options_.socialProviderUrl),
                 options_.clock, options_.newGuestsPerHour),
        limiter_(options_.requestsPerSecond, options_.requestBurst),
        ios_(makeContexts(options_.ioThreads)),
        workers_(options_.threads, options_.queuedRequests) {}

  ~Impl() {
    if (spare_ >= 0)
      ::close(spare_);
  }

  void bind() {
    beast::error_code ec;
    const auto address = net::ip::make_address(options_.bind, ec);
    if (!ec) {
      const tcp::endpoint endpoint(address, static_cast<unsigned short>(options_.port));
      acceptor_.open(endpoint.protocol(), ec);
      // No SO_REUSEPORT: a second server on the same port must be an error, not a silent share.
      if (!ec)
        acceptor_.set_option(net::socket_base::reuse_address(true), ec);
      if (!ec)
        acceptor_.bind(endpoint, ec);
      // The system's largest backlog: a crowd signing in at once is queued, not reset.
      if (!ec)
        acceptor_.listen(net::socket_base::max_listen_connections, ec);
      if (!ec)
        acceptor_.native_non_blocking(true, ec);
    }
    if (ec) {
      beast::error_code ignored;
      acceptor_.close(ignored);
      throw std::runtime_error("cannot listen on " + options_.bind + ":" +
                               std::to_string(options_.port) +
                               ": the port is already in use or the address is not available");
    }
    port_ = acceptor_.local_endpoint().port();
    // One descriptor held in reserve: out of descriptors, it lets a waiting client be accepted
    // and closed at once instead of waiting in the queue.
    spare_ = listener::openSpareDescriptor();
  }

  void start() {
    if (!acceptor_.is_open())
      bind();
    accept();
    // A socket thread whose loop has no connection yet waits for one instead of returning.
    for (auto& io : ios_)
      busy_.push_back(net::make_work_guard(*io));
    for (int i = 0; i < std::max(1, options_.ioThreads); ++i)
      threads_.emplace_back([this, i] { ios_[static_cast<std::size_t>(i)]->run(); });
  }

  void stop();

  // Connections are spread over the socket threads in turn; each thread has an event loop of its
  // own, so a connection's handlers never need a lock or a strand.
  void accept() {
    net::io_context& next = *ios_[nextContext_++ % ios_.size()];
    acceptor_.async_accept(next, [this](beast::error_code ec, tcp::socket s) {
      if (!acceptor_.is_open() || ec == net::error::operation_aborted)
        return;
      if (ec) {
        if (outOfDescriptors(ec))
          return pauseAccepting();
        return accept();
      }
      admit(std::move(s));
      accept();
    });
  }

  // Out of descriptors: the clients waiting in the queue are accepted and closed with the one
  // descriptor held in reserve (a clear refusal rather than a hanging connect), and accepting
  // waits a moment instead of spinning on the same error.
  void pauseAccepting() {
    refusedConnections_ += refuseQueued();
    auto now = Clock::now();
    if (now - lastDescriptorLog_ >= std::chrono::seconds(1)) {
      lastDescriptorLog_ = now;
      std::fprintf(stderr,
                   "ludo_server: game server out of file descriptors; refusing new connections\n");
    }
    acceptPause_.expires_after(kAcceptPause);
    acceptPause_.async_wait([this](beast::error_code ec) {
      if (!ec && acceptor_.is_open())
        accept();
    });
  }

  int refuseQueued() { return listener::refuseWaiting(acceptor_.native_handle(), spare_); }

  void admit(tcp::socket socket);

  // A connection turned away at accept: its answer goes out, then what it sends is dropped for a
  // moment so that it reads the answer; with too many lingering already, it is closed at once.
  void refuse(tcp::socket socket, const char* answer, std::size_t size) {
    refusedConnections_++;
    if (refusedLingering_.fetch_add(1) >= kMaxRefusedLingering) {
      refusedLingering_--;
      ssize_t ignored = ::send(socket.native_handle(), answer, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      (void)ignored;
      beast::error_code ec;
      socket.shutdown(tcp::socket::shutdown_both, ec);
      return;
    }
    struct Refused {
      beast::tcp_stream stream;
      char scratch[4096];
      std::size_t dropped = 0;
      std::atomic<int>& count;
      Refused(tcp::socket s, std::atomic<int>& c) : stream(std::move(s)), count(c) {}
      ~Refused() { count--; }
    };
    auto r = std::make_shared<Refused>(std::move(socket), refusedLingering_);
    r->stream.expires_after(kLinger);
    net::async_write(r->stream, net::buffer(answer, size), [r](beast::error_code ec, std::size_t) {
      if (ec)
        return;
      r->stream.socket().shutdown(tcp::socket::shutdown_send, ec);
      drain(r);
    });
  }

  template <typename Lingering>
  static void drain(std::shared_ptr<Lingering> r) {
    r->stream.async_read_some(net::buffer(r->scratch), [r](beast::error_code ec, std::size_t n) {
      r->dropped += n;
      if (!ec && r->dropped < kLingerBytes)
        drain(r);
    });
  }

  // Runs an operation on the operation threads; false (and nothing run) when they and their
  // queue are full.
  template <typename Work>
  bool tryWork(Work work) {
    return workers_.tryPost(std::move(work));
  }

  void left(Connection* connection, const std::string& address) {
    std::lock_guard lock(mutex_);
    auto it = perAddress_.find(address);
    if (it != perAddress_.end() && --it->second <= 0)
      perAddress_.erase(it);
    connections_.erase(connection);
    openConnections_--;
    if (connections_.empty())
      drained_.notify_all();
  }

  GameServerOptions options_;
  GameService service_;
  RateLimiter limiter_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> openConnections_{0};
  std::atomic<std::uint64_t> refusedConnections_{0};
  std::atomic<int> refusedLingering_{0};
  int port_ = 0;

  std::mutex mutex_;
  std::condition_variable drained_;
  std::unordered_map<std::string, int> perAddress_;
  std::map<Connection*, std::weak_ptr<Connection>> connections_;

  // Declared last so that they go first: their handlers still hold connections.
  static std::vector<std::unique_ptr<net::io_context>> makeContexts(int count) {
    std::vector<std::unique_ptr<net::io_context>> contexts;
    for (int i = 0; i < std::max(1, count); ++i)
      contexts.push_back(std::make_unique<net::io_context>(1));
    return contexts;
  }
  std::vector<std::unique_ptr<net::io_context>> ios_;
  std::size_t nextContext_ = 0;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> busy_;
  tcp::acceptor acceptor_{*ios_.front()};
  net::steady_timer acceptPause_{*ios_.front()};
  Clock::time_point lastDescriptorLog_{};
  int spare_ = -1;
  std::vector<std::thread> threads_;
  OperationThreads workers_;
};

// One admitted connection: requests in turn, keep-alive between them. Everything it does runs on
// its strand; an operation runs on the operation threads and posts its answer back.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, GameServer::Impl& server, std::string address)
      : stream_(std::move(socket)), server_(server), address_(std::move(address)) {}
  ~Connection() { server_.left(this, address_); }

  void start() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->waitForRequest(); });
  }

  // The server stops: a connection between requests, or in the middle of reading one, closes;
  // one with an operation under way answers it first and closes then.
  void stopIfReading() {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->phase_ == Phase::Idle || self->phase_ == Phase::Reading)
        self->close();
    });
  }

 private:
  enum class Phase { Idle, Reading, Working, Writing, Closing };

  // Keep-alive: the next request must begin within the idle time.
  void waitForRequest() {
    if (server_.stopping_)
      return close();
    if (buffer_.size() > 0)
      return readHead();
    // An idle connection keeps no room for the large request it may have sent before.
    if (buffer_.capacity() > 8192)
      buffer_.shrink_to_fit();
    phase_ = Phase::Idle;
    stream_.expires_after(std::chrono::seconds(server_.options_.idleSeconds));
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->buffer_.commit(n);
                              if (ec)
                                return self->close();
                              self->readHead();
                            });
  }

  // From the request's first byte, its head and its body must be in within the request's time,
  // however the client spaces its bytes.
  void readHead() {
    phase_ = Phase::Reading;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_.options_.maxHeadBytes));
    parser_->body_limit(server_.options_.maxBodyBytes);
    stream_.expires_after(std::chrono::milliseconds(server_.options_.requestMilliseconds));
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec)
                                return self->unreadable(ec);
                              self->onHead();
                            });
  }

  void onHead() {
    const auto& request = parser_->get();
    // A client that asks before it sends its body is told to go on (curl asks, for bodies over
    // 1 KiB).
    if (beast::iequals(request[http::field::expect], "100-continue") && !parser_->is_done()) {
      static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      net::async_write(stream_, net::buffer(kContinue, sizeof kContinue - 1),
                       [self = shared_from_this()](beast::error_code ec, std::size_t) {
                         if (ec)
                           return self->close();
                         self->readBody();
                       });
      return;
    }
    readBody();
  }

  void readBody() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec)
                         return self->unreadable(ec);
                       self->onRequest();
                     });
  }

  // A request that could not be read: a malformed one is answered 400, one over the body cap 413
  // (both close the connection); one cut off or too slow is closed without an answer.
  void unreadable(beast::error_code ec) {
    if (&ec.category() != &http::make_error_code(http::error::end_of_stream).category() ||
        ec == http::error::end_of_stream || ec == http::error::partial_message) {
      return close();
    }
    keepAlive_ = false;
    version_ = 11;
    head_ = false;
    method_ = parser_ ? std::string(parser_->get().method_string()) : std::string();
    target_ = parser_ ? std::string(parser_->get().target()) : std::string();
    const int status = ec == http::error::body_limit ? 413 : 400;
    answer(status, errorBody(status));
  }

  void onRequest() {
    stream_.expires_never();
    phase_ = Phase::Working;
    auto& request = parser_->get();
    version_ = request.version() == 10 ? 10 : 11;
    keepAlive_ = request.keep_alive() && ++served_ < kRequestsPerConnection;
    method_ = std::string(request.method_string());
    target_ = std::string(request.target());
    head_ = request.method() == http::verb::head;
    if (!server_.limiter_.allow(address_))
      return answer(429, errorBody(429));
    const std::string path = target_.substr(0, target_.find('?'));
    if (path == "/health" &&
        (request.method() == http::verb::get || request.method() == http::verb::head))
      return answer(200, R"({"status":"ok"})");
    if (path != "/" || request.method() != http::verb::post)
      return answer(404, errorBody(404));
    // The operation thread starts the answer's write itself: nothing else touches the connection
    // while its operation runs, and the answer goes out one hand-over sooner. What follows the
    // write runs on the socket thread again.
    auto self = shared_from_this();
    bool queued = server_.tryWork([self, body = std::move(request.body())] {
      Answer result = self->server_.service_.handle(body, self->address_);
      self->answer(result.status, result.body, false);
    });
    if (!queued)
      answer(503, kBusy);
  }

  // Writes the answer. The common case, a small answer into an empty send buffer, goes out in one
  // send from the calling thread; the rest of a larger one follows asynchronously.
  // `onSocketThread` is false when an operation thread calls it, with the connection its own
  // until the answer is out.
  void answer(int status, const std::string& body, bool onSocketThread = true) {
    phase_ = Phase::Writing;
    parser_.reset();
    if (server_.stopping_)
      keepAlive_ = false;
    out_.clear();
    out_ += version_ == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    out_ += std::to_string(status);
    out_ += ' ';
    const auto reason = http::obsolete_reason(static_cast<http::status>(status));
    out_.append(reason.data(), reason.size());
    out_ += "\r\nContent-Type: application/json\r\nContent-Length: ";
    out_ += std::to_string(body.size());  // for HEAD too: the length of the answer to a GET
    out_ += "\r\n";
    if (!keepAlive_)
      out_ += "Connection: close\r\n";
    else if (version_ == 10)
      out_ += "Connection: keep-alive\r\n";
    out_ += "\r\n";
    if (!head_)
      out_ += body;
    if (server_.options_.logRequests) {
      // Bodies are not logged: they hold account ids and tokens.
      const std::string path = target_.substr(0, std::min<std::size_t>(target_.find('?'), 200));
      std::fprintf(stderr, "ludo_server: %s %s -> %d from %s\n", method_.c_str(), path.c_str(),
                   status, address_.c_str());
    }
    ssize_t sent;
    do
      sent = ::send(stream_.socket().native_handle(), out_.data(), out_.size(),
                    MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    if (sent == static_cast<ssize_t>(out_.size()))
      return answered(onSocketThread);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return onSocketThread ? close() : post([](Connection& c) { c.close(); });
    const std::size_t done = sent > 0 ? static_cast<std::size_t>(sent) : 0;
    stream_.expires_after(std::chrono::milliseconds(server_.options_.writeMilliseconds));
    net::async_write(stream_, net::buffer(out_.data() + done, out_.size() - done),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec)
                         return self->close();
                       self->answered(true);
                     });
  }

  template <typename Then>
  void post(Then then) {
    net::post(stream_.get_executor(), [self = shared_from_this(), then] { then(*self); });
  }

  // The answer is out: the next request, or the end of the connection.
  void answered(bool onSocketThread) {
    if (onSocketThread) {
      if (!keepAlive_)
        return lingeringClose();
      return waitForRequest();
    }
    // On an operation thread only the plain case goes on here: the wait for the next request
    // starts from here, so that the socket thread wakes only when that request comes.
    if (!keepAlive_ || buffer_.size() > 0 || server_.stopping_)
      return post([](Connection& c) { c.answered(true); });
    auto executor = stream_.get_executor();
    if (buffer_.capacity() > 8192)
      buffer_.shrink_to_fit();
    stream_.expires_after(std::chrono::seconds(server_.options_.idleSeconds));
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->buffer_.commit(n);
                              if (ec)
                                return self->close();
                              self->readHead();
                            });
    // Only now may the server's stop close it from the socket thread; the read may even have
    // completed there already, and then the phase is not this thread's to set.
    Phase writing = Phase::Writing;
    phase_.compare_exchange_strong(writing, Phase::Idle);
    if (server_.stopping_) {
      net::post(executor, [self = shared_from_this()] {
        if (self->phase_ == Phase::Idle)
          self->close();
      });
    }
  }

  // The answer is out; the connection ends. What the client still sends (the rest of a body over
  // the cap, say) is read and dropped for a moment, so that the client reads the answer before
  // the connection goes, not a reset.
  void lingeringClose() {
    phase_ = Phase::Closing;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec)
      return close();
    buffer_.consume(buffer_.size());
    stream_.expires_after(kLinger);
    drain();
  }

  void drain() {
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->dropped_ += n;
                              if (ec || self->dropped_ >= kLingerBytes)
                                return self->close();
                              self->drain();
                            });
  }

  void close() {
    phase_ = Phase::Closing;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }

  beast::tcp_stream stream_;
  GameServer::Impl& server_;
  const std::string address_;
  beast::flat_buffer buffer_{server_.options_.maxHeadBytes + server_.options_.maxBodyBytes + 4096};
  std::optional<http::request_parser<http::string_body>> parser_;
  // Atomic: the server's stop reads it from the connection's socket thread while an operation
  // thread writes the answer.
  std::atomic<Phase> phase_{Phase::Idle};
  bool keepAlive_ = true;
  bool head_ = false;
  unsigned version_ = 11;
  int served_ = 0;
  std::string method_;
  std::string target_;
  std::string out_;  // the answer being written
  std::size_t dropped_ = 0;
};

void GameServer::Impl::admit(tcp::socket socket) {
  beast::error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec)
    return;  // gone already
  const std::string address = addressText(peer);
  // Answers go out as soon as they are written, not after the client's delayed ACK.
  socket.set_option(tcp::no_delay(true), ec);
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(mutex_);
    const int limit = options_.maxConnections;
    if (stopping_ || (limit > 0 && connections_.size() >= static_cast<std::size_t>(limit))) {
      refuse(std::move(socket), kServerFull, sizeof kServerFull - 1);
      return;
    }
    int& fromAddress = perAddress_[address];
    if (options_.maxConnectionsPerAddress > 0 && fromAddress >= options_.maxConnectionsPerAddress) {
      refuse(std::move(socket), kTooManyFromAddress, sizeof kTooManyFromAddress - 1);
      return;
    }
    ++fromAddress;
    openConnections_++;
    connection = std::make_shared<Connection>(std::move(socket), *this, address);
    connections_[connection.get()] = connection;
  }
  connection->start();
}

void GameServer::Impl::stop() {
  if (threads_.empty())
    return;
  stopping_ = true;
  net::post(acceptor_.get_executor(), [this] {
    beast::error_code ignored;
    acceptor_.close(ignored);
    acceptPause_.cancel();
  });
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard lock(mutex_);
    for (auto& [_, weak] : connections_)
      if (auto c = weak.lock())
        open.push_back(std::move(c));
  }
  for (auto& c : open)
    c->stopIfReading();
  open.clear();
  // The operations under way are answered; lingering closes end within their moment.
  {
    std::unique_lock lock(mutex_);
    drained_.wait_for(
        lock,
        std::chrono::milliseconds(options_.requestMilliseconds + options_.writeMilliseconds) +
            kLinger,
        [this] { return connections_.empty(); });
  }
  for (auto& io : ios_)
    io->stop();
  for (auto& t : threads_)
    t.join();
  threads_.clear();
  workers_.join();
}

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
  impl_->start();
}

void GameServer::stop() {
  impl_->stop();
}

GameServer::Stats GameServer::stats() const {
  Stats s;
  s.openConnections = impl_->openConnections_;
  s.refusedConnections = impl_->refusedConnections_;
  return s;
}

}  // namespace ludo::server
