/*
 * Carries match calls over a WebSocket that one thread, running an io_context, owns. The public
 * methods post work to that thread, so the connection logic in Shared runs there without locks;
 * only the last match state and a few atomics are shared with callers. Each attempt gets its own
 * Link, and handlers of a replaced link return early. An outgoing call goes to the link's outbox,
 * or to the waiting queue until a link is ready; incoming messages go through onMessage to the
 * library. Failures meet in onLinkFailed, which resumes with the token or reports the loss.
 */
#include "apps/desktop/MatchConnection.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <utility>
#include <vector>

#include "core/protocol/Messages.h"
#include "platform/engine/base/Log.h"
#include "platform/host/NativeMethods.h"

#ifndef LUDO_MATCH_SERVER_URL
// Used only when the build defines no address and the environment variable is unset or empty.
#define LUDO_MATCH_SERVER_URL "ws://127.0.0.1:5002/"
#endif

namespace desktop_app {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

namespace protocol = ludo::protocol;

// A call frame that carries no values.
std::string callFrame(const char* call) {
  protocol::CallFrame frame;
  frame.call = call;
  return protocol::writeCallFrame(frame);
}

// Null when the argument is missing or holds another type. The pointer leads into `args`, so it is
// good only while that vector lives.
const std::string* textArg(const std::vector<host::HostValue>& args, size_t i) {
  return i < args.size() ? std::get_if<std::string>(&args[i]) : nullptr;
}

// A missing argument or one of another type counts as 0.
int intArg(const std::vector<host::HostValue>& args, size_t i) {
  const int32_t* value = i < args.size() ? std::get_if<int32_t>(&args[i]) : nullptr;
  return value ? *value : 0;
}

}  // namespace

std::optional<MatchServerAddress> parseMatchServerUrl(const std::string& url) {
  const std::string scheme = "ws://";
  if (url.compare(0, scheme.size(), scheme) != 0)
    return std::nullopt;
  const std::string rest = url.substr(scheme.size());
  const size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  MatchServerAddress address;
  address.path = slash == std::string::npos ? "/" : rest.substr(slash);
  const size_t colon = authority.rfind(':');
  const bool bracketed = !authority.empty() && authority.front() == '[';
  // An IPv6 host has colons of its own, so the last colon starts a port only when it follows the
  // closing bracket: "[::1]:81" has port 81, while "[::1]" falls to the default 80.
  if (colon != std::string::npos && (!bracketed || authority.find(']') < colon)) {
    address.host = authority.substr(0, colon);
    address.port = authority.substr(colon + 1);
  } else {
    address.host = authority;
    address.port = "80";
  }
  if (bracketed && address.host.size() > 2 && address.host.back() == ']')
    address.host = address.host.substr(1, address.host.size() - 2);
  const bool digits = !address.port.empty() && address.port.size() <= 5 &&
                      std::all_of(address.port.begin(), address.port.end(),
                                  [](char c) { return c >= '0' && c <= '9'; });
  if (address.host.empty() || !digits || std::atoi(address.port.c_str()) > 65535)
    return std::nullopt;
  return address;
}

// "/play?node=a&x=1" with node "b" becomes "/play?x=1&node=b": the old parameter is skipped, the
// other is copied with a trailing "&", and the new one goes last.
std::string withNodeParameter(const std::string& target, const std::string& node) {
  const size_t question = target.find('?');
  std::string out = target.substr(0, question) + "?";
  if (question != std::string::npos) {
    const std::string query = target.substr(question + 1);
    size_t start = 0;
    while (start < query.size()) {
      size_t end = query.find('&', start);
      if (end == std::string::npos)
        end = query.size();
      const std::string part = query.substr(start, end - start);
      // Only the name before "=" is compared, so a parameter without a value matches too, and one
      // whose name merely begins the same way is kept.
      if (!part.empty() && part.substr(0, part.find('=')) != protocol::kNodeParameter)
        out += part + "&";
      start = end + 1;
    }
  }
  return out + protocol::kNodeParameter + "=" + node;
}

