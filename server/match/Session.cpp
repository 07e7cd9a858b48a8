/*
 * Takes one client from a raw TCP socket to its close: the upgrade request is read and checked,
 * the handshake accepted, then one frame is read at a time and routed, seat and resume requests to
 * the server, play calls to the table's loop. Calls that may come from other threads post
 * themselves to the connection's loop, with a shared pointer that keeps the session alive until
 * they run. open_ lets frames be queued once the handshake is done, and closed_ makes the end
 * happen once. A closed socket shows up as a failing read, and that is where the table gets told.
 */
#include "server/match/Session.h"

#include <cmath>
#include <iostream>
#include <string_view>

#include "core/protocol/Messages.h"
#include "server/match/Fairness.h"
#include "server/match/Frames.h"
#include "server/match/MatchServerImpl.h"
#include "server/match/Table.h"

namespace ludo::match {

namespace {

// A Sec-WebSocket-Key is 16 bytes in base64: 22 signs of the alphabet and "==".
bool validKey(std::string_view key) {
  // The length is tested first, so substr(22) and the 22 reads below stay inside the key.
  if (key.size() != 24 || key.substr(22) != "==")
    return false;
  for (std::size_t i = 0; i < 22; ++i) {
    const char c = key[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
          c == '/'))
      return false;
  }
  // The last sign before the padding carries 2 bits of the 16th byte; the other 4 are zero.
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // 21 signs carry 126 of the 128 bits, so the 22nd has its 2 bits at the top of its 6 and its
  // index must be a multiple of 16: A (0), Q (16), g (32) or w (48). The loop above has shown that
  // the sign is in the alphabet, so find succeeds.
  return kAlphabet.find(key[21]) % 16 == 0;
}

constexpr auto kHandshakeTime = std::chrono::seconds(10);

}  // namespace

Session::Session(tcp::socket&& socket, MatchServer::Impl& server, std::string address)
    : ws_(std::move(socket)),
      server_(server),
      address_(std::move(address)),
      token_(randomHex(32)),
      number_(server.nextSession++),
      floodTokens_(server.config.floodBurst),
      floodAt_(server.now()) {
  server_.connections++;
}

// The count goes down when the last shared pointer is gone, not at the close: a closed session
// that a handler or a table still holds is still counted.
Session::~Session() {
  server_.connections--;
  server_.left(address_);
}

// Apart from the constructor because shared_from_this and weak_from_this work only once a shared
// pointer owns the session.
void Session::run() {
  net::dispatch(ws_.get_executor(), [self = shared_from_this()] {
    // A weak pointer, since the stream is a member of the session and a strong one would keep the
    // session alive through itself.
    self->ws_.next_layer().setOwner(self->weak_from_this());
    // Set before the first byte is queued: the layer later subtracts what it sent or dropped,
    // which must have been added before.
    self->ws_.next_layer().countIn(&self->server_.bytesQueued);
    // The upgrade request is read and checked here before the handshake takes it, within the
    // handshake's time (the socket is closed when it runs out).
    self->upgrade_ = std::make_unique<Upgrade>(self->ws_.get_executor());
    self->upgrade_->parser.header_limit(8 * 1024);
    self->upgrade_->deadline.expires_after(kHandshakeTime);
    // Dropping upgrade_ destroys the timer and so cancels this wait. When the time does run out,
    // closing the socket makes the pending read fail, and onUpgradeRequest does the rest.
    self->upgrade_->deadline.async_wait([weak = self->weak_from_this()](beast::error_code ec) {
      // Still reading (or refusing) the upgrade request: a deadline that ran out just as the
      // request came in closes nothing.
      if (auto s = weak.lock(); s && !ec && s->upgrade_) {
        beast::error_code ignored;
        s->socket().close(ignored);
      }
    });
    http::async_read(self->socket(), self->upgrade_->buffer, self->upgrade_->parser,
                     [self](beast::error_code ec, std::size_t) { self->onUpgradeRequest(ec); });
  });
}

