/*
 * Runs an event loop on its own thread that accepts loopback clients and plays the match server to
 * them. An accepted socket becomes a Connection, which reads the upgrade request, greets the
 * client and then reads and answers frames one at a time, kept alive by the handlers it has
 * pending. Calls from the test either change flags under the mutex or post work to the loop, so
 * once the thread runs, sockets and write queues are touched only there. Recorded events raise a
 * counter under the same mutex, and waitFor sleeps on that counter.
 */
#include "tests/e2e/ScriptedMatchPeer.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <future>

namespace e2e {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A missing member and one that is not a string both give an empty result. The value passed in
// must be a JSON object, which onFrame checks before calling.
std::string textMember(const rapidjson::Value& object, const char* key) {
  auto it = object.FindMember(key);
  return it != object.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
}

// The data travels as a JSON string, not as a nested object, so its quotes are escaped: event
// "Resumed" with {"state":"resumed"} becomes {"event":"Resumed","data":"{\"state\":\"resumed\"}"}.
std::string envelope(const std::string& event, const std::string& data) {
  rapidjson::Document d(rapidjson::kObjectType);
  auto& a = d.GetAllocator();
  d.AddMember("event", rapidjson::Value(event.c_str(), a), a);
  d.AddMember("data", rapidjson::Value(data.c_str(), a), a);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  d.Accept(writer);
  return buffer.GetString();
}

}  // namespace

struct Connection;

// The mutex guards the plain fields declared after it, which the test thread and the loop share.
// The io context's handlers hold shared pointers to this state or run while the loop's thread
// does.
struct ScriptedMatchPeer::State {
  asio::io_context io;
  // Keeps the thread running after the listener closes, for the calls that follow.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  tcp::acceptor acceptor{io};

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  // Counts changes instead of flagging them, so a waiter can tell that something happened between
  // its check and its sleep.
  int generation = 0;
  bool refuse = false;
  bool acceptResume = true;
  bool stallNext = false;
  std::shared_ptr<Connection> stalled;
  std::string redirectNode;  // not empty: every resume is answered with a redirect there
  std::vector<std::string> targets;
  std::vector<Received> received;
  std::vector<std::string> tokens;
  int accepted = 0;
  int closedByClient = 0;
  // Ordered by completed upgrade, so the back is the newest connection, the one that send, cut and
  // halfClose act on.
  std::vector<std::shared_ptr<Connection>> open;

  // Callers hold the mutex; otherwise a waiter could miss the change between testing the counter
  // and going to sleep.
  void note() {
    ++generation;
    changed.notify_all();
  }
  void accept();
};

// Has no lock of its own: its methods run on the loop's thread, and state shared with the test is
// reached through the mutex in State.
struct Connection : std::enable_shared_from_this<Connection> {
  Connection(ScriptedMatchPeer::State& state, tcp::socket socket, int number)
      : state(state), ws(std::move(socket)), number(number) {}

  ScriptedMatchPeer::State& state;
  websocket::stream<tcp::socket> ws;
  int number;
  beast::flat_buffer buffer;
  http::request<http::string_body> upgrade;
  std::deque<std::string> outbox;
  bool writing = false;

  // Reads the HTTP request itself before handing it to the WebSocket stream, which makes it
  // possible to record the target and still choose a plain HTTP refusal. The refuse flag is copied
  // so that the lock is released before the answer starts.
  void start() {
    auto self = shared_from_this();
    http::async_read(ws.next_layer(), buffer, upgrade,
                     [self](const beast::error_code& error, size_t) {
                       if (error)
                         return;
                       bool refuse;
                       {
                         std::lock_guard<std::mutex> lock(self->state.mutex);
                         refuse = self->state.refuse;
                         self->state.targets.emplace_back(self->upgrade.target());
                         self->state.note();
                       }
                       if (refuse)
                         return self->refuseUpgrade();
                       self->ws.async_accept(self->upgrade, [self](const beast::error_code& e) {
                         if (!e)
                           self->opened();
                       });
                     });
  }