std::string matchServerUrl() {
  if (const char* url = std::getenv("LUDO_MATCH_SERVER_URL"); url && *url)
    return url;
  return LUDO_MATCH_SERVER_URL;
}

// One WebSocket connection, from the name lookup to its end. A new one is made for every
// attempt; callbacks of a link that is no longer the current one change nothing.
struct MatchConnection::Link {
  explicit Link(asio::io_context& io) : resolver(io), ws(io) {}
  tcp::resolver resolver;
  websocket::stream<beast::tcp_stream> ws;
  beast::flat_buffer buffer;
  // Calls whose write has not completed, in order; while `writing` the front is in a write,
  // which reads it until its handler runs.
  std::deque<std::string> outbox;
  // A WebSocket stream allows one asynchronous write at a time; this flag makes write() wait for
  // the previous one.
  bool writing = false;
  bool open = false;
  bool resuming = false;  // opened to resume a dropped connection: waits for "Resumed"
};

// Everything the connection's thread owns. Only that thread touches the links, the token and
// the waiting calls; the other threads post work to it.
struct MatchConnection::Shared {
  // The work guard keeps io.run() from returning while nothing is pending, as before the first
  // open(). `io` must stay declared ahead of `work` and `retryTimer`, which are built from it.
  Shared(std::string url, Timing timing)
      : url(std::move(url)), timing(timing), work(asio::make_work_guard(io)), retryTimer(io) {}

  void open();
  void close();
  void send(std::string frame);

  void connect(bool resume);
  void onOpen(const std::shared_ptr<Link>& link);
  void read(const std::shared_ptr<Link>& link);
  void onMessage(const std::shared_ptr<Link>& link, const std::string& text);
  void onRedirect(const std::shared_ptr<Link>& link, const std::string& text);
  void write(const std::shared_ptr<Link>& link);
  void onLinkFailed(const std::shared_ptr<Link>& link, const beast::error_code& error);
  void retryOrGiveUp();
  void lost();
  void keepUnwritten(Link& from);
  void drop(std::shared_ptr<Link> link);  // by value: callers pass the member itself
  void setState(State value);
  void setToken(std::string value);

  const std::string url;
  const Timing timing;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  asio::steady_timer retryTimer;

  std::shared_ptr<Link> link;
  std::string token;                // the server's resume token for this connection
  std::string node;                 // the match-server process a redirect named; empty: any
  int redirectsInRow = 0;           // redirects followed since the last "Resumed" or open()
  std::deque<std::string> waiting;  // calls made while no link was open
  // Set when a connection drops or is redirected and left alone by the retries, so that repeated
  // attempts cannot stretch the window.
  Clock::time_point resumeDeadline;
  std::chrono::milliseconds nextRetry{0};

  // These three are atomic because state(), resumedCount() and resumable() read them from other
  // threads.
  std::atomic<State> state{State::Closed};
  std::atomic<int> resumed{0};
  std::atomic<bool> tokenHeld{false};

  // The match state last reported by the server ("FullUpdate" / "Resumed"), for fullUpdate().
  std::mutex stateMutex;
  std::condition_variable stateArrived;
  std::string fullState;
  // Grows with each stored state, so a waiting fullUpdate() notices an answer even when its text
  // equals the previous one.
  int fullStateCount = 0;
};

void MatchConnection::Shared::setState(State value) {
  state.store(value);
}

// Changes to the token go through here so that the flag other threads read stays in step with it.
void MatchConnection::Shared::setToken(std::string value) {
  token = std::move(value);
  tokenHeld.store(!token.empty());
}

// Starts afresh: the token, node and waiting calls belong to the earlier connection and must not
// reach the new one.
void MatchConnection::Shared::open() {
  drop(link);
  setToken({});
  node.clear();
  redirectsInRow = 0;
  waiting.clear();
  resumed.store(0);
  connect(false);
}

