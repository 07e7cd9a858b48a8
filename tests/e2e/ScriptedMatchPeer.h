// A scripted match server for the connection tests: a WebSocket listener on a loopback port that
// greets each connection as the match server does ("SocketResponse", then "Session" with a fresh
// token), answers a resume, records every frame it receives, and lets a test send frames, cut the
// connection or refuse the WebSocket upgrade, and can play a process of a cluster that redirects
// its players. It runs on a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class ScriptedMatchPeer {
 public:
  struct Received {
    int connection;     // 1 for the first connection accepted, and so on
    std::string frame;  // the text frame as it arrived
  };

  // What a "FullUpdate" call is answered with.
  static constexpr const char* kFullState = "{\"turn\":\"b\"}";

  ScriptedMatchPeer();
  ~ScriptedMatchPeer();
  ScriptedMatchPeer(const ScriptedMatchPeer&) = delete;
  ScriptedMatchPeer& operator=(const ScriptedMatchPeer&) = delete;

  int port() const { return port_; }
  std::string url() const;

  // Answers the upgrade request with 403 instead of opening the WebSocket.
  void refuseUpgrades(bool refuse);
  // Whether a "Resume" with a token this peer issued is answered with "Session" and "Resumed"
  // (the default) or with "Error".
  void acceptResumes(bool accept);

  // Also answers a "Resume" with `token`, which another peer handed out in a redirect.
  void acceptToken(const std::string& token);
  // Answers every "Resume" with a "Redirect" to `node` (with a fresh token that this peer then
  // accepts) and closes the connection.
  void redirectResumes(const std::string& node);

  // Sends a text frame on the newest open connection.
  void send(const std::string& frame);
  // Sends a text frame on the newest open connection and then closes it (a closing handshake),
  // as a server does after a "Redirect".
  void sendAndClose(const std::string& frame);
  // Sends {"event":event,"data":data}.
  void sendEvent(const std::string& event, const std::string& data);
  // Resets the newest connection's TCP socket, as a network that fails does.
  void cut();
  // The connection that receives the next frame reads nothing after it, with a small receive
  // buffer, so that a large frame from the client stalls in its write.
  void stallAfterNextFrame();
  // Bytes that have arrived on the stalled connection and wait to be read.
  size_t stalledBytes() const;
  // Ends the sending side of the newest connection (TCP FIN, no closing handshake); it still
  // reads as before.
  void halfClose();
  // Stops accepting and resets every connection: the server is gone.
  void stop();

  std::vector<Received> received() const;
  // Frames received, without the "Resume" frames of reconnections.
  std::vector<std::string> calls() const;
  int connectionsAccepted() const;
  int connectionsClosedByClient() const;
  std::vector<std::string> tokensIssued() const;
  // The request target of every upgrade request, in arrival order.
  std::vector<std::string> upgradeTargets() const;

  // Waits until `done` holds (checked under the peer's lock after every change) or `limit`
  // passes; true when it held.
  bool waitFor(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  struct State;  // the listener's side, owned by its thread

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace e2e
