#include "tests/e2e/LoopbackRelay.h"

#include <array>
#include <atomic>
#include <utility>
#include <vector>

// After the standard headers: this Boost release's Asio uses std::exchange without including it.
#include <boost/asio.hpp>

namespace e2e {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct Pair : std::enable_shared_from_this<Pair> {
  explicit Pair(asio::io_context& io) : client(io), server(io) {}
  tcp::socket client, server;
  std::array<char, 8192> up{}, down{};

  void start() {
    pump(client, server, up);
    pump(server, client, down);
  }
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
  void reset() {
    boost::system::error_code ignored;
    for (tcp::socket* s : {&client, &server}) {
      if (s->is_open()) {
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
  std::vector<std::weak_ptr<Pair>> pairs;
  std::atomic<int> relayed{0};

  void accept() {
    auto pair = std::make_shared<Pair>(io);
    acceptor.async_accept(pair->client, [this, pair](const boost::system::error_code& error) {
      if (error)
        return;
      if (Clock::now() < refuseUntil) {
        pair->reset();
      } else {
        pair->server.async_connect(
            tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(target)),
            [this, pair](const boost::system::error_code& e) {
              if (e)
                return pair->reset();
              ++relayed;
              pairs.push_back(pair);
              pair->start();
            });
      }
      accept();
    });
  }
};

LoopbackRelay::LoopbackRelay(int targetPort) : state_(std::make_shared<State>()) {
  state_->target = targetPort;
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  port_ = state_->acceptor.local_endpoint().port();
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
  asio::post(state_->io, [state = state_, outage] {
    state->refuseUntil = Clock::now() + outage;
    for (auto& weak : state->pairs)
      if (auto pair = weak.lock())
        pair->reset();
    state->pairs.clear();
  });
}

int LoopbackRelay::connectionsRelayed() const {
  return state_->relayed.load();
}

}  // namespace e2e
