#include "server/match/Outbound.h"

namespace ludo::match {

namespace {

// A buffer is let go once it is empty again: a connection between turns holds no send buffer,
// and one in a turn holds about what the turn's frames need.
void release(std::string& buffer) {
  std::string().swap(buffer);
}

}  // namespace

Outbound::~Outbound() {
  if (total_)
    *total_ -= static_cast<std::int64_t>(queued());
}

void Outbound::append(const char* data, std::size_t size) {
  pending_.append(data, size);
  queuedTotal_ += size;
  if (total_)
    *total_ += static_cast<std::int64_t>(size);
}

void Outbound::queueText(std::string_view payload) {
  // FIN and the text opcode, then the length: 7 bits, or 126 and 16 bits, or 127 and 64 bits,
  // in network order; a server's frames carry no mask.
  char header[10];
  std::size_t size = 2;
  header[0] = static_cast<char>(0x81);
  const std::uint64_t length = payload.size();
  if (length < 126) {
    header[1] = static_cast<char>(length);
  } else if (length <= 0xffff) {
    header[1] = 126;
    header[2] = static_cast<char>(length >> 8);
    header[3] = static_cast<char>(length);
    size = 4;
  } else {
    header[1] = 127;
    for (int i = 0; i < 8; ++i)
      header[2 + i] = static_cast<char>(length >> (56 - 8 * i));
    size = 10;
  }
  append(header, size);
  append(payload.data(), payload.size());
}

void Outbound::flush() {
  if (writing_ || pending_.empty())
    return;
  std::shared_ptr<void> owner = owner_.lock();
  if (failed_ || !owner) {
    onWritten(failed_ ? failed_ : net::error::operation_aborted, 0);
    return;
  }
  sending_.swap(pending_);
  // Most sends fit the socket's buffer and leave here; what it does not take yet is written
  // asynchronously.
  beast::error_code ec;
  const std::size_t sent = stream_.write_some(net::buffer(sending_), ec);
  if (ec == net::error::would_block || ec == net::error::try_again)
    ec = {};
  if (ec || sent == sending_.size()) {
    onWritten(ec, sent);
    return;
  }
  sending_.erase(0, sent);
  sentTotal_ += sent;
  if (total_)
    *total_ -= static_cast<std::int64_t>(sent);
  writing_ = true;
  net::async_write(stream_, net::buffer(sending_),
                   [this, owner = std::move(owner)](beast::error_code e, std::size_t bytes) {
                     writing_ = false;
                     onWritten(e, bytes);
                   });
}

void Outbound::onWritten(beast::error_code ec, std::size_t bytes) {
  std::size_t taken = bytes;
  if (ec) {
    // The connection is gone: nothing queued will leave any more.
    failed_ = ec;
    taken = sending_.size() + pending_.size();
    release(pending_);
  }
  release(sending_);
  sentTotal_ += taken;
  std::size_t done = 0;
  while (done < waiting_.size() && (ec || waiting_[done].end <= sentTotal_))
    ++done;
  if (done > 0) {
    std::vector<Waiter> finished(std::make_move_iterator(waiting_.begin()),
                                 std::make_move_iterator(waiting_.begin() + done));
    waiting_.erase(waiting_.begin(), waiting_.begin() + done);
    for (Waiter& w : finished)
      w.done(ec);
  }
  if (total_)
    *total_ -= static_cast<std::int64_t>(taken);
  if (!ec)
    flush();
}

void teardown(beast::role_type role, Outbound& stream, beast::error_code& ec) {
  beast::websocket::teardown(role, stream.next_layer(), ec);
}

}  // namespace ludo::match