  void refuseUpgrade() {
    auto self = shared_from_this();
    // The write refers to this message until it completes, so the handler holds a share of it
    // along with the connection.
    auto answer = std::make_shared<http::response<http::string_body>>(http::status::forbidden,
                                                                      upgrade.version());
    answer->body() = "no";
    answer->prepare_payload();
    http::async_write(ws.next_layer(), *answer, [self, answer](const beast::error_code&, size_t) {
      beast::error_code ignored;
      self->ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
      self->ws.next_layer().close(ignored);
    });
  }

  // Numbers come from the length of the token list, whatever the prefix: after token-1, a redirect
  // issues moved-2. Tokens added by acceptToken count too. It takes the mutex, so it must not be
  // called with the mutex held.
  std::string issueToken(const char* prefix = "token-") {
    std::lock_guard<std::mutex> lock(state.mutex);
    std::string token = prefix + std::to_string(state.tokens.size() + 1);
    state.tokens.push_back(token);
    state.note();
    return token;
  }

  void opened() {
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      // Listed before the greeting goes out, so a test that has seen the greeting can already send
      // on this connection.
      state.open.push_back(shared_from_this());
      state.note();
    }
    ws.text(true);
    read();
  }

  void greet() {
    send(envelope("SocketResponse", "{\"connected\":true}"));
    send("{\"event\":\"Session\",\"token\":\"" + issueToken() + "\"}");
  }

  // The greeting is sent on the first pass only. Each further read starts after the previous frame
  // was handled, which keeps a single read outstanding, as the stream requires.
  void read() {
    auto self = shared_from_this();
    if (!greeted) {
      greeted = true;
      greet();
    }
    ws.async_read(buffer, [self](const beast::error_code& error, size_t) {
      if (error) {
        std::lock_guard<std::mutex> lock(self->state.mutex);
        // Only a closing handshake begun by the client counts. A reset or dropped socket gives
        // another error, and a close started here has already set closed.
        if (error == websocket::error::closed && !self->closed)
          ++self->state.closedByClient;
        std::erase(self->state.open, self);
        self->state.note();
        return;
      }
      std::string frame = beast::buffers_to_string(self->buffer.data());
      // The buffer appends, so without this the next frame would arrive with the old one in front
      // of it.
      self->buffer.consume(self->buffer.size());
      self->onFrame(frame);
      if (!self->stallIfAsked())
        self->read();
    });
  }

  // The request is used up by the first frame to arrive on any connection. Returning true ends
  // that connection's read loop, while others go on reading.
  bool stallIfAsked() {
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      if (!state.stallNext)
        return false;
      state.stallNext = false;
      state.stalled = shared_from_this();
    }
    beast::error_code ignored;
    ws.next_layer().set_option(asio::socket_base::receive_buffer_size(4096), ignored);
    return true;
  }

  // Every frame is recorded, even one that does not parse; such a frame has no call name and gets
  // no answer.
  void onFrame(const std::string& frame) {
    rapidjson::Document d;
    d.Parse(frame.c_str());
    bool resumeOk = false;
    std::string redirectNode;
    const std::string call = !d.HasParseError() && d.IsObject() ? textMember(d, "call") : "";
    const bool isResume = call == "Resume";
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      state.received.push_back({number, frame});
      if (isResume) {
        const std::string token = textMember(d, "token");
        // A token stays in the list after use, so the same one can resume again.
        resumeOk = state.acceptResume &&
                   std::find(state.tokens.begin(), state.tokens.end(), token) != state.tokens.end();
        // Copied out because the answers below are sent after unlocking: issueToken locks the same
        // mutex, which is not recursive.
        redirectNode = state.redirectNode;
      }
      state.note();
    }
    // Answers go out after the frame is recorded, so a test that sees the answer sees the call.
    if (call == "FullUpdate")
      send(envelope("FullUpdate", ScriptedMatchPeer::kFullState));
    if (!isResume)
      return;
    // The redirect applies only to a token that would have been accepted; an unknown one still
    // gets the error, and its connection stays open.
    if (resumeOk && !redirectNode.empty()) {
      send("{\"event\":\"Redirect\",\"node\":\"" + redirectNode + "\",\"token\":\"" +
           issueToken("moved-") + "\"}");
      closeAfterWrites();
    } else if (resumeOk) {
      send("{\"event\":\"Session\",\"token\":\"" + issueToken() + "\"}");
      send(envelope("Resumed", "{\"state\":\"resumed\"}"));
    } else {
      send("{\"event\":\"Error\",\"error\":\"unknown token\"}");
    }
  }

  void send(std::string frame) {
    outbox.push_back(std::move(frame));
    write();
  }

  // The close waits for the queue to drain. If a write is under way, its completion handler calls
  // write again, which then finds the queue empty and starts the close.
  void closeAfterWrites() {
    closing = true;
    write();
  }

  // The stream allows one write at a time. When greet sends two frames, the first starts writing
  // and the second finds writing set and waits; the completion handler pops the first and starts
  // the second. The frame stays at the front until then because the write refers to its memory.
  void write() {
    if (writing)
      return;
    if (outbox.empty()) {
      if (closing && !closed) {
        closed = true;
        ws.async_close(websocket::close_code::normal,
                       [self = shared_from_this()](const beast::error_code&) {});
      }
      return;
    }
    writing = true;
    auto self = shared_from_this();
    ws.async_write(asio::buffer(outbox.front()), [self](const beast::error_code& error, size_t) {
      self->writing = false;
      if (error)
        return;
      self->outbox.pop_front();
      self->write();
    });
  }

  // Zero linger makes the close send a TCP reset instead of an orderly end. A pending read then
  // fails, and its handler takes the connection off the open list.
  void reset() {
    beast::error_code ignored;
    ws.next_layer().set_option(asio::socket_base::linger(true, 0), ignored);
    ws.next_layer().close(ignored);
  }

  bool greeted = false;
  bool closing = false;
  bool closed = false;
};

