// A TCP relay on a loopback port in front of another: what one side sends the other receives,
// until the test cuts the line. Cutting resets every relayed connection and refuses new ones for
// a while, as a network that goes away and comes back does. Like the balancer in front of a
// cluster's match servers, it can route a WebSocket upgrade by its "node" query parameter.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace e2e {

class LoopbackRelay {
 public:
  explicit LoopbackRelay(int targetPort);
  ~LoopbackRelay();
  LoopbackRelay(const LoopbackRelay&) = delete;
  LoopbackRelay& operator=(const LoopbackRelay&) = delete;

  int port() const { return port_; }
  // Resets the connections now and refuses new ones for `outage`.
  void cut(std::chrono::milliseconds outage);
  // Resets the connections now and refuses new ones until `restore`.
  void cut();
  void restore();
  int connectionsRelayed() const;
  int connectionsRefused() const;
  // Connections whose upgrade request carries the query parameter node=`node` go to `port`
  // instead of the target port.
  void routeNode(const std::string& node, int port);

  struct State;

 private:
  void refuseUntil(std::chrono::steady_clock::time_point until);

  std::shared_ptr<State> state_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace e2e
