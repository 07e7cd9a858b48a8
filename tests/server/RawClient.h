// Plain TCP clients for the servers' tests, each from a loopback source address of its choice
// (127.0.0.2, 127.0.0.3, ...: loopback takes all of 127/8), for what an HTTP library will not
// send: idle and trickling connections, malformed requests, many addresses.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace server_test {

// A connected socket from `source` to 127.0.0.1:port, or -1.
int connectFrom(const std::string& source, int port);

// Sends all of `bytes`; false when the connection refused them.
bool sendAll(int fd, const std::string& bytes);

// One HTTP answer as it came: its status (0 when none came in `limit`), its body, and, for an
// answer with "Connection: close", whether the server did close the connection after it.
struct RawAnswer {
  int status = 0;
  std::string head;
  std::string body;
  bool closed = false;
};
// Reads one answer (head and a Content-Length body) from `fd`, within `limit`.
RawAnswer readAnswer(int fd, std::chrono::milliseconds limit = std::chrono::seconds(20));
// Sends `request` from `source` on a fresh connection and reads the answer; the connection is
// closed afterwards.
RawAnswer exchange(const std::string& source, int port, const std::string& request);

// True once `condition` holds, checked again each millisecond for at most `limit`.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace server_test