void Session::onUpgradeRequest(beast::error_code ec) {
  if (ec) {
    upgrade_.reset();
    closed(false);
    return;
  }
  tcp::socket& stream = socket();
  const auto& request = upgrade_->parser.get();
  // A request that is no upgrade at all skips the key check and goes on to async_accept, which
  // turns it down itself and reports the error to onAccept.
  if (websocket::is_upgrade(request) &&
      !validKey(std::string_view(request[http::field::sec_websocket_key].data(),
                                 request[http::field::sec_websocket_key].size()))) {
    // Refused like any other bad handshake, and closed once the answer is out.
    auto answer = std::make_shared<http::response<http::string_body>>(http::status::bad_request,
                                                                      request.version());
    answer->set(http::field::connection, "close");
    answer->body() = "bad Sec-WebSocket-Key";
    answer->prepare_payload();
    server_.refusal("a handshake with a bad key", label());
    // The handler holds the answer because async_write keeps just a reference to it. upgrade_
    // stays in place on this path, so the deadline also bounds a peer that does not read the
    // answer.
    http::async_write(stream, *answer,
                      [self = shared_from_this(), answer](beast::error_code, std::size_t) {
                        beast::error_code ignored;
                        self->socket().shutdown(tcp::socket::shutdown_both, ignored);
                        self->socket().close(ignored);
                        self->closed(false);
                      });
    return;
  }
  websocket::stream_base::timeout t{};
  t.handshake_timeout = kHandshakeTime;
  t.idle_timeout = server_.config.idleTimeout;
  // A quiet peer is pinged and its pong counts as activity, so a player who waits for the others
  // is not timed out as idle.
  t.keep_alive_pings = true;
  ws_.set_option(t);
  ws_.read_message_max(server_.config.maxFrameBytes);
  // release moves the request out of the parser, so the accept does not need upgrade_, which is
  // dropped next.
  ws_.async_accept(upgrade_->parser.release(),
                   beast::bind_front_handler(&Session::onAccept, shared_from_this()));
  // From here the handshake's own deadline holds.
  upgrade_.reset();
}

std::string Session::label() const {
  return alias_.empty() ? "connection " + std::to_string(number_) : alias_;
}

void Session::onAccept(beast::error_code ec) {
  if (ec) {
    closed(false);
    return;
  }
  // Comes before the first queue call, which drops frames while open_ is false.
  open_ = true;
  ws_.text(true);
  {
    std::lock_guard lock(server_.sessionsLock);
    server_.sessions[this] = weak_from_this();
  }
  queue(std::make_shared<std::string>(
      eventText(protocol::kSocketResponse, protocol::writeSocketMessage({true}))));
  protocol::EventFrame session;
  session.event = protocol::kSessionEvent;
  session.token = token_;
  queue(frame(session));
  readNext();
}

void Session::readNext() {
  ws_.async_read(frameBuffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->onRead(ec);
  });
}

void Session::onRead(beast::error_code ec) {
  if (ec) {
    if (ec == websocket::error::message_too_big)
      server_.refusal("a frame over the size cap (connection closed)", label());
    // An end by the closing handshake is clean, and the table takes it as leaving the match. Any
    // other error is a drop, for which the seat can wait for a resume.
    closed(ec == websocket::error::closed);
    return;
  }
  // The frame's buffer goes with the frame: the next read takes a first step of its own.
  std::string frame = std::move(frame_);
  frame_.clear();
  // The adapter keeps its own count of the bytes read, so it has to be emptied along with the
  // string; otherwise the next frame would be placed behind a stale length.
  frameBuffer_.consume(frameBuffer_.size());
  if (!ws_.got_text())
    refuse("binary frame");
  else if (withinFloodLimit())
    handle(frame);
  // When queue has cut off a slow reader, closed_ is still false here: the read started now fails
  // on the closed socket and brings onRead to closed.
  if (!closed_)
    readNext();
}

