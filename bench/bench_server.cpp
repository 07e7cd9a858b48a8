// The game server under load: 16 keep-alive clients on loopback, each sending the next request
// as soon as its answer is in, for "guestJoin" (a durable write) and "bonus" on every store back
// end, with GET /health as the HTTP layer's ceiling. Prints requests per second and latency
// percentiles. A "guestJoin" is answered only after its commit is on disk, so with one request in
// flight per client its rate is bounded by 16 / (time of one disk flush).
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/StoreBackends.h"
#include "tests/support/PostgresServer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClients = 16;

struct Figures {
  double perSecond = 0;
  double p50Ms = 0;
  double p99Ms = 0;
  long failures = 0;
};

std::string userId(const std::string& json) {
  rapidjson::Document d;
  d.Parse(json.c_str());
  return d.IsObject() && d.HasMember("userId") && d["userId"].IsString() ? d["userId"].GetString()
                                                                         : "";
}

// Runs `body(thread, i)` requests (an empty body is a GET /health) from kClients threads for
// `seconds`.
template <typename Body>
Figures load(int port, double seconds, Body body) {
  std::atomic<bool> go{false}, stop{false};
  std::vector<std::vector<double>> latencies(kClients);
  std::atomic<long> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kClients; ++t) {
    threads.emplace_back([&, t] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      while (!go)
        std::this_thread::yield();
      for (long i = 0; !stop; ++i) {
        auto start = Clock::now();
        std::string text = body(t, i);
        httplib::Result result =
            text.empty() ? client.Get("/health") : client.Post("/", text, "application/json");
        auto took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!result || result->status != 200)
          ++failures;
        latencies[t].push_back(took);
      }
    });
  }
  auto start = Clock::now();
  go = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (std::thread& t : threads)
    t.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& l : latencies)
    all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  Figures f;
  f.perSecond = static_cast<double>(all.size()) / elapsed;
  f.p50Ms = all.empty() ? 0 : all[all.size() / 2];
  f.p99Ms = all.empty() ? 0 : all[all.size() * 99 / 100];
  f.failures = failures;
  return f;
}

void report(const std::string& backend, const char* operation, const Figures& f);

// Connections that hold a server's attention without ever finishing a request: half of them say
// nothing, half send a request head a byte a second. Each address keeps to the server's
// per-address cap, so the server must admit them all; when the server closes one (idle or too
// slow), another takes its place at once.
class Attack {
 public:
  Attack(int port, int connections, int perAddress) : port_(port) {
    for (int i = 0; i < connections; ++i)
      slots_.push_back({-1, i % 2 == 1, addressFor(i / perAddress)});
    addresses_ = (connections + perAddress - 1) / perAddress;
    for (Slot& s : slots_)
      open(s);
    thread_ = std::thread([this] { run(); });
  }
  ~Attack() {
    stop_ = true;
    thread_.join();
    for (Slot& s : slots_)
      if (s.fd >= 0)
        close(s.fd);
  }
  int addresses() const { return addresses_; }
  long reopened() const { return reopened_; }

 private:
  struct Slot {
    int fd;
    bool trickles;
    std::string source;
  };
  static std::string addressFor(int n) {
    return "127.0." + std::to_string(1 + n / 250) + "." + std::to_string(1 + n % 250);
  }
  void open(Slot& s) {
    s.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, s.source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port_));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s.fd < 0 || bind(s.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(s.fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
      if (s.fd >= 0)
        close(s.fd);
      s.fd = -1;
      return;
    }
    if (s.trickles) {
      static constexpr char kHead[] = "POST / HTTP/1.1\r\nHost: x\r\n";
      ssize_t ignored = send(s.fd, kHead, sizeof kHead - 1, MSG_NOSIGNAL);
      (void)ignored;
    }
  }
  void run() {
    auto nextByte = Clock::now();
    std::vector<pollfd> polled(slots_.size());
    while (!stop_) {
      for (size_t i = 0; i < slots_.size(); ++i)
        polled[i] = {slots_[i].fd, POLLIN, 0};
      poll(polled.data(), polled.size(), 100);
      for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& s = slots_[i];
        if (s.fd >= 0 && !(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
          continue;
        if (s.fd >= 0)
          close(s.fd);  // the server closed it (or answered): come back
        open(s);
        ++reopened_;
      }
      if (Clock::now() >= nextByte) {
        nextByte = Clock::now() + std::chrono::seconds(1);
        for (Slot& s : slots_)
          if (s.trickles && s.fd >= 0) {
            ssize_t ignored = send(s.fd, "X", 1, MSG_NOSIGNAL);
            (void)ignored;
          }
      }
    }
  }
  int port_;
  int addresses_ = 0;
  std::vector<Slot> slots_;
  std::atomic<bool> stop_{false};
  std::atomic<long> reopened_{0};
  std::thread thread_;
};