// Each accept starts the next one. Closing the acceptor gives an error here, which ends the chain.
void ScriptedMatchPeer::State::accept() {
  acceptor.async_accept([this](const beast::error_code& error, tcp::socket socket) {
    if (error)
      return;
    int number;
    {
      std::lock_guard<std::mutex> lock(mutex);
      number = ++accepted;
      note();
    }
    std::make_shared<Connection>(*this, std::move(socket), number)->start();
    accept();
  });
}

ScriptedMatchPeer::ScriptedMatchPeer() : state_(std::make_shared<State>()) {
  // Port 0 lets the system pick a free port, so peers can run side by side; the real number is
  // read back after the bind.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(asio::socket_base::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  port_ = state_->acceptor.local_endpoint().port();
  state_->accept();
  thread_ = std::thread([state = state_] { state->io.run(); });
}

// The order matters: stop needs the loop still running to carry out its work. The work guard would
// keep the loop alive for good, so it is told to stop before the join.
ScriptedMatchPeer::~ScriptedMatchPeer() {
  stop();
  asio::post(state_->io, [state = state_] { state->io.stop(); });
  thread_.join();
}

std::string ScriptedMatchPeer::url() const {
  return "ws://127.0.0.1:" + std::to_string(port_) + "/";
}

void ScriptedMatchPeer::refuseUpgrades(bool refuse) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->refuse = refuse;
}

void ScriptedMatchPeer::acceptResumes(bool accept) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->acceptResume = accept;
}

// The newest connection is chosen when the loop gets to this, not at the call. With none open the
// frame is dropped silently. Frames from successive calls on one thread keep their order.
void ScriptedMatchPeer::send(const std::string& frame) {
  asio::post(state_->io, [state = state_, frame] {
    std::shared_ptr<Connection> newest;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (!state->open.empty())
        newest = state->open.back();
    }
    if (newest)
      newest->send(frame);
  });
}

void ScriptedMatchPeer::acceptToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->tokens.push_back(token);
}

void ScriptedMatchPeer::redirectResumes(const std::string& node) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->redirectNode = node;
}

