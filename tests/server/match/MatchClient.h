// A scripted player for the match server's tests: a real WebSocket connection on loopback that
// sends the host's calls and waits for the server's events, one at a time, in order.
#pragma once

#include <chrono>
#include <string>

#include <rapidjson/document.h>

// Boost 1.74 uses std::exchange without including <utility> itself.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

struct ServerEvent {
  std::string event;                 // empty when the connection ended or nothing came in time
  std::string data;                  // the message text, for events that carry one
  std::string frame;                 // the whole frame
  rapidjson::Document json() const;  // data parsed
};

class MatchClient {
 public:
  explicit MatchClient(unsigned short port);
  ~MatchClient();

  // Reads SocketResponse and Session; keeps the token.
  void open();
  void sendRaw(const std::string& frame);
  void join(const std::string& userId, int limit, int fee, const std::string& name = "player");
  void createRoom(const std::string& userId, const std::string& code, int limit);
  void joinRoom(const std::string& userId, const std::string& code);
  void roll(int value = 3);
  void move(const std::string& token, int value);
  void leave();
  void resume(const std::string& token);

  // The next event (waiting up to `wait`); an empty event when the connection ended or timed out.
  ServerEvent next(std::chrono::milliseconds wait = std::chrono::seconds(10));
  // The next event named `name`, skipping others; fails the test when it does not come.
  ServerEvent expect(const std::string& name,
                     std::chrono::milliseconds wait = std::chrono::seconds(10));
  // Drops the connection without a closing handshake.
  void drop();
  // Closes with the closing handshake.
  void close();
  // Reads until the server ends the connection (true) or keeps sending for too long.
  bool closedByServer();

  std::string token;

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  unsigned short port_;
};