void MatchConnection::Shared::close() {
  // The cancelled wait ends with an error, and a handler already queued finds the state Closed, so
  // neither reconnects.
  retryTimer.cancel();
  drop(link);
  setToken({});
  node.clear();
  waiting.clear();
  setState(State::Closed);
}

void MatchConnection::Shared::send(std::string frame) {
  // A link that is open but still resuming takes no calls: they wait until the server has
  // confirmed the resume, behind the resume frame itself.
  if (link && link->open && !link->resuming) {
    link->outbox.push_back(std::move(frame));
    write(link);
    return;
  }
  if (state.load() == State::Closed) {
    // The frame is not logged: it may carry the player's account id.
    engine::log("match connection: a call was dropped, there is no connection");
    return;
  }
  waiting.push_back(std::move(frame));
}

void MatchConnection::Shared::connect(bool resume) {
  std::optional<MatchServerAddress> address = parseMatchServerUrl(url);
  setState(resume ? State::Resuming : State::Connecting);
  auto fresh = std::make_shared<Link>(io);
  fresh->resuming = resume;
  // The link becomes current before any work starts, since each handler compares itself with it.
  // The handlers hold `fresh`, which keeps a replaced link alive until they have run.
  link = fresh;
  if (!address) {
    engine::log("match connection: the address '%s' is no ws:// address", url.c_str());
    // Posted, not called, so that the failure arrives after connect() has returned, as a network
    // error would. On a first open it ends in the disconnect callback.
    asio::post(io, [this, fresh] { onLinkFailed(fresh, asio::error::invalid_argument); });
    return;
  }
  // One deadline, counted from before the name lookup, also bounds the TCP connect and the
  // handshake, which share what is left of it.
  beast::get_lowest_layer(fresh->ws).expires_after(timing.connectTimeout);
  fresh->resolver.async_resolve(
      address->host, address->port,
      [this, fresh, address](const beast::error_code& error,
                             const tcp::resolver::results_type& found) {
        if (error)
          return onLinkFailed(fresh, error);
        beast::get_lowest_layer(fresh->ws).async_connect(
            found, [this, fresh, address](const beast::error_code& connectError,
                                          const tcp::endpoint& endpoint) {
              if (connectError)
                return onLinkFailed(fresh, connectError);
              // Must be set before the handshake, which builds the request that carries this
              // header.
              fresh->ws.set_option(
                  websocket::stream_base::decorator([](websocket::request_type& request) {
                    request.set(beast::http::field::user_agent, "ludo-desktop");
                  }));
              const std::string hostHeader = address->host + ":" + std::to_string(endpoint.port());
              // After a redirect the request names the chosen process; otherwise the path goes out
              // as configured.
              const std::string target =
                  node.empty() ? address->path : withNodeParameter(address->path, node);
              fresh->ws.async_handshake(hostHeader, target,
                                        [this, fresh](const beast::error_code& handshakeError) {
                                          if (handshakeError)
                                            return onLinkFailed(fresh, handshakeError);
                                          onOpen(fresh);
                                        });
            });
      });
}

void MatchConnection::Shared::onOpen(const std::shared_ptr<Link>& opened) {
  if (opened != link)
    return;
  // The connect deadline would otherwise still be running and cut the open connection; the
  // WebSocket stream's own timeouts set below take over.
  beast::get_lowest_layer(opened->ws).expires_never();
  websocket::stream_base::timeout limits{};
  limits.handshake_timeout = timing.connectTimeout;
  limits.idle_timeout = timing.idleTimeout;
  // A living server answers the pings, and that counts as traffic, so a match with no moves is not
  // taken for a drop.
  limits.keep_alive_pings = true;
  opened->ws.set_option(limits);
  opened->ws.text(true);
  opened->open = true;
  // The resume frame goes out alone and the state stays Resuming; calls made meanwhile are
  // released by onMessage when "Resumed" arrives.
  if (opened->resuming) {
    protocol::CallFrame resume;
    resume.call = protocol::kResumeCall;
    resume.token = token;
    opened->outbox.push_back(protocol::writeCallFrame(resume));
    write(opened);
  } else {
    setState(State::Open);
    // Calls made while connecting go out in the order they were made.
    while (!waiting.empty()) {
      opened->outbox.push_back(std::move(waiting.front()));
      waiting.pop_front();
    }
    write(opened);
  }
  read(opened);
}

