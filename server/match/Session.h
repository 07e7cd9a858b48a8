// One WebSocket connection of the match server: it reads the client's calls on its event loop,
// hands a seat request to the server and a seated player's calls to its table, and writes the
// frames queued for it in order.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/match/Clock.h"
#include "server/match/MatchServer.h"
#include "server/match/Net.h"
#include "server/match/Outbound.h"

namespace ludo::match {

class Table;

class Session : public std::enable_shared_from_this<Session> {
 public:
  // `address` is the peer's, admitted by the server's per-address count.
  Session(tcp::socket&& socket, MatchServer::Impl& server, std::string address);
  ~Session();
  void run();
  // Thread-safe: queues a frame for this connection.
  void send(Message message);
  // Thread-safe: queues frames for this connection, to leave together.
  void send(std::vector<Message> messages);
  // Thread-safe: the table this connection now plays at (or none).
  void bind(std::shared_ptr<Table> table, int seat, std::string alias);
  // Thread-safe: drops the connection without a closing handshake.
  void cut();
  // Thread-safe: sends the player to the process of the cluster that runs its table (a
  // "Redirect" frame), then closes with the closing handshake; no frame after it is acted on.
  void redirect(const std::string& node, const std::string& ticket);
  // With the server's threads stopped: lets go of the table.
  void detachNow() { table_.reset(); }
  const std::string& token() const { return token_; }
  net::any_io_executor executor() { return ws_.get_executor(); }
  // A short name for log lines: the alias of its seat once seated, else a connection number.
  std::string label() const;

 private:
  void onUpgradeRequest(beast::error_code ec);
  void onAccept(beast::error_code ec);
  void readNext();
  void onRead(beast::error_code ec);
  void handle(const std::string& text);
  void refuse(const std::string& reason);
  // Queues a frame, and sends what is queued unless `flush` is false (more frames follow).
  void queue(const Message& message, bool flush = true);
  void queueAll(const std::vector<Message>& messages);
  bool onOwnLoop();
  void closed(bool clean);
  bool withinFloodLimit();
  tcp::socket& socket() { return ws_.next_layer().next_layer(); }

  websocket::stream<Outbound> ws_;
  MatchServer::Impl& server_;
  const std::string address_;
  // A client's frame as it is read, into a string that grows in steps: a connection waiting for
  // its next frame holds the first step only, which takes a play call whole, so a frame is read
  // in one read of the stream (each read of the stream resets its keep-alive timer, and one that
  // finds its bytes already in would finish in a handler of its own).
  class FrameBuffer {
   public:
    using const_buffers_type = net::const_buffer;
    using mutable_buffers_type = net::mutable_buffer;
    static constexpr std::size_t kFirstStep = 256;

    explicit FrameBuffer(std::string& text) : text_(text) {}
    std::size_t size() const { return text_.size(); }
    // The stream sizes its next read by the room left: a first step, then the size so far again.
    std::size_t max_size() const { return size() + std::max(kFirstStep, size()); }
    std::size_t capacity() const { return text_.capacity(); }
    const_buffers_type data() const { return text_.data(); }
    mutable_buffers_type prepare(std::size_t n) { return text_.prepare(n); }
    void commit(std::size_t n) { text_.commit(n); }
    void consume(std::size_t n) { text_.consume(n); }

   private:
    net::dynamic_string_buffer<char, std::char_traits<char>, std::allocator<char>> text_;
  };
  std::string frame_;
  FrameBuffer frameBuffer_{frame_};
  // The upgrade request while it is read and checked, with its deadline: gone once the
  // handshake takes it.
  struct Upgrade {
    explicit Upgrade(const net::any_io_executor& executor) : deadline(executor) {}
    beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    net::steady_timer deadline;
  };
  std::unique_ptr<Upgrade> upgrade_;
  bool open_ = false;
  bool closed_ = false;
  bool seatAsked_ = false;
  bool redirected_ = false;
  const std::string token_;
  const std::uint64_t number_;
  std::shared_ptr<Table> table_;
  int seat_ = -1;
  std::string alias_;
  double floodTokens_;
  Clock::TimePoint floodAt_;
};

}  // namespace ludo::match
