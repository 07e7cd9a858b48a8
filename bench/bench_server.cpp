// The game server under load: 16 keep-alive clients on loopback, each sending the next request
// as soon as its answer is in, for "guestJoin" (a durable write) and "bonus" on every store back
// end, with GET /health as the HTTP layer's ceiling. Prints requests per second and latency
// percentiles. A "guestJoin" is answered only after its commit is on disk, so with one request in
// flight per client its rate is bounded by 16 / (time of one disk flush).
#include <httplib.h>
#include <rapidjson/document.h>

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
  return 0;
}