// One client, one request at a time on a keep-alive connection, for `seconds`.
template <typename Body>
Figures goodClient(int port, double seconds, Body body) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  std::vector<double> latencies;
  long failures = 0;
  const auto start = Clock::now();
  for (long i = 0; std::chrono::duration<double>(Clock::now() - start).count() < seconds; ++i) {
    auto began = Clock::now();
    std::string text = body(i);
    httplib::Result result =
        text.empty() ? client.Get("/health") : client.Post("/", text, "application/json");
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
    if (!result || result->status != 200)
      ++failures;
  }
  std::sort(latencies.begin(), latencies.end());
  Figures f;
  f.perSecond = static_cast<double>(latencies.size()) / seconds;
  f.p50Ms = latencies.empty() ? 0 : latencies[latencies.size() / 2];
  f.p99Ms = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
  f.failures = failures;
  return f;
}

void underAttack(double seconds) {
  constexpr int kAttackers = 5000;
  constexpr int kPerAddress = 32;  // the server's default cap
  // Every attacking connection is a descriptor here and one in the server.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < 2 * kAttackers + 256) {
    std::printf("under attack: skipped, the descriptor limit (%llu) is too low\n",
                static_cast<unsigned long long>(limit.rlim_cur));
    return;
  }
  server_test::InProcessServer server(
      server_test::storeBackends().front().freshLocation(),
      [](ludo::server::GameServerOptions& o) { o.maxConnectionsPerAddress = kPerAddress; });
  Attack attack(server.port(), kAttackers, kPerAddress);
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (server.stats().openConnections < kAttackers && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::printf(
      "SQLite, one keep-alive client beside %d idle and trickling connections from %d addresses "
      "(%llu open at the server)\n",
      kAttackers, attack.addresses(),
      static_cast<unsigned long long>(server.stats().openConnections));
  report("attacked", "health",
         goodClient(server.port(), seconds, [](long) { return std::string(); }));
  report("attacked", "guestJoin", goodClient(server.port(), seconds, [](long i) {
           return "{\"flag\":\"guestJoin\",\"userName\":\"a" + std::to_string(i) +
                  "\",\"image\":3,\"coin\":500}";
         }));
  std::printf(
      "attacked   connections the server closed and the attack opened again: %ld; open "
      "at the end: %llu\n",
      attack.reopened(), static_cast<unsigned long long>(server.stats().openConnections));
}

void report(const std::string& backend, const char* operation, const Figures& f) {
  std::printf("%-10s %-10s %9.0f req/s   p50 %6.2f ms   p99 %6.2f ms   failed %ld\n",
              backend.c_str(), operation, f.perSecond, f.p50Ms, f.p99Ms, f.failures);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  testing_support::shareDurablePostgres();
  std::printf("game server, %d keep-alive clients on loopback, %.1f s per run\n", kClients,
              seconds);
  for (const server_test::StoreBackend& backend : server_test::storeBackends()) {
    if (backend.name == "PostgreSQL" && testing_support::sharedPostgres().adminUrl.empty()) {
      std::printf("%-10s skipped: %s\n", backend.name.c_str(),
                  testing_support::sharedPostgres().problem.c_str());
      continue;
    }
    // One address runs every client, so the per-address limits are off: the connections of one
    // run that are still closing would otherwise count against the next run's.
    server_test::InProcessServer server(
        backend.freshLocation(),
        [](ludo::server::GameServerOptions& o) { o.maxConnectionsPerAddress = 0; });
    int port = server.port();

    // The HTTP layer alone, as a ceiling for the two operations.
    report(backend.name, "health", load(port, seconds, [](int, long) { return std::string(); }));
    Figures joins = load(port, seconds, [](int t, long i) {
      return "{\"flag\":\"guestJoin\",\"userName\":\"b" + std::to_string(t) + "-" +
             std::to_string(i) + "\",\"image\":3,\"coin\":500}";
    });
    report(backend.name, "guestJoin", joins);

    // One account per client; after the first claim of the day each "bonus" is a read.
    std::vector<std::string> ids;
    httplib::Client setup("127.0.0.1", port);
    for (int t = 0; t < kClients; ++t)
      ids.push_back(userId(
          server_test::post(setup, R"({"flag":"guestJoin","userName":"b","image":1,"coin":0})")
              .body));
    Figures bonuses = load(port, seconds, [&](int t, long) {
      return "{\"flag\":\"bonus\",\"userId\":\"" + ids[t] + "\",\"coin\":500}";
    });
    report(backend.name, "bonus", bonuses);
  }
  underAttack(seconds);
  return 0;
}