// Keeps one read pending: each completed read handles its message and then starts the next.
void MatchConnection::Shared::read(const std::shared_ptr<Link>& reading) {
  reading->ws.async_read(reading->buffer, [this, reading](const beast::error_code& error, size_t) {
    // Checked before the error, because the reads of a dropped link end with errors that must not
    // touch the current one.
    if (reading != link)
      return;
    if (error)
      return onLinkFailed(reading, error);
    std::string text = beast::buffers_to_string(reading->buffer.data());
    // Without this the next message would be appended to the one just handled.
    reading->buffer.consume(reading->buffer.size());
    onMessage(reading, text);
    // Handling the message may have replaced or dropped the link, as a redirect or a refused
    // resume does; reading goes on only if it is still current.
    if (reading == link)
      read(reading);
  });
}

void MatchConnection::Shared::onMessage(const std::shared_ptr<Link>& from,
                                        const std::string& text) {
  std::optional<protocol::EventFrame> envelope = protocol::readEventFrame(text);
  if (!envelope) {
    engine::log("match connection: skipped a frame that is not a JSON object");
    return;
  }
  const std::string& event = envelope->event;
  const std::string data = envelope->data.value_or("");
  if (event == protocol::kRedirectEvent)
    return onRedirect(from, text);
  // From here on a drop can be resumed; without a token onLinkFailed reports the loss at once.
  if (event == protocol::kSessionEvent) {
    setToken(envelope->token);
    return;
  }
  // Both events carry the match state, which is kept for fullUpdate() and not passed to a native
  // callback.
  if (event == protocol::kResumedEvent || event == protocol::kFullUpdateEvent) {
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      fullState = data;
      ++fullStateCount;
    }
    stateArrived.notify_all();
    // Only a link that was waiting for it is released here; on any other link a "Resumed" just
    // refreshes the stored state.
    if (event == protocol::kResumedEvent && from->resuming) {
      from->resuming = false;
      retryTimer.cancel();
      redirectsInRow = 0;
      resumed.fetch_add(1);
      setState(State::Open);
      engine::log("match connection: resumed");
      while (!waiting.empty()) {
        from->outbox.push_back(std::move(waiting.front()));
        waiting.pop_front();
      }
      write(from);
    }
    return;
  }
  if (event == protocol::kErrorEvent) {
    engine::log("match connection: the server refused a frame: %s", envelope->error.c_str());
    // A refused resume means the seat is gone: nothing more can be mended.
    if (from->resuming)
      lost();
    return;
  }
  if (from->resuming) {
    // The new connection's own greeting; the library still holds the first one.
    if (event != protocol::kSocketResponse.name)
      engine::log("match connection: %s before the resume was confirmed", event.c_str());
    // Only the greeting stops here; another event is logged above and still goes on to the
    // library.
    if (event == protocol::kSocketResponse.name)
      return;
  }
  if (event == protocol::kMoveMissResponse.name) {
    host::callNativeMethod(protocol::kMoveMissResponse.name, protocol::kMoveMissResponse.signature,
                           {});
    return;
  }
  if (protocol::isTextEvent(event)) {
    // The callback is made on the connection's thread, and the next read starts only after it
    // returns, so a slow callback holds up the connection.
    host::callNativeMethod(event, protocol::kTextArgVoid, {host::HostValue{data}});
    return;
  }
  engine::log("match connection: skipped the unknown event '%s'", event.c_str());
}

