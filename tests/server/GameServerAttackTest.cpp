// The game server under the attacks a few dozen connections can make, over real sockets from
// several loopback addresses: idle and trickling connections that must not starve other
// clients, malformed and smuggling requests, a full set of operation threads, and the limit on
// new guest accounts per address.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/RawClient.h"
#include "tests/server/StoreBackends.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;

const std::string kHealth = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";

std::string post(const std::string& body) {
  return "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string guestJoin(int coin = 500) {
  return post(R"({"flag":"guestJoin","userName":"g1","image":3,"coin":)" + std::to_string(coin) +
              "}");
}

std::string member(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  size_t at = json.find(key);
  if (at == std::string::npos)
    return "";
  at += key.size();
  return json.substr(at, json.find('"', at) - at);
}

struct Sockets {
  std::vector<int> fds;
  ~Sockets() {
    for (int fd : fds)
      close(fd);
  }
};

// Idle connections from two addresses, each up to its cap, and trickling ones from ten more hold
// nothing a third address needs: its requests are answered at once.
TEST(GameServerAttackTest, IdleAndTricklingConnectionsDoNotDelayOtherClients) {
  InProcessServer server(storeBackends().front().freshLocation(),
                         [](ludo::server::GameServerOptions& o) {
                           o.maxConnectionsPerAddress = 32;
                           o.ioThreads = 1;
                           // Attackers that stay for the whole test, however slow the machine.
                           o.idleSeconds = 600;
                           o.requestMilliseconds = 600000;
                         });
  Sockets attackers;
  for (const char* source : {"127.0.0.2", "127.0.0.3"}) {
    for (int i = 0; i < 32; ++i) {
      int fd = connectFrom(source, server.port());
      ASSERT_GE(fd, 0);
      attackers.fds.push_back(fd);
    }
  }
  for (int a = 0; a < 10; ++a) {
    for (int i = 0; i < 10; ++i) {
      int fd = connectFrom("127.0.0." + std::to_string(10 + a), server.port());
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(sendAll(fd, "POST / HTTP/1.1\r\nHost: x\r\nContent-Le"));
      attackers.fds.push_back(fd);
    }
  }
  ASSERT_TRUE(eventually([&] { return server.stats().openConnections == 164; }))
      << server.stats().openConnections;
  // The trickling ones go on, a byte each.
  for (size_t i = 64; i < attackers.fds.size(); ++i)
    ASSERT_TRUE(sendAll(attackers.fds[i], "n"));

  // A connection over the cap is turned away at once, with an answer.
  RawAnswer over = exchange("127.0.0.2", server.port(), kHealth);
  EXPECT_EQ(over.status, 429);
  EXPECT_EQ(over.body, R"({"error":"too many connections from this host"})");
  EXPECT_TRUE(over.closed);

  for (int i = 0; i < 10; ++i) {
    const auto start = std::chrono::steady_clock::now();
    RawAnswer health = exchange("127.0.0.4", server.port(), kHealth);
    RawAnswer joined = exchange("127.0.0.4", server.port(), guestJoin());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(joined.status, 200) << joined.body;
    // Before connections cost threads, each of these waited 5 s or more.
    EXPECT_LT(took, 2s);
  }
  // The attackers are all still there: nothing was closed to make room.
  EXPECT_TRUE(eventually([&] { return server.stats().openConnections == 164; }))
      << server.stats().openConnections;
}

