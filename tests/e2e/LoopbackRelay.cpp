#include "tests/e2e/LoopbackRelay.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// After the standard headers: this Boost release's Asio uses std::exchange without including it.
#include <boost/asio.hpp>

namespace e2e {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The value of the query parameter "node" in the request line at the start of `head`.
std::string nodeOf(const std::string& head) {
  // For "GET /match?v=1&node=m2 HTTP/1.1" the query is "v=1&node=m2" and the result "m2". A
  // parameter such as "nodes=3" does not match, as the equals sign is part of the prefix.
  const std::string line = head.substr(0, head.find("\r\n"));
  const size_t question = line.find('?');
  if (question == std::string::npos)
    return "";
  const std::string query = line.substr(question + 1, line.find(' ', question) - question - 1);
  size_t start = 0;
  while (start < query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos)
      end = query.size();
    const std::string part = query.substr(start, end - start);
    if (part.rfind("node=", 0) == 0)
      return part.substr(5);
    start = end + 1;
  }
  return "";
}

// One client, its server and a buffer for each direction. The pending handlers hold the Pair
// through self, so it goes away when the last of them ends.
struct Pair : std::enable_shared_from_this<Pair> {
  explicit Pair(asio::io_context& io) : client(io), server(io) {}
  tcp::socket client, server;
  std::array<char, 8192> up{}, down{};
  std::string head;  // what the client sent before the server was chosen

  void start() {
    // The head was taken off the client's stream for routing, so it must reach the server before
    // anything the pumps read.
    if (!head.empty()) {
      auto self = shared_from_this();
      asio::async_write(server, asio::buffer(head),
                        [self](const boost::system::error_code& error, size_t) {
                          if (error)
                            return self->reset();
                          self->head.clear();
                          self->start();
                        });
      return;
    }
    pump(client, server, up);
    pump(server, client, down);
  }
  // The next read starts only after the write is done, so the buffer is not overwritten while in
  // use and the bytes keep their order.
  void pump(tcp::socket& from, tcp::socket& to, std::array<char, 8192>& buffer) {
    auto self = shared_from_this();
    from.async_read_some(asio::buffer(buffer), [self, &from, &to, &buffer](
                                                   const boost::system::error_code& error,
                                                   size_t n) {
      if (error)
        return self->reset();
      asio::async_write(to, asio::buffer(buffer.data(), n),
                        [self, &from, &to, &buffer](const boost::system::error_code& e, size_t) {
                          if (e)
                            return self->reset();
                          self->pump(from, to, buffer);
                        });
    });
  }
  // Closing both sockets makes the other direction's pending operation fail and call this again,
  // which then finds nothing open.
  void reset() {
    boost::system::error_code ignored;
    for (tcp::socket* s : {&client, &server}) {
      if (s->is_open()) {
        // Linger with zero seconds makes close send a reset instead of an orderly end.
        s->set_option(asio::socket_base::linger(true, 0), ignored);
        s->close(ignored);
      }
    }
  }
};

}  // namespace

struct LoopbackRelay::State {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  int target = 0;
  Clock::time_point refuseUntil{};
  std::atomic<int> refused{0};
  std::vector<std::weak_ptr<Pair>> pairs;
  std::atomic<int> relayed{0};
  std::mutex routesMutex;
  std::map<std::string, int> routes;

  void accept() {
    auto pair = std::make_shared<Pair>(io);
    acceptor.async_accept(pair->client, [this, pair](const boost::system::error_code& error) {
      if (error)
        return;
      // The listening socket stays open in an outage, so a connection is accepted first and then
      // reset.
      if (Clock::now() < refuseUntil) {
        ++refused;
        pair->reset();
      } else {
        bool routing;
        {
          std::lock_guard<std::mutex> lock(routesMutex);
          routing = !routes.empty();
        }
        if (routing)
          route(pair);
        else
          relay(pair, target);
      }
      accept();
    });
  }

  // Reads the request head, then relays to the port its node names (the target port for none).
  void route(const std::shared_ptr<Pair>& pair) {
    // If 8192 bytes hold no blank line, the read fails and the connection is reset.
    auto buffer = std::make_shared<asio::streambuf>(8192);
    asio::async_read_until(pair->client, *buffer, "\r\n\r\n",
                           [this, pair, buffer](const boost::system::error_code& error, size_t) {
                             if (error)
                               return pair->reset();
                             // The read may have gone past the blank line, so the whole buffer is
                             // kept, not only the head.
                             pair->head.assign(asio::buffers_begin(buffer->data()),
                                               asio::buffers_end(buffer->data()));
                             int port = target;
                             {
                               std::lock_guard<std::mutex> lock(routesMutex);
                               auto found = routes.find(nodeOf(pair->head));
                               if (found != routes.end())
                                 port = found->second;
                             }
                             relay(pair, port);
                           });
  }

  void relay(const std::shared_ptr<Pair>& pair, int port) {
    pair->server.async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)),
        [this, pair](const boost::system::error_code& e) {
          if (e)
            return pair->reset();
          ++relayed;
          pairs.push_back(pair);
          pair->start();
        });
  }
};

LoopbackRelay::LoopbackRelay(int targetPort) : state_(std::make_shared<State>()) {
  state_->target = targetPort;
  // Port 0 lets the system choose; the number is read back after bind.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  port_ = state_->acceptor.local_endpoint().port();
  // Accepting starts before the thread does, because run returns at once when it has no work.
  state_->accept();
  thread_ = std::thread([state = state_] { state->io.run(); });
}

LoopbackRelay::~LoopbackRelay() {
  asio::post(state_->io, [state = state_] {
    boost::system::error_code ignored;
    state->acceptor.close(ignored);
    for (auto& weak : state->pairs)
      if (auto pair = weak.lock())
        pair->reset();
    state->io.stop();
  });
  thread_.join();
}

void LoopbackRelay::cut(std::chrono::milliseconds outage) {
  refuseUntil(Clock::now() + outage);
}

void LoopbackRelay::cut() {
  refuseUntil(Clock::time_point::max());
}

void LoopbackRelay::refuseUntil(std::chrono::steady_clock::time_point until) {
  // Refusal and resets share one handler, so a client that reconnects at once already meets the
  // refusal.
  asio::post(state_->io, [state = state_, until] {
    state->refuseUntil = until;
    for (auto& weak : state->pairs)
      if (auto pair = weak.lock())
        pair->reset();
    state->pairs.clear();
  });
}

void LoopbackRelay::restore() {
  // The zero time point is earlier than now, so the next connection is let through.
  asio::post(state_->io, [state = state_] { state->refuseUntil = {}; });
}

void LoopbackRelay::routeNode(const std::string& node, int port) {
  // From the first route on, new connections wait for their request head before a server is
  // chosen.
  std::lock_guard<std::mutex> lock(state_->routesMutex);
  state_->routes[node] = port;
}

int LoopbackRelay::connectionsRelayed() const {
  return state_->relayed.load();
}

int LoopbackRelay::connectionsRefused() const {
  return state_->refused.load();
}

}  // namespace e2e