// Both steps run in one handler, so no other posted frame can slip in between the last frame and
// the close.
void ScriptedMatchPeer::sendAndClose(const std::string& frame) {
  asio::post(state_->io, [state = state_, frame] {
    std::shared_ptr<Connection> newest;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (!state->open.empty())
        newest = state->open.back();
    }
    if (newest) {
      newest->send(frame);
      newest->closeAfterWrites();
    }
  });
}

void ScriptedMatchPeer::sendEvent(const std::string& event, const std::string& data) {
  send(envelope(event, data));
}

// Returns before the reset has happened; a test that depends on it has to wait for its effect.
void ScriptedMatchPeer::cut() {
  asio::post(state_->io, [state = state_] {
    std::shared_ptr<Connection> newest;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (!state->open.empty())
        newest = state->open.back();
    }
    if (newest)
      newest->reset();
  });
}

void ScriptedMatchPeer::stallAfterNextFrame() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->stallNext = true;
}

// Blocks until the loop answers, so calling it from the loop's own thread would hang. Gives 0
// while no connection has stalled.
size_t ScriptedMatchPeer::stalledBytes() const {
  auto waiting = std::make_shared<std::promise<size_t>>();
  std::future<size_t> answer = waiting->get_future();
  asio::post(state_->io, [state = state_, waiting] {
    std::shared_ptr<Connection> stalled;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      stalled = state->stalled;
    }
    beast::error_code ignored;
    waiting->set_value(stalled ? stalled->ws.next_layer().available(ignored) : 0);
  });
  return answer.get();
}

void ScriptedMatchPeer::halfClose() {
  asio::post(state_->io, [state = state_] {
    std::shared_ptr<Connection> newest;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (!state->open.empty())
        newest = state->open.back();
    }
    beast::error_code ignored;
    if (newest)
      newest->ws.next_layer().shutdown(tcp::socket::shutdown_send, ignored);
  });
}

// Waits for the loop to finish the work, so the listener is closed on return. That wait is also
// what lets the handler use these locals by reference. The loop itself keeps running, and later
// calls still get an answer.
void ScriptedMatchPeer::stop() {
  std::mutex done;
  std::condition_variable finished;
  bool stopped = false;
  asio::post(state_->io, [&, state = state_] {
    beast::error_code ignored;
    state->acceptor.close(ignored);
    std::vector<std::shared_ptr<Connection>> open;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      open = state->open;
    }
    for (auto& connection : open)
      connection->reset();
    // Notifying with the lock held keeps the waiter from returning and destroying the condition
    // variable in the middle of the call.
    std::lock_guard<std::mutex> lock(done);
    stopped = true;
    finished.notify_all();
  });
  std::unique_lock<std::mutex> lock(done);
  finished.wait(lock, [&] { return stopped; });
}

std::vector<ScriptedMatchPeer::Received> ScriptedMatchPeer::received() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->received;
}

// Filters by exact text, so only a frame written without a space after the colon, "call":"Resume",
// is left out. The loop walks a copy and holds no lock.
std::vector<std::string> ScriptedMatchPeer::calls() const {
  std::vector<std::string> calls;
  for (const Received& r : received())
    if (r.frame.find("\"call\":\"Resume\"") == std::string::npos)
      calls.push_back(r.frame);
  return calls;
}

int ScriptedMatchPeer::connectionsAccepted() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->accepted;
}

int ScriptedMatchPeer::connectionsClosedByClient() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->closedByClient;
}

std::vector<std::string> ScriptedMatchPeer::tokensIssued() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->tokens;
}

std::vector<std::string> ScriptedMatchPeer::upgradeTargets() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->targets;
}

// The counter is read before the check: if it was 7 and a change during done() makes it 8, the
// wait ends at once and the check runs again. The condition runs without the lock, since accessors
// such as received() take it themselves. False means no further change came before the deadline.
bool ScriptedMatchPeer::waitFor(const std::function<bool()>& done,
                                std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int seen;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      seen = state_->generation;
    }
    if (done())
      return true;
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (!state_->changed.wait_until(lock, deadline, [&] { return state_->generation != seen; }))
      return false;
  }
}

}  // namespace e2e