// A bucket of tokens, one for each accepted frame, refilled by the time gone by and capped at the
// burst. With a burst of 20 and a rate of 10 a second, a bucket emptied half a second ago holds 5
// again.
bool Session::withinFloodLimit() {
  const Clock::TimePoint now = server_.now();
  const double elapsed = std::chrono::duration<double>(now - floodAt_).count();
  // Moved on for refused frames too, as the time up to now has been credited just below.
  floodAt_ = now;
  floodTokens_ =
      std::min(server_.config.floodBurst, floodTokens_ + elapsed * server_.config.floodRate);
  if (floodTokens_ < 1) {
    refuse("too many frames");
    return false;
  }
  floodTokens_ -= 1;
  return true;
}

void Session::refuse(const std::string& reason) {
  server_.refusal(reason, label());
  queue(errorFrame(reason));
}

void Session::handle(const std::string& text) {
  // The host sends its unanswered calls again on the connection it was redirected to.
  if (redirected_)
    return;
  const std::optional<protocol::CallFrame> frame = protocol::readCallFrame(text);
  if (!frame) {
    refuse("malformed frame");
    return;
  }
  const std::string& call = frame->call;
  if (call == protocol::kNewUserJoin.name || call == protocol::kCreateRoom.name ||
      call == protocol::kJoinRoom.name) {
    // seatAsked_ covers the time from the request to the answer, table_ the time after it. bind
    // with no table clears both, and the client may ask again.
    if (seatAsked_ || table_) {
      refuse("a second seat request");
      return;
    }
    SeatRequest r;
    r.kind = call == protocol::kNewUserJoin.name  ? SeatRequest::Kind::Public
             : call == protocol::kCreateRoom.name ? SeatRequest::Kind::CreateRoom
                                                  : SeatRequest::Kind::JoinRoom;
    r.userId = frame->userId;
    r.userName = frame->userName;
    r.roomCode = frame->roomCode;
    r.tableLimit = frame->tableLimit;
    r.entryFee = frame->entryFee;
    // A request refused here leaves seatAsked_ unset, so a corrected one can follow on the same
    // connection.
    if (!frame->numbersComplete || r.userId.empty() ||
        (r.kind != SeatRequest::Kind::Public && r.roomCode.empty())) {
      refuse("malformed seat request");
      queue(noSeatFrame(std::nullopt, {}));
      return;
    }
    seatAsked_ = true;
    server_.seat(shared_from_this(), std::move(r));
    return;
  }
  if (call == protocol::kResumeCall) {
    if (table_ || seatAsked_ || frame->token.empty()) {
      refuse("resume not possible on this connection");
      return;
    }
    seatAsked_ = true;
    server_.resume(shared_from_this(), frame->token);
    return;
  }
  PlayCall p;
  if (call == protocol::kSendDiceValue.name) {
    p.kind = PlayCall::Kind::Roll;
    p.value = frame->value;
    if (!frame->numbersComplete) {
      refuse("malformed sendDiceValue");
      return;
    }
  } else if (call == protocol::kSendUserMoves.name) {
    p.kind = PlayCall::Kind::Move;
    p.token = frame->token;
    p.value = frame->value;
    if (p.token.empty() || !frame->numbersComplete) {
      refuse("malformed sendUserMoves");
      return;
    }
  } else if (call == protocol::kLeftGame.name) {
    p.kind = PlayCall::Kind::Leave;
  } else if (call == protocol::kFullUpdateCall) {
    p.kind = PlayCall::Kind::FullUpdate;
  } else {
    refuse("unknown call");
    return;
  }
  if (!table_) {
    refuse("not seated");
    return;
  }
  // On the table's loop the call runs at once; on another loop it is posted there.
  net::dispatch(table_->strand(), [t = table_, self = shared_from_this(), seat = seat_,
                                   p = std::move(p)] { t->call(self, seat, p); });
}

