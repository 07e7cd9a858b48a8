// One WebSocket connection of the match server: it reads the client's calls on its own strand,
// hands a seat request to the server and a seated player's calls to its table, and writes the
// frames queued for it in order.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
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
  void onRead(beast::error_code ec, std::size_t bytes);
  void handle(const std::string& text);
  void refuse(const std::string& reason);
  // Queues a frame, and sends what is queued unless `flush` is false (more frames follow).
  void queue(const Message& message, bool flush = true);
  void closed(bool clean);
  bool withinFloodLimit();

  websocket::stream<Outbound> ws_;
  MatchServer::Impl& server_;
  const std::string address_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> upgrade_;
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