void MatchConnection::Shared::onRedirect(const std::shared_ptr<Link>& from,
                                         const std::string& text) {
  // Neither the token nor a node name that failed the check is logged.
  std::optional<protocol::RedirectFrame> redirect = protocol::readRedirectFrame(text);
  if (!redirect) {
    engine::log("match connection: skipped a malformed Redirect");
    return;
  }
  // With a limit of 3, the first three redirects are followed and the fourth, counted as 4 > 3,
  // ends the connection. A "Resumed" sets the count back to 0.
  if (++redirectsInRow > kMaxRedirectsInRow) {
    engine::log("match connection: redirected %d times in a row without a resume; giving up",
                kMaxRedirectsInRow);
    lost();
    return;
  }
  engine::log("match connection: redirected to node %s", redirect->node.c_str());
  // The server acts on nothing it receives after its Redirect: calls still on their way go out
  // again on the new connection.
  if (!from->resuming)
    keepUnwritten(*from);
  drop(from);
  // Node and token must be in place before connect(): the handshake puts the node in its target,
  // and onOpen sends the token in the resume frame.
  node = std::move(redirect->node);
  setToken(std::move(redirect->token));
  resumeDeadline = Clock::now() + timing.resumeWindow;
  nextRetry = timing.firstRetry;
  connect(true);
}

// Sends the outbox one call at a time; the completion handler calls it again until the outbox is
// empty, so callers may invoke it after every push.
void MatchConnection::Shared::write(const std::shared_ptr<Link>& writing) {
  if (writing->writing || writing->outbox.empty() || !writing->open)
    return;
  writing->writing = true;
  // The buffer points at the front string without copying it. Appending to a deque leaves
  // references to its elements valid, so calls may be added during the write, but the front must
  // not be removed before the handler runs.
  writing->ws.async_write(asio::buffer(writing->outbox.front()),
                          [this, writing](const beast::error_code& error, size_t) {
                            writing->writing = false;
                            if (writing != link)
                              return;
                            if (error)
                              return onLinkFailed(writing, error);
                            writing->outbox.pop_front();
                            write(writing);
                          });
}

void MatchConnection::Shared::onLinkFailed(const std::shared_ptr<Link>& failed,
                                           const beast::error_code& error) {
  // A pending read and write can both fail on one link; the first failure drops it and the second
  // ends here, so a loss is handled once.
  if (failed != link)
    return;
  const State now = state.load();
  engine::log("match connection: %s (%s)", error.message().c_str(),
              now == State::Connecting ? "opening"
              : now == State::Resuming ? "resuming"
                                       : "open");
  // Calls that had not gone out yet are sent again on the resumed connection.
  if (failed->open && !failed->resuming)
    keepUnwritten(*failed);
  // Must follow keepUnwritten's check, since drop() clears `open`. A resuming link's outbox is not
  // kept: it holds only the resume frame, and the calls are already in `waiting`.
  drop(failed);
  if (now == State::Connecting) {
    lost();
    return;
  }
  if (now == State::Open) {
    if (token.empty()) {
      lost();
      return;
    }
    // The first attempt follows at once; pauses begin only when that attempt fails.
    resumeDeadline = Clock::now() + timing.resumeWindow;
    nextRetry = timing.firstRetry;
    connect(true);
    return;
  }
  if (now == State::Resuming)
    retryOrGiveUp();
}

void MatchConnection::Shared::retryOrGiveUp() {
  setState(State::Resuming);
  // Gives up when the next attempt would start at or after the deadline, without waiting out the
  // pause.
  if (Clock::now() + nextRetry >= resumeDeadline) {
    lost();
    return;
  }
  retryTimer.expires_after(nextRetry);
  // With the default first pause of 100 ms the pauses run 100, 200, 400, 800 and then 1000 ms, as
  // 1600 is capped.
  nextRetry = std::min(nextRetry * 2, std::chrono::milliseconds(1000));
  retryTimer.async_wait([this](const beast::error_code& error) {
    if (!error && state.load() == State::Resuming)
      connect(true);
  });
}

