// The layer under a connection's WebSocket stream: reads pass straight through to the socket,
// and every byte written to the connection goes through one queue, so that what is queued when a
// write starts leaves in one send. The connection's own text frames are framed here (a server
// sends them unmasked: a short header and the payload) and gathered; the frames the WebSocket
// stream writes itself (its handshake answer, pings, pongs, the close frame) enter the same queue
// whole, so nothing interleaves. Used on the connection's loop only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/match/Net.h"

namespace ludo::match {

class Outbound {
 public:
  using next_layer_type = tcp::socket;
  using executor_type = next_layer_type::executor_type;

  // The socket is non-blocking: a send that it takes at once needs no asynchronous write.
  explicit Outbound(tcp::socket&& socket) : stream_(std::move(socket)) {
    beast::error_code ignored;
    stream_.non_blocking(true, ignored);
  }
  ~Outbound();
  Outbound(const Outbound&) = delete;
  Outbound& operator=(const Outbound&) = delete;

  next_layer_type& next_layer() { return stream_; }
  const next_layer_type& next_layer() const { return stream_; }
  executor_type get_executor() { return stream_.get_executor(); }

  // Whose life the sends under way keep: the connection that owns the stream.
  void setOwner(std::weak_ptr<void> owner) { owner_ = std::move(owner); }
  // Queues one unmasked text frame; `flush` sends it with whatever else is queued.
  void queueText(std::string_view payload);
  // Starts a send of everything queued unless one is under way (its end sends the rest).
  void flush();
  // Bytes queued or being sent.
  std::size_t queued() const { return pending_.size() + sending_.size(); }
  // Counts the bytes queued and not yet sent (nor dropped after a failed send) in `total` too.
  void countIn(std::atomic<std::int64_t>* total) { total_ = total; }

  template <class MutableBufferSequence, class ReadHandler>
  auto async_read_some(const MutableBufferSequence& buffers, ReadHandler&& handler) {
    return stream_.async_read_some(buffers, std::forward<ReadHandler>(handler));
  }

  // The stream's own frames: queued whole, and completed once they are sent.
  template <class ConstBufferSequence, class WriteHandler>
  auto async_write_some(const ConstBufferSequence& buffers, WriteHandler&& handler) {
    return net::async_initiate<WriteHandler, void(beast::error_code, std::size_t)>(
        [this](auto h, const ConstBufferSequence& b) {
          const std::size_t size = net::buffer_size(b);
          for (auto it = net::buffer_sequence_begin(b); it != net::buffer_sequence_end(b); ++it) {
            const net::const_buffer piece = *it;
            append(static_cast<const char*>(piece.data()), piece.size());
          }
          using Handler = decltype(h);
          auto shared = std::make_shared<Handler>(std::move(h));
          auto work = net::make_work_guard(net::get_associated_executor(*shared, get_executor()));
          waiting_.push_back(
              {queuedTotal_, [shared, size, work = std::move(work)](beast::error_code ec) {
                 auto executor = work.get_executor();
                 net::post(executor, [shared, size, ec] { (*shared)(ec, ec ? 0 : size); });
               }});
          flush();
        },
        handler, buffers);
  }

 private:
  void append(const char* data, std::size_t size);
  void onWritten(beast::error_code ec, std::size_t bytes);

  struct Waiter {
    std::uint64_t end;  // its bytes are out once the queue's first `end` bytes are
    std::function<void(beast::error_code)> done;
  };

  next_layer_type stream_;
  std::weak_ptr<void> owner_;
  std::string pending_;  // queued, not yet handed to the socket
  std::string sending_;  // handed to the socket
  bool writing_ = false;
  beast::error_code failed_;
  std::uint64_t queuedTotal_ = 0;  // bytes ever queued
  std::uint64_t sentTotal_ = 0;    // bytes ever sent (or dropped after a failure)
  std::vector<Waiter> waiting_;    // the stream's own frames, in queue order (a few at most)
  std::atomic<std::int64_t>* total_ = nullptr;
};

// The close handshake's end: the socket under the layer is shut down like a plain TCP stream's.
void teardown(beast::role_type role, Outbound& stream, beast::error_code& ec);

template <class TeardownHandler>
void async_teardown(beast::role_type role, Outbound& stream, TeardownHandler&& handler) {
  beast::websocket::async_teardown(role, stream.next_layer(),
                                   std::forward<TeardownHandler>(handler));
}

}  // namespace ludo::match
