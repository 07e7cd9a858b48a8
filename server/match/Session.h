// One WebSocket connection of the match server: it reads the client's calls on its event loop,
// hands a seat request to the server and a seated player's calls to its table, and writes the
// frames queued for it in order.
#pragma once

#include <chrono>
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
  void onFirstByte(beast::error_code ec);
  void onRead(beast::error_code ec);
  void handle(const std::string& text);
  void refuse(const std::string& reason);
  // Queues a frame, and sends what is queued unless `flush` is false (more frames follow).
  void queue(const Message& message, bool flush = true);
  void closed(bool clean);
  bool withinFloodLimit();
  tcp::socket& socket() { return ws_.next_layer().next_layer(); }

  websocket::stream<Outbound> ws_;
  MatchServer::Impl& server_;
  const std::string address_;
  // A client's frame as it is read: its first byte fits in the string itself, so a connection
  // waiting for its next frame holds no read buffer; the rest is read once that byte is in.
  std::string frame_;
  net::dynamic_string_buffer<char, std::char_traits<char>, std::allocator<char>> frameBuffer_{
      frame_};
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