// The final loss: unlike close(), it tells the library. The state is Closed before the callback,
// so code called from it sees no connection.
void MatchConnection::Shared::lost() {
  drop(link);
  setToken({});
  node.clear();
  waiting.clear();
  setState(State::Closed);
  host::callNativeMethod(protocol::kSocketDisConnect.name, protocol::kSocketDisConnect.signature,
                         {});
}

void MatchConnection::Shared::keepUnwritten(Link& from) {
  // Every call of the outbox is one whose write has not completed; they go before the calls
  // made since, in order. The one a write still holds (the front, while writing) is copied and
  // stays where it is, since the write reads it until its handler runs; the rest are moved out.
  std::deque<std::string>& outbox = from.outbox;
  // With A, B, C in the outbox and A being written, `held` points at B: A is copied, B and C are
  // moved, and the outbox keeps A. If D was already waiting, the queue becomes A, B, C, D.
  const auto held = outbox.begin() + (from.writing && !outbox.empty() ? 1 : 0);
  std::deque<std::string> kept(outbox.begin(), held);
  kept.insert(kept.end(), std::make_move_iterator(held), std::make_move_iterator(outbox.end()));
  outbox.erase(held, outbox.end());
  waiting.insert(waiting.begin(), std::make_move_iterator(kept.begin()),
                 std::make_move_iterator(kept.end()));
}

// The link stops being current before anything is cancelled, so the handlers that end because of
// it are recognised as stale. A null link is ignored.
void MatchConnection::Shared::drop(std::shared_ptr<Link> dropped) {
  if (!dropped)
    return;
  if (link == dropped)
    link.reset();
  beast::error_code ignored;
  dropped->resolver.cancel();
  if (dropped->open) {
    dropped->open = false;
    // A polite close when the socket still works; the link lives until the close completes.
    auto& ws = dropped->ws;
    // `ws` is taken as a reference first because `dropped` is moved into the handler in this same
    // call.
    ws.async_close(websocket::close_code::normal,
                   [dropped = std::move(dropped)](const beast::error_code&) {});
  } else {
    // There is no WebSocket session to end yet; closing the socket aborts a connect or handshake
    // under way.
    beast::get_lowest_layer(dropped->ws).socket().close(ignored);
  }
}

MatchConnection::MatchConnection(std::string url) : MatchConnection(std::move(url), Timing{}) {}

MatchConnection::MatchConnection(std::string url, Timing timing)
    : shared_(std::make_unique<Shared>(std::move(url), timing)) {
  // The thread uses a plain pointer, which holds because the destructor joins it before shared_ is
  // destroyed.
  thread_ = std::thread([shared = shared_.get()] { shared->io.run(); });
}

// Closing and stopping are posted so that the links are touched only on their own thread. The join
// must come before the members go, as handlers use Shared until run() returns.
MatchConnection::~MatchConnection() {
  Shared* shared = shared_.get();
  // Sockets still open are reset when the links go; the server holds the seat as for a drop.
  asio::post(shared->io, [shared] {
    shared->close();
    shared->io.stop();
  });
  if (thread_.joinable())
    thread_.join();
}

