// What the match servers' shared state costs Redis: 1, 2 and 4 processes (each a ClusterNode
// with connections of its own), each running its tables, every table handing over a match state
// after every event and keeping its lease. Prints, for a steady pace of events and then for events
// as fast as they can be handed over, the states written per second, the share that a newer state
// overtook before it went out, and Redis's own CPU share (of one core) and commands per second
// (counting the commands its scripts run: a snapshot write is five, a lease renewal three).
//   bench_cluster [SECONDS]   (3 by default, per level)
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/cluster/ClusterNode.h"
#include "tests/support/RedisServer.h"

namespace {

using ludo::cluster::ClusterNode;
using ludo::cluster::ClusterState;
using ludo::cluster::Millis;
using ludo::cluster::RedisAddress;
using ludo::cluster::RedisPool;
using Clock = std::chrono::steady_clock;

// A four-player table's state: seats, board, timers and the record so far, about this size.
constexpr std::size_t kStateBytes = 600;
// 1,000 players a process, four at a table.
constexpr int kTablesPerProcess = 250;
// A turn is a roll, a move and the next turn: about three events a second at a table.
constexpr int kEventsPerSecond = 3;

double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14)
      utime = std::atoll(field.c_str());
    if (i == 15) {
      stime = std::atoll(field.c_str());
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long long commandsProcessed(RedisPool& pool) {
  const std::string info = pool.command({"INFO", "stats"}).text;
  const std::string key = "total_commands_processed:";
  const size_t at = info.find(key);
  return at == std::string::npos ? 0 : std::atoll(info.c_str() + at + key.size());
}

struct Figures {
  double written = 0;
  double handed = 0;
  double superseded = 0;
  double redisCpu = 0;
  double commands = 0;
};

// `pace` events a second per table, or 0 for as fast as they can be handed over.
Figures run(const std::string& url, pid_t redisPid, int processes, int pace, double seconds,
            int level) {
  struct Process {
    std::unique_ptr<RedisPool> pool;
    std::unique_ptr<ClusterState> state;
    std::unique_ptr<ClusterNode> node;
  };
  std::vector<Process> running(processes);
  const std::string prefix = "bench" + std::to_string(level) + ":";
  for (int p = 0; p < processes; ++p) {
    Process& process = running[p];
    process.pool = std::make_unique<RedisPool>(RedisAddress::parse(url));
    process.state = std::make_unique<ClusterState>(*process.pool, prefix);
    ClusterNode::Options options;
    options.node = "m" + std::to_string(p);
    options.address = "ws://front/?node=" + options.node;
    process.node = std::make_unique<ClusterNode>(*process.state, options, nullptr);
    process.node->start();
    for (int t = 0; t < kTablesPerProcess; ++t)
      process.node->adopt(options.node + "-t" + std::to_string(t));
  }
  RedisPool probe(RedisAddress::parse(url));
  const std::string state(kStateBytes, 's');
  std::atomic<bool> stop{false};
  std::atomic<long long> handed{0};
  const double cpuBefore = cpuSeconds(redisPid);
  const long long commandsBefore = commandsProcessed(probe);
  const Clock::time_point start = Clock::now();

  // One thread a process stands for its tables' strands.
  std::vector<std::thread> tables;
  for (int p = 0; p < processes; ++p) {
    tables.emplace_back([&, p] {
      ClusterNode& node = *running[p].node;
      const std::string name = "m" + std::to_string(p);
      std::uint64_t version = 0;
      const auto period =
          pace > 0 ? std::chrono::microseconds(1000000 / pace) : std::chrono::microseconds(0);
      Clock::time_point next = Clock::now();
      while (!stop) {
        ++version;
        for (int t = 0; t < kTablesPerProcess; ++t)
          node.saveSnapshot(name + "-t" + std::to_string(t), version, state);
        handed += kTablesPerProcess;
        if (pace > 0) {
          next += period;
          std::this_thread::sleep_until(next);
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& thread : tables)
    thread.join();
  for (auto& process : running)
    process.node->flush(Millis(10000));
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  Figures figures;
  figures.redisCpu = (cpuSeconds(redisPid) - cpuBefore) / elapsed;
  figures.commands = static_cast<double>(commandsProcessed(probe) - commandsBefore) / elapsed;
  for (auto& process : running) {
    const auto counts = process.node->counts();
    figures.written += static_cast<double>(counts.written) / elapsed;
    figures.superseded += static_cast<double>(counts.superseded);
    process.node->stop();
  }
  figures.handed = static_cast<double>(handed.load()) / elapsed;
  figures.superseded /= static_cast<double>(handed.load()) / 100.0;
  probe.command({"FLUSHDB"});
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  std::string problem;
  auto redis = testing_support::RedisServer::start(problem);
  if (!redis) {
    std::printf("bench_cluster: skipped: %s\n", problem.c_str());
    return 0;
  }
  std::printf("Match states in Redis: %d tables a process, %zu-byte states, %.0f s a level\n",
              kTablesPerProcess, kStateBytes, seconds);
  std::printf("%-10s %-22s %14s %14s %12s %12s %14s\n", "processes", "events", "handed over/s",
              "written/s", "overtaken", "Redis CPU", "commands/s");
  int level = 0;
  for (int pace : {kEventsPerSecond, 0}) {
    for (int processes : {1, 2, 4}) {
      Figures f = run(redis->url(), redis->pid(), processes, pace, seconds, ++level);
      const std::string events =
          pace > 0 ? std::to_string(pace) + "/s a table" : std::string("as fast as possible");
      std::printf("%-10d %-22s %14.0f %14.0f %11.1f%% %11.1f%% %14.0f\n", processes, events.c_str(),
                  f.handed, f.written, f.superseded, 100 * f.redisCpu, f.commands);
    }
  }
  return 0;
}
