// One match-server process's part in the cluster: its heartbeat, the leases of the tables it
// runs, and the writes of their match states to Redis. Each runs on a thread of its own, so that
// no table ever waits for Redis: a table hands its state over and goes on.
//
// A table may run only while this process holds its lease. The keeper renews every lease each
// `renewEvery`; a table counts as held only until `safetyMargin` before its lease could lapse
// unrenewed (measured from before the renewal was sent), so a process that cannot reach Redis, or
// hangs, stops its tables before another process may take them over. A lease found taken, or no
// longer confirmed in time, is reported once through `LeaseLost`, and the table must stop at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "server/cluster/ClusterState.h"

namespace ludo::cluster {

class ClusterNode {
 public:
  struct Options {
    std::string node;     // this process's name, as HAProxy knows it
    std::string address;  // where a redirect sends a player to reach it
    Millis presenceTtl{3000};
    Millis leaseTtl{5000};
    Millis renewEvery{1000};    // heartbeats and lease renewals
    Millis safetyMargin{1500};  // at least renewEvery, plus what clocks may drift in a lease
    Millis snapshotTtl{3600 * 1000};
    int batch = 256;  // most snapshots written in one round trip
    // How long the writer lets states gather after the first one comes, so that one round trip
    // carries many tables' states and a table's quick events are written once. Zero writes at
    // once.
    Millis gatherFor{5};
  };
  using LeaseLost = std::function<void(const std::string& table)>;

  ClusterNode(ClusterState& state, Options options, LeaseLost lost);
  ~ClusterNode();
  ClusterNode(const ClusterNode&) = delete;
  ClusterNode& operator=(const ClusterNode&) = delete;

  // Announces the process and starts the threads; stop() waits for the snapshots handed in,
  // takes the process out of the live list and ends the threads. The leases are left to lapse:
  // a table still running here when the process stops is taken over like a dead process's.
  void start();
  void stop();
  // Takes the process out of the live list for good while its tables go on: it is stopping,
  // and no other process should count on it (send it players, or hand it matches).
  void leave();

  // Takes a table's lease (a round trip to Redis: call it off the table's own thread) and keeps
  // it renewed from then on. False when another process holds it.
  bool adopt(const std::string& table);
  // Lets a table go (its match is over): no more renewals, the lease released, and its state
  // removed from Redis once every write handed in before is done.
  void release(const std::string& table);
  // Lets a table go without ending it (this process could not go on with it): no more renewals
  // and the lease released, its state left in Redis for another process.
  void letGo(const std::string& table);
  // True while the table's lease is held with the safety margin to spare; a table asks before
  // each event.
  bool holds(const std::string& table) const;

  // Never waits: the table's newest state is written, in version order, within `gatherFor` and a
  // round trip; a state that a newer one overtook before it was written is skipped (the newer one
  // holds all of it).
  void saveSnapshot(const std::string& table, std::uint64_t version, std::string state);
  // Waits until every state handed in so far is written or refused; false at the timeout.
  bool flush(Millis timeout);

  struct Counts {
    std::uint64_t written = 0;
    std::uint64_t superseded = 0;  // skipped for a newer version of the same table
    std::uint64_t refused = 0;     // by Redis: the lease was not ours, or a newer state was there
    std::uint64_t failures = 0;    // round trips that failed (and were tried again)
  };
  Counts counts() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    std::uint64_t version = 0;
    std::string state;
    std::uint64_t firstSeq = 0;  // the oldest hand-over that this state stands for
  };

  void keep();
  void write();
  // Forgets a table whose lease is gone; the caller reports it once the lock is let go.
  void forget(const std::string& table);
  void report(const std::vector<std::string>& lost);

  ClusterState& state_;
  const Options options_;
  const LeaseLost lost_;

  mutable std::mutex lock_;
  std::condition_variable keeperWake_;
  std::condition_variable writerWake_;
  std::condition_variable settled_;  // a batch is done: flush() and release() look again
  bool running_ = false;
  bool present_ = true;                            // heartbeats go on until leave()
  std::map<std::string, Clock::time_point> held_;  // table -> held until (margin taken off)
  std::map<std::string, Pending> pending_;
  std::map<std::string, std::uint64_t> inFlight_;  // table -> firstSeq of the state being written
  std::uint64_t handedIn_ = 0;                     // hand-overs so far, numbered from 1
  int flushing_ = 0;  // callers waiting in flush(): the writer gathers no longer
  Counts counts_;
  std::thread keeper_;
  std::thread writer_;
};

}  // namespace ludo::cluster
