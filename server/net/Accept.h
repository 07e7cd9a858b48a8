// What both servers' listeners share: the client address they count connections by, and what
// they do when the process runs out of descriptors (refuse the waiting clients with one
// descriptor held in reserve rather than spin on the same error).
#pragma once

// Boost 1.74 uses std::exchange without including <utility> itself.
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio.hpp>

#include <cerrno>
#include <string>

namespace ludo::listener {

// The address of a peer as text, an IPv4 address mapped into IPv6 written as IPv4.
inline std::string addressText(const boost::asio::ip::tcp::endpoint& peer) {
  boost::asio::ip::address address = peer.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  return address.to_string();
}

// Whether an accept failed for want of descriptors or memory (retrying at once would spin).
inline bool outOfDescriptors(const boost::system::error_code& ec) {
  return ec == boost::asio::error::no_descriptors || ec.value() == ENFILE ||
         ec == boost::asio::error::no_memory || ec == boost::asio::error::no_buffer_space;
}

// A descriptor held in reserve, given up for a moment to accept and close the clients waiting in
// the listen queue: a clear refusal instead of a connect that hangs.
inline int openSpareDescriptor() {
  return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Accepts and closes up to 256 waiting clients with the spare descriptor (`spare`, reopened
// afterwards); the number refused. Nothing when there is no spare.
inline int refuseWaiting(int listener, int& spare) {
  if (spare < 0)
    return 0;
  ::close(spare);
  spare = -1;
  int refused = 0;
  for (; refused < 256; ++refused) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      break;
    ::close(fd);
  }
  spare = openSpareDescriptor();
  return refused;
}

}  // namespace ludo::listener
