// The desktop host's match connection: a WebSocket client on a thread of its own that carries the
// game's match calls to the match server and hands every server message to the library's native
// callbacks, as the phone's host application does. A connection that drops is resumed with the
// server's resume token, and a "Redirect" to another match-server process is followed in the same
// way; the library hears only of a loss that cannot be mended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/host/HostRegistry.h"

namespace desktop_app {

// Where a match server listens: host, port and request path of a "ws://" address.
struct MatchServerAddress {
  std::string host;
  std::string port;
  std::string path;
};
// None for anything but "ws://host[:port][/path]" (the port defaults to 80, the path to "/").
std::optional<MatchServerAddress> parseMatchServerUrl(const std::string& url);
// A request target (path and query) with its query parameter "node" set to `node`, replacing any
// earlier one; the path and the other parameters stay as they are.
std::string withNodeParameter(const std::string& target, const std::string& node);
// LUDO_MATCH_SERVER_URL from the environment when set, else the build's value.
std::string matchServerUrl();

class MatchConnection {
 public:
  struct Timing {
    // How long opening the connection (name lookup, TCP, WebSocket handshake) may take.
    std::chrono::milliseconds connectTimeout{5000};
    // How long a dropped connection is tried again; the server keeps the seat for 30 s.
    std::chrono::milliseconds resumeWindow{25000};
    // Pause before the first new attempt; it doubles up to one second.
    std::chrono::milliseconds firstRetry{100};
    // A connection silent for this long counts as dropped (pings are sent in between).
    std::chrono::milliseconds idleTimeout{10000};
  };

  enum class State { Closed, Connecting, Open, Resuming };

  // Redirects followed one after another without a "Resumed" in between; the next one counts as
  // a lost connection.
  static constexpr int kMaxRedirectsInRow = 3;

  explicit MatchConnection(std::string url);
  MatchConnection(std::string url, Timing timing);
  // Closes any connection without telling the library and stops the connection's thread.
  ~MatchConnection();
  MatchConnection(const MatchConnection&) = delete;
  MatchConnection& operator=(const MatchConnection&) = delete;

  // Registers the host methods of the match bridge under their names and JNI signatures.
  void registerInto(host::HostRegistry& registry);

  // "SocketConnection": opens a new connection (closing an earlier one). The server's
  // "SocketResponse" reaches the library; a connection that cannot be made is reported as
  // "SocketDisConnect", so that the screen waiting for it moves on.
  void open();
  // "SocketDisconnect": closes the connection; the library is not called back.
  void close();
  // Sends one call of the protocol, e.g. {"call":"sendDiceValue","value":3}. While a dropped
  // connection is being resumed (or a new one opened) calls wait and go out once it is back; with
  // no connection they are dropped.
  void send(std::string frame);
  // "FullUpdate": asks the server for the match state and waits briefly for the answer; the last
  // state known (empty when none) if none comes.
  std::string fullUpdate();

  State state() const;
  // How many times a dropped or redirected connection was resumed since the last open().
  int resumedCount() const;
  // Whether a connection dropped now would be resumed: the server has given it a session token.
  bool resumable() const;

 private:
  struct Link;
  struct Shared;

  std::unique_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace desktop_app
