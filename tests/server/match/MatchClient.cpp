/*
 * A blocking WebSocket client for match server tests. Calls go out as flat JSON objects built by
 * one helper, and answers come back through next, which runs the io_context for a limited time and
 * splits a frame into event and data. The other readers build on next. open has to come first, as
 * it connects and stores the session token.
 */
#include "tests/server/match/MatchClient.h"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

rapidjson::Document ServerEvent::json() const {
  rapidjson::Document d;
  d.Parse(data.c_str());
  return d;
}

MatchClient::MatchClient(unsigned short port) : ws_(io_), port_(port) {}

MatchClient::~MatchClient() {
  // The error code overload keeps a socket that is already closed from throwing out of the
  // destructor.
  beast::error_code ec;
  beast::get_lowest_layer(ws_).socket().close(ec);
}

// Returns void because the ASSERT macros need it, so a failed step ends open but not the calling
// test. The token sits at the top level of the Session frame, hence the parse of frame and not of
// data.
void MatchClient::open() {
  beast::get_lowest_layer(ws_).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_));
  ws_.handshake("127.0.0.1", "/");
  ws_.text(true);
  ASSERT_EQ(next().event, "SocketResponse");
  ServerEvent s = next();
  ASSERT_EQ(s.event, "Session");
  rapidjson::Document d;
  d.Parse(s.frame.c_str());
  token = d["token"].GetString();
}

void MatchClient::sendRaw(const std::string& frame) {
  beast::error_code ec;
  // A failed write is ignored here; a lost connection shows up as an empty event at the next read.
  ws_.write(net::buffer(frame), ec);
}

namespace {

std::string call(const char* name,
                 const std::function<void(rapidjson::Writer<rapidjson::StringBuffer>&)>& more) {
  rapidjson::StringBuffer b;
  rapidjson::Writer<rapidjson::StringBuffer> w(b);
  w.StartObject();
  w.Key("call");
  w.String(name);
  // Adds its keys while the object is still open, so roll(6) sends
  // {"call":"sendDiceValue","value":6}.
  more(w);
  w.EndObject();
  return b.GetString();
}

}  // namespace

void MatchClient::join(const std::string& userId, int limit, int fee, const std::string& name) {
  sendRaw(call("NewUserJoin", [&](auto& w) {
    w.Key("userId");
    w.String(userId.c_str());
    w.Key("userName");
    w.String(name.c_str());
    w.Key("tableLimit");
    w.Int(limit);
    w.Key("entryFee");
    w.Int(fee);
  }));
}

void MatchClient::createRoom(const std::string& userId, const std::string& code, int limit) {
  sendRaw(call("CreateRoom", [&](auto& w) {
    w.Key("userId");
    w.String(userId.c_str());
    w.Key("userName");
    w.String("host");
    w.Key("roomCode");
    w.String(code.c_str());
    w.Key("tableLimit");
    w.Int(limit);
    w.Key("entryFee");
    w.Int(100);
  }));
}

void MatchClient::joinRoom(const std::string& userId, const std::string& code) {
  sendRaw(call("JoinRoom", [&](auto& w) {
    w.Key("userId");
    w.String(userId.c_str());
    w.Key("userName");
    w.String("friend");
    w.Key("roomCode");
    w.String(code.c_str());
    w.Key("tableLimit");
    w.Int(0);
    w.Key("entryFee");
    w.Int(100);
  }));
}

void MatchClient::roll(int value) {
  sendRaw(call("sendDiceValue", [&](auto& w) {
    w.Key("value");
    w.Int(value);
  }));
}

void MatchClient::move(const std::string& tokenName, int value) {
  sendRaw(call("sendUserMoves", [&](auto& w) {
    w.Key("token");
    w.String(tokenName.c_str());
    w.Key("value");
    w.Int(value);
  }));
}

void MatchClient::leave() {
  sendRaw(call("LeftGame", [](auto&) {}));
}

void MatchClient::resume(const std::string& t) {
  sendRaw(call("Resume", [&](auto& w) {
    w.Key("token");
    w.String(t.c_str());
  }));
}

ServerEvent MatchClient::next(std::chrono::milliseconds wait) {
  ServerEvent e;
  beast::flat_buffer buffer;
  // Stands for "not finished": the handler overwrites it with success or the real error.
  beast::error_code result = net::error::would_block;
  ws_.async_read(buffer, [&](beast::error_code ec, std::size_t) { result = ec; });
  // An io_context that ran out of work stays stopped, and run_for would return at once without
  // this.
  io_.restart();
  io_.run_for(wait);
  if (result == net::error::would_block) {
    // Nothing in time: the connection is given up, so that no read is left hanging.
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
    io_.restart();
    // Lets the cancelled read's handler run now, while buffer and result, which it uses by
    // reference, still exist.
    io_.run();
    return e;
  }
  if (result)
    return e;
  e.frame = beast::buffers_to_string(buffer.data());
  rapidjson::Document d;
  d.Parse(e.frame.c_str());
  // An event or data that is missing or not a string stays empty; the whole text remains in frame.
  if (d.IsObject() && d.HasMember("event") && d["event"].IsString())
    e.event = d["event"].GetString();
  if (d.IsObject() && d.HasMember("data") && d["data"].IsString())
    e.data = d["data"].GetString();
  return e;
}

// Skips and discards events with other names. The wait covers the whole search: with 1000 ms, an
// unrelated event after 300 ms leaves 700 ms for the next read.
ServerEvent MatchClient::expect(const std::string& name, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;
    ServerEvent e = next(left);
    if (e.event == name)
      return e;
    // No event name means a timeout, a closed connection or a frame without one, and the search
    // ends early.
    if (e.event.empty())
      break;
  }
  ADD_FAILURE() << "no " << name << " arrived";
  return {};
}

// Ends the TCP connection without a WebSocket close frame, as a lost network would; close performs
// the closing handshake instead.
void MatchClient::drop() {
  beast::error_code ec;
  beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
  beast::get_lowest_layer(ws_).socket().close(ec);
}

void MatchClient::close() {
  beast::error_code ec;
  ws_.close(beast::websocket::close_code::normal, ec);
}

bool MatchClient::closedByServer() {
  // Frames still on their way are read off first; the bound gives false if the server keeps
  // sending.
  for (int i = 0; i < 100000; ++i)
    if (next(std::chrono::seconds(5)).frame.empty())
      return true;
  return false;
}