// If the executor is of another type, target gives null and the answer is no, so send falls back
// to posting.
bool Session::onOwnLoop() {
  const net::any_io_executor executor = ws_.get_executor();
  const auto* loop = executor.target<Strand>();
  return loop && loop->running_in_this_thread();
}

// A frame from a table on this connection's own loop is queued at once, not posted (nor the
// connection's life taken for it: the caller holds the connection).
void Session::send(Message message) {
  if (onOwnLoop()) {
    queue(message);
    return;
  }
  net::post(ws_.get_executor(),
            [self = shared_from_this(), m = std::move(message)] { self->queue(m); });
}

void Session::send(std::vector<Message> messages) {
  if (onOwnLoop()) {
    queueAll(messages);
    return;
  }
  net::post(ws_.get_executor(),
            [self = shared_from_this(), m = std::move(messages)] { self->queueAll(m); });
}

// One flush at the end lets the frames leave together: three frames of 40 bytes, each with a
// 2-byte header, go out as one send of 126 bytes if no write is under way.
void Session::queueAll(const std::vector<Message>& messages) {
  for (const Message& message : messages)
    queue(message, false);
  ws_.next_layer().flush();
}

void Session::bind(std::shared_ptr<Table> table, int seat, std::string alias) {
  net::post(ws_.get_executor(),
            [self = shared_from_this(), table = std::move(table), seat, alias = std::move(alias)] {
              // closed has already run and found no table_ to tell, so the news is sent from here.
              if (self->closed_) {
                // Closed while its seat was being found: the table hears of it like of any other
                // drop.
                if (table)
                  net::post(table->strand(),
                            [table, self, seat] { table->connectionClosed(self, seat, false); });
                return;
              }
              self->table_ = table;
              self->seat_ = seat;
              self->alias_ = alias;
              if (!table)
                self->seatAsked_ = false;
            });
}

// closed_ is left alone: the pending read fails on the closed socket and runs closed, which tells
// the table if one is still bound.
void Session::cut() {
  net::post(ws_.get_executor(), [self = shared_from_this()] {
    beast::error_code ignored;
    self->socket().shutdown(tcp::socket::shutdown_both, ignored);
    self->socket().close(ignored);
  });
}

void Session::redirect(const std::string& node, const std::string& ticket) {
  net::post(ws_.get_executor(), [self = shared_from_this(), node, ticket] {
    if (self->closed_ || !self->open_)
      return;
    // Set before the frame goes out, so calls that arrive while the close is under way are dropped
    // in handle.
    self->redirected_ = true;
    self->queue(std::make_shared<std::string>(protocol::writeRedirectFrame({node, ticket})));
    self->ws_.async_close(websocket::close_code::normal, [self](beast::error_code) {});
  });
}

void Session::queue(const Message& message, bool flush) {
  if (closed_ || !open_)
    return;
  Outbound& out = ws_.next_layer();
  if (out.queued() + message->size() > server_.config.maxQueuedBytes) {
    // A reader this slow would hold the table's frames without bound: cut it off; its seat waits
    // for a resume like any dropped connection.
    server_.log("cut off " + label() + ": reading too slowly");
    // Stops further frames at once. closed_ stays false so that the failing read still reports the
    // drop to the table.
    open_ = false;
    beast::error_code ignored;
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
    return;
  }
  out.queueText(*message);
  if (flush)
    out.flush();
}

void Session::closed(bool clean) {
  if (closed_)
    return;
  closed_ = true;
  {
    std::lock_guard lock(server_.sessionsLock);
    server_.sessions.erase(this);
  }
  if (table_) {
    net::post(table_->strand(), [t = table_, self = shared_from_this(), seat = seat_, clean] {
      t->connectionClosed(self, seat, clean);
    });
    // The table holds this session through its player and the session holds the table, so letting
    // go here breaks the circle. The posted handler has its own pointer to the table.
    table_.reset();
  }
}

}  // namespace ludo::match
