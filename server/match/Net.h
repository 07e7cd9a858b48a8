// The names the match server's classes share for Boost.Asio and Beast, and a frame on its way
// out (one text, shared by every connection it goes to).
#pragma once

// Boost 1.74 uses std::exchange without including <utility> itself.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <memory>
#include <string>

namespace ludo::match {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = net::ip::tcp;
// A connection's and a table's executor: the event loop they stay on. One thread runs each loop,
// so its handlers never run at once and need no strand.
using Strand = net::io_context::executor_type;
using Message = std::shared_ptr<const std::string>;

}  // namespace ludo::match