// Requests that a strict HTTP/1.1 reading refuses, each on a connection of its own: a 400 and the
// connection closed, and nothing the request carried is done. A body hidden behind a
// Content-Length that a chunked encoding contradicts is the classic way to smuggle a request past
// a proxy that reads the two the other way.
TEST(GameServerAttackTest, MalformedRequestsAreAnswered400AndChangeNothing) {
  InProcessServer server(storeBackends().front().freshLocation());
  RawAnswer joined = exchange("127.0.0.1", server.port(), guestJoin(300));
  ASSERT_EQ(joined.status, 200);
  const std::string id = member(joined.body, "userId");
  const std::string bonus = R"({"flag":"bonus","userId":")" + id + R"(","coin":1000})";
  const std::string length = std::to_string(bonus.size());
  char hex[16];
  std::snprintf(hex, sizeof hex, "%zx", bonus.size());
  const std::string chunked = std::string(hex) + "\r\n" + bonus + "\r\n0\r\n\r\n";

  struct Case {
    const char* what;
    std::string request;
  };
  const Case cases[] = {
      {"Content-Length with chunked", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + length +
                                          "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked},
      {"chunked with Content-Length",
       "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: " + length +
           "\r\n\r\n" + chunked},
      {"two lengths", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + length +
                          "\r\nContent-Length: 5\r\n\r\n" + bonus},
      {"a length that is no number",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + length + "x\r\n\r\n" + bonus},
      {"a negative length", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n" + bonus},
      {"a bad chunk size",
       "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" + bonus},
      {"a header line without a colon",
       "POST / HTTP/1.1\r\nHost: x\r\nX-Broken\r\nContent-Length: " + length + "\r\n\r\n" + bonus},
      {"a space before the colon",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length : " + length + "\r\n\r\n" + bonus},
      {"a NUL in a value", std::string("POST / HTTP/1.1\r\nHost: x\r\nX-A: a") + '\0' +
                               "b\r\nContent-Length: " + length + "\r\n\r\n" + bonus},
      {"a NUL in a name", std::string("POST / HTTP/1.1\r\nHost: x\r\nX") + '\0' +
                              "A: ab\r\nContent-Length: " + length + "\r\n\r\n" + bonus},
      {"bare line feeds", "POST / HTTP/1.1\nHost: x\nContent-Length: " + length + "\n\n" + bonus},
      {"no target", "POST HTTP/1.1\r\nHost: x\r\nContent-Length: " + length + "\r\n\r\n" + bonus},
      {"a bad version",
       "POST / HTTP/1.x\r\nHost: x\r\nContent-Length: " + length + "\r\n\r\n" + bonus},
      {"a head over its cap",
       "GET /health HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawAnswer answer = exchange("127.0.0.1", server.port(), c.request);
    EXPECT_EQ(answer.status, 400) << answer.head;
    EXPECT_EQ(answer.body, R"({"error":"bad request"})");
    EXPECT_TRUE(answer.closed);
  }
  EXPECT_EQ(server.store().account(id)->coins, 300) << "no bonus was smuggled through";
}

// Beyond the cap on open connections in all, a connection is answered 503 at accept, whatever its
// address; one that closes makes room.
TEST(GameServerAttackTest, AFullServerTurnsConnectionsAwayAtAccept) {
  InProcessServer server(storeBackends().front().freshLocation(),
                         [](ludo::server::GameServerOptions& o) {
                           o.maxConnections = 3;
                           o.idleSeconds = 600;
                         });
  Sockets held;
  for (int i = 0; i < 3; ++i)
    held.fds.push_back(connectFrom("127.0.0." + std::to_string(2 + i), server.port()));
  ASSERT_TRUE(eventually([&] { return server.stats().openConnections == 3; }));
  RawAnswer full = exchange("127.0.0.9", server.port(), kHealth);
  EXPECT_EQ(full.status, 503);
  EXPECT_EQ(full.body, R"({"error":"the server cannot serve this now"})");
  close(held.fds.back());
  held.fds.pop_back();
  EXPECT_TRUE(
      eventually([&] { return exchange("127.0.0.9", server.port(), kHealth).status == 200; }));
}

// A keep-alive connection that sends nothing more is closed once its idle time is over.
TEST(GameServerAttackTest, AnIdleKeepAliveConnectionIsClosed) {
  InProcessServer server(storeBackends().front().freshLocation(),
                         [](ludo::server::GameServerOptions& o) { o.idleSeconds = 1; });
  int fd = connectFrom("127.0.0.1", server.port());
  ASSERT_TRUE(sendAll(fd, kHealth));
  EXPECT_EQ(readAnswer(fd).status, 200);
  pollfd p{fd, POLLIN, 0};
  char byte;
  ASSERT_EQ(poll(&p, 1, 20000), 1);
  EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "closed by the server";
  close(fd);
  EXPECT_TRUE(eventually([&] { return server.stats().openConnections == 0; }));
}

// No answer honours a Range: a request of many small ranges gets the whole (small) answer once.
TEST(GameServerAttackTest, ARangeRequestGetsTheWholeAnswer) {
  InProcessServer server(storeBackends().front().freshLocation());
  std::string ranges = "bytes=0-0";
  for (int i = 1; i < 1000; ++i)
    ranges += "," + std::to_string(i % 14) + "-" + std::to_string(i % 14);
  RawAnswer answer = exchange("127.0.0.1", server.port(),
                              "GET /health HTTP/1.1\r\nHost: x\r\nRange: " + ranges + "\r\n\r\n");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"status":"ok"})");
  EXPECT_EQ(answer.head.find("Content-Range"), std::string::npos) << answer.head;
}

// A body over the cap is answered 413 while the client is still sending it, and the connection
// stays until the client has read the answer: it sees the 413, never a reset.
TEST(GameServerAttackTest, ABodyOverTheCapIsAnswered413NotReset) {
  InProcessServer server(storeBackends().front().freshLocation());
  const std::string body(200 * 1024, 'a');
  for (int i = 0; i < 5; ++i) {
    RawAnswer answer = exchange("127.0.0.1", server.port(), post(body));
    EXPECT_EQ(answer.status, 413);
    EXPECT_EQ(answer.body, R"({"error":"the body is too large"})");
  }
  // Chunked, with no length to refuse it early.
  std::string chunked = "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 20; ++i)
    chunked += "2800\r\n" + std::string(0x2800, 'a') + "\r\n";
  chunked += "0\r\n\r\n";
  EXPECT_EQ(exchange("127.0.0.1", server.port(), chunked).status, 413);
}

// With every operation thread busy and no room to queue, an operation is answered 503 at once;
// the health check, which needs no operation thread, still answers.
TEST(GameServerAttackTest, AFullSetOfOperationThreadsAnswers503AtOnce) {
  // A provider that takes the connection and never answers holds the only operation thread.
  int provider = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(provider, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(provider, 8), 0);
  ASSERT_EQ(getsockname(provider, reinterpret_cast<sockaddr*>(&address), &size), 0);
  InProcessServer server(
      storeBackends().front().freshLocation(), [&](ludo::server::GameServerOptions& o) {
        o.threads = 1;
        o.queuedRequests = 0;
        o.socialProviderUrl = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
      });
  RawAnswer social;
  std::thread held([&] {
    social = exchange(
        "127.0.0.1", server.port(),
        post(
            R"({"flag":"facebookJoin","userName":"A","userId":"","fbId":"7","image":0,"coin":500,"accessToken":"t"})"));
  });
  pollfd waiting{provider, POLLIN, 0};
  ASSERT_EQ(poll(&waiting, 1, 20000), 1) << "the sign-in asks the provider";

  const auto start = std::chrono::steady_clock::now();
  RawAnswer busy = exchange("127.0.0.1", server.port(), guestJoin());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.body, R"({"error":"the server cannot serve this now"})");
  EXPECT_EQ(exchange("127.0.0.1", server.port(), kHealth).status, 200);

  close(provider);  // the provider's connection is reset: the sign-in is refused
  held.join();
  EXPECT_EQ(social.status, 403);
  // The thread is free again once the sign-in's operation has returned, a moment after its answer
  // went out; until then a request may still be turned away.
  RawAnswer after;
  const auto freed = std::chrono::steady_clock::now() + 10s;
  do {
    after = exchange("127.0.0.1", server.port(), guestJoin());
  } while (after.status == 503 && std::chrono::steady_clock::now() < freed);
  EXPECT_EQ(after.status, 200);
}

// New guest accounts are limited per client address; another address is not held back by it, and
// a request refused for another reason uses none of the allowance.
TEST(GameServerAttackTest, NewGuestAccountsPerAddressAreLimited) {
  InProcessServer server(storeBackends().front().freshLocation(),
                         [](ludo::server::GameServerOptions& o) { o.newGuestsPerHour = 3; });
  EXPECT_EQ(exchange("127.0.0.2", server.port(),
                     post(R"({"flag":"guestJoin","userName":"","image":3,"coin":5})"))
                .status,
            400);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(exchange("127.0.0.2", server.port(), guestJoin()).status, 200) << i;
  RawAnswer refused = exchange("127.0.0.2", server.port(), guestJoin());
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.body, R"({"error":"too many new accounts from this address"})");
  // The address is the connection's own; a header that names another is not believed.
  std::string forwarded = guestJoin();
  forwarded.insert(forwarded.find("\r\n") + 2,
                   "X-Forwarded-For: 127.0.0.9\r\nX-Real-IP: 127.0.0.9\r\n");
  EXPECT_EQ(exchange("127.0.0.2", server.port(), forwarded).status, 429);
  EXPECT_EQ(exchange("127.0.0.3", server.port(), guestJoin()).status, 200);
}

}  // namespace
}  // namespace server_test