// The registered bodies keep `this`, so the registry must not call them after the connection is
// destroyed.
void MatchConnection::registerInto(host::HostRegistry& registry) {
  using Args = std::vector<host::HostValue>;
  auto plain = [](std::function<void()> action) {
    return [action = std::move(action)](const Args&) {
      action();
      return host::HostValue{};
    };
  };
  auto method = [&](const protocol::Method& m, host::HostMethod body) {
    registry.registerStaticMethod(m.name, m.signature, std::move(body));
  };
  method(protocol::kSocketConnection, plain([this] { open(); }));
  method(protocol::kSocketDisconnect, plain([this] { close(); }));
  method(protocol::kLeftGame, plain([this] { send(callFrame(protocol::kLeftGame.name)); }));
  // Builds the body shared by the three calls that ask for a seat; only the room calls have a room
  // code, as their third argument.
  auto seat = [this](const char* call, bool withRoom) {
    return [this, call, withRoom](const Args& a) {
      protocol::CallFrame frame;
      frame.call = call;
      size_t i = 0;
      const std::string* userId = textArg(a, i++);
      const std::string* userName = textArg(a, i++);
      const std::string* roomCode = withRoom ? textArg(a, i++) : nullptr;
      frame.userId = userId ? *userId : "";
      frame.userName = userName ? *userName : "";
      frame.roomCode = roomCode ? *roomCode : "";
      // `i` now stands after the texts: the two numbers are arguments 2 and 3 without a room code,
      // 3 and 4 with one.
      frame.tableLimit = intArg(a, i);
      frame.entryFee = intArg(a, i + 1);
      send(protocol::writeCallFrame(frame));
      return host::HostValue{};
    };
  };
  method(protocol::kNewUserJoin, seat(protocol::kNewUserJoin.name, false));
  method(protocol::kCreateRoom, seat(protocol::kCreateRoom.name, true));
  method(protocol::kJoinRoom, seat(protocol::kJoinRoom.name, true));
  method(protocol::kSendDiceValue, [this](const Args& a) {
    protocol::CallFrame frame;
    frame.call = protocol::kSendDiceValue.name;
    frame.value = intArg(a, 0);
    send(protocol::writeCallFrame(frame));
    return host::HostValue{};
  });
  method(protocol::kSendUserMoves, [this](const Args& a) {
    const std::string* token = textArg(a, 0);
    protocol::CallFrame frame;
    frame.call = protocol::kSendUserMoves.name;
    // In this call the field carries the first argument, not the connection's resume token.
    frame.token = token ? *token : "";
    frame.value = intArg(a, 1);
    send(protocol::writeCallFrame(frame));
    return host::HostValue{};
  });
  method(protocol::kFullUpdate, [this](const Args&) { return host::HostValue{fullUpdate()}; });
}

// Returns before anything has happened. Work posted by one thread runs in order, so a send() right
// after open() finds the state Connecting and its call waits.
void MatchConnection::open() {
  Shared* shared = shared_.get();
  asio::post(shared->io, [shared] { shared->open(); });
}

void MatchConnection::close() {
  Shared* shared = shared_.get();
  asio::post(shared->io, [shared] { shared->close(); });
}

void MatchConnection::send(std::string frame) {
  Shared* shared = shared_.get();
  asio::post(shared->io,
             [shared, frame = std::move(frame)]() mutable { shared->send(std::move(frame)); });
}

// Blocks the caller for up to two seconds and must not be called on the connection's thread, which
// would then be unable to read the answer. When the state is not Open it returns the stored state
// at once.
std::string MatchConnection::fullUpdate() {
  Shared* shared = shared_.get();
  std::unique_lock<std::mutex> lock(shared->stateMutex);
  if (shared->state.load() != State::Open)
    return shared->fullState;
  // Taken before the request is sent, so an answer that arrives before the wait begins still
  // counts. Any newly stored state ends the wait, a "Resumed" included.
  const int before = shared->fullStateCount;
  lock.unlock();
  send(callFrame(protocol::kFullUpdateCall));
  lock.lock();
  shared->stateArrived.wait_for(lock, std::chrono::seconds(2),
                                [&] { return shared->fullStateCount != before; });
  return shared->fullState;
}

// A snapshot: work already posted, such as an open(), may not show in it yet.
MatchConnection::State MatchConnection::state() const {
  return shared_->state.load();
}

int MatchConnection::resumedCount() const {
  return shared_->resumed.load();
}

bool MatchConnection::resumable() const {
  return shared_->tokenHeld.load();
}

}  // namespace desktop_app
