// The match server's own state: it accepts connections, checks seat requests and picks their
// tables behind one short lobby lock, keeps the resume tokens, and runs the store's calls on
// threads of their own.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/cluster/ClusterNode.h"
#include "server/cluster/ClusterState.h"
#include "server/cluster/RedisPool.h"
#include "server/match/MatchServer.h"
#include "server/match/Net.h"
#include "server/match/Session.h"
#include "server/match/Table.h"

namespace ludo::match {

// The coins a device asks of a player who enters a private room (rooms charge no fee).
inline constexpr std::int64_t kRoomMinimumCoins = 100;
// How long a resume token leads to its table in a cluster's Redis: longer than any match.
inline constexpr Millis kResumeTokenLife = std::chrono::hours(3);

struct MatchServer::Impl {
  Impl(server::Store& store, MatchConfig config);
  // Every loop's handlers go before any loop's services: a handler on one loop may hold a
  // connection or a table of another.
  ~Impl();

  void accept();
  // Admits an accepted connection under the per-address and overall caps, or turns it away.
  void admit(tcp::socket socket);
  // Out of descriptors: refuses the waiting clients and accepts again after a pause.
  void pauseAccepting();
  // From a session's destructor: the connection from `address` is gone.
  void left(const std::string& address);
  // A refused frame or request: counted, and logged at most once a second per reason (the
  // line says how many more there were since the last one).
  void refusal(const std::string& reason, const std::string& from);
  void flushRefusals();
  // On the asking session's strand: checks the request, takes the fee and picks a table.
  void seat(const std::shared_ptr<Session>& conn, SeatRequest request);
  void resume(const std::shared_ptr<Session>& conn, const std::string& token);
  // From a table: a seat before the start was given back.
  void released(const std::shared_ptr<Table>& table, const std::string& accountId);
  // From a table: it starts or closes and takes no more seats.
  void stopAccepting(const std::shared_ptr<Table>& table);
  void accountDone(const std::string& accountId);
  // A rebuilt table's person, seated here again.
  void seatedAgain(const std::string& accountId);
  // Resume tokens by their SHA-256: a table rebuilt from another process's state knows only that.
  void registerToken(const std::string& tokenHash, const std::shared_ptr<Table>& table);
  void forgetToken(const std::string& tokenHash);
  // Rebuilds a table from another process's state (TableState), moving its holds to this
  // server's holder in the store; then `done` with what became of it, on a store thread.
  void adopt(const std::string& state, std::function<void(Adoption)> done);
  // Stops the table with this id at once (Table::fence); false when it does not run here.
  bool fence(const std::string& tableId);
  std::shared_ptr<Table> findTable(const std::string& tableId);
  // From a fenced table: it leaves the list of live tables.
  void forgetTable(Table* table);
  void log(const std::string& line);
  // The time by the server's clock.
  Clock::TimePoint now() const {
    return config.clock ? config.clock->now() : std::chrono::steady_clock::now();
  }
  Clock* clock() const { return config.clock.get(); }
  // The store's message for a log line, with every long run of letters and digits (an id it may
  // quote) cut to its first four.
  static std::string redacted(const std::string& message);

  // Runs `work` with the store on the store's own threads, never on those that serve
  // connections, and then `done` with its result on `executor` (the asking strand); the result is
  // none when the store failed, which is logged.
  template <typename Result, typename Work, typename Done>
  void ask(net::any_io_executor executor, const char* what, Work work, Done done) {
    runThenAnswer<Result>(
        storePool, std::move(executor),
        [this, what, work = std::move(work)]() mutable -> std::optional<Result> {
          try {
            return std::optional<Result>(std::in_place, work(store));
          } catch (const std::exception& e) {
            log(std::string("the store failed (") + what + "): " + redacted(e.what()));
            return std::nullopt;
          }
        },
        std::move(done));
  }
  // Runs `run` on `pool`, then `done` with what it returned on `executor`.
  template <typename Result, typename Run, typename Done>
  void runThenAnswer(net::thread_pool& pool, net::any_io_executor executor, Run run, Done done) {
    net::post(pool, [executor = std::move(executor), run = std::move(run),
                     done = std::move(done)]() mutable {
      std::optional<Result> result = run();
      net::post(executor, [done = std::move(done), result = std::move(result)]() mutable {
        done(std::move(result));
      });
    });
  }
  // Gives back what is still held for the table, trying again a few times while the store fails
  // (what is left then goes back when the server starts again); then `done` with the balances.
  void refundTable(const std::string& tableId, const net::any_io_executor& executor,
                   std::function<void(std::optional<server::Refund>)> done, int attempt = 0);
  // Gives back every fee this server still holds, but for the tables it handed over; the seats
  // and coins given back are logged.
  void refundEverythingHeld(const char* when);

  // Cluster mode (config.clusterRedis set), in MatchCluster.cpp. Every call to Redis runs on
  // the cluster's own threads, never on a connection's or a table's strand: askCluster posts the
  // answer back to the asking strand, as ask() does for the store.
  bool clustered() const { return clusterNode != nullptr; }
  void startCluster();
  void stopCluster();
  // The server is stopping (drain) and another match server of the cluster is alive: every
  // match under way here is handed over to whichever process its players resume on. Each table
  // stops acting, its newest state is written, its lease let go, and only then are its
  // connections closed, so that a resume elsewhere finds the lease free. Its held fees are left
  // for the process that takes it over (or the sweep). Blocks: call it off the server's loops.
  void handOverMatches();
  // On the asking session's strand, the account found and its coins checked: a public seat at
  // the cluster's open table, or a room by its code, here or on the process that runs it.
  void seatInCluster(const std::shared_ptr<Session>& conn, SeatRequest request,
                     server::Account account);
  // A seat at a table of this process: promised in the lobby, then taken on the table's strand.
  void seatHere(const std::shared_ptr<Session>& conn, const std::shared_ptr<Table>& table,
                SeatRequest request, server::Account account);
  // A "Resume" whose token this process does not know: a seat ticket of a redirect, or a seat
  // of a table that another process ran.
  void resumeInCluster(const std::shared_ptr<Session>& conn, const std::string& token);
  struct ResumeFound;
  void findResume(const std::shared_ptr<Session>& conn, const std::string& token,
                  std::chrono::steady_clock::time_point until);
  // The seat a redirect's ticket promised, at this process's table (none: it closed meanwhile).
  void seatWithTicket(const std::shared_ptr<Session>& conn,
                      const cluster::ClusterState::SeatTicket& ticket,
                      const std::shared_ptr<Table>& table);
  void refuseSeat(const std::shared_ptr<Session>& conn, const std::string& reason,
                  std::optional<std::int64_t> balance);
  // From a table: its match is over, or it closed before its start.
  void tableClosed(const std::shared_ptr<Table>& table);
  // The sweep of fees held for tables that no live process runs, now and then.
  Millis orphanWindow() const;
  void sweepSoon();
  void sweep(cluster::ClusterState& state);
  // From the cluster node: the table's lease is gone; it must stop at once.
  void leaseLost(const std::string& tableId);
  // The table of this process with that id, if it runs here (under the lobby lock).
  std::shared_ptr<Table> localTable(const std::string& tableId);
  // Gives the account's seat in the cluster back (it left its table, or the table ended).
  void releaseClusterSeat(const std::string& accountId);
  // As accountDone, then `then` on `executor` once the cluster knows the seat is free (at once
  // on its own), so that a player told of it can ask again.
  void giveBackSeat(const std::string& accountId, const net::any_io_executor& executor,
                    std::function<void()> then);

  template <typename Result, typename Work, typename Done>
  void askCluster(net::any_io_executor executor, const char* what, Work work, Done done) {
    runThenAnswer<Result>(
        clusterPool, std::move(executor),
        [this, what, work = std::move(work)]() mutable -> std::optional<Result> {
          try {
            return std::optional<Result>(std::in_place, work(*clusterState));
          } catch (const std::exception& e) {
            clusterFailed(what, e);
            return std::nullopt;
          }
        },
        std::move(done));
  }
  // Runs `work` on the cluster's threads with no answer; a failure is logged.
  template <typename Work>
  void tellCluster(const char* what, Work work) {
    net::post(clusterPool, [this, what, work = std::move(work)]() mutable {
      try {
        work(*clusterState);
      } catch (const std::exception& e) {
        clusterFailed(what, e);
      }
    });
  }
  void clusterFailed(const char* what, const std::exception& e) {
    log(std::string("the cluster's state failed (") + what + "): " + e.what());
  }

  server::Store& store;
  MatchConfig config;
  std::atomic<bool> draining{false};
  // What a clean stop waits for before it closes the connections: refunds whose players have not
  // heard of them yet, and frames not yet written.
  std::atomic<int> refundsUnderWay{0};
  std::atomic<std::int64_t> bytesQueued{0};
  std::atomic<std::uint64_t> nextSession{1};
  std::atomic<std::uint64_t> connections{0};
  std::atomic<std::uint64_t> matchesRunning{0};
  std::atomic<std::uint64_t> matchesFinished{0};
  std::atomic<std::uint64_t> refused{0};

  std::unique_ptr<cluster::RedisPool> redis;
  std::unique_ptr<cluster::ClusterState> clusterState;
  std::unique_ptr<cluster::ClusterNode> clusterNode;

  std::mutex lobby;
  // Cluster mode: the tables this process runs, by id, and the table each account seated here
  // holds its seat at.
  std::map<std::string, std::weak_ptr<Table>> clusterTables;
  std::map<std::string, std::string> clusterSeats;
  std::set<std::string> takingOver;  // tables a resume is taking over here
  std::set<std::string> handedOver;  // tables given to the cluster on stopping
  std::map<std::pair<int, int>, std::shared_ptr<Table>> openTables;  // by size and fee
  std::map<std::string, std::shared_ptr<Table>> rooms;               // by code
  std::set<std::string> seatedAccounts;
  std::map<std::string, std::weak_ptr<Table>> tokens;  // by the token's SHA-256
  std::set<std::shared_ptr<Table>> waiting;

  // Every live table, for shutting down; a lock of its own, as a table leaves it from its
  // destructor, which may run while the lobby lock is held.
  std::mutex tablesLock;
  std::map<Table*, std::weak_ptr<Table>> tables;
  std::set<std::string> adopting;  // ids of tables being rebuilt here

  std::mutex sessionsLock;
  std::map<Session*, std::weak_ptr<Session>> sessions;

  std::mutex addressesLock;
  std::unordered_map<std::string, int> perAddress;
  std::uint64_t admitted = 0;  // under addressesLock
  std::atomic<int> refusedLingering{0};
  std::atomic<std::uint64_t> refusedConnections{0};
  int spareDescriptor = -1;
  std::chrono::steady_clock::time_point lastDescriptorLog{};

  struct RefusalCount {
    std::chrono::steady_clock::time_point logged{};
    std::uint64_t unlogged = 0;
    std::string lastFrom;
  };
  std::mutex refusalsLock;
  std::map<std::string, RefusalCount> refusals;
  bool refusalFlushPending = false;  // under refusalsLock

  // Declared last so that it goes first: the handlers it still holds release sessions and
  // tables, which use the members above.
  // One event loop a thread, so that the threads share no queue: a connection and a table stay
  // on the loop they were given (in turn), and the first loop also accepts.
  struct Loop : net::io_context {
    using net::io_context::io_context;
    void shutdownNow() { shutdown(); }
  };
  Loop io{1};
  std::vector<std::unique_ptr<Loop>> moreLoops;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> loopsKept;
  std::atomic<std::uint64_t> nextLoop{0};
  net::io_context& loop() {
    const std::uint64_t n = nextLoop++ % (moreLoops.size() + 1);
    return n == 0 ? io : *moreLoops[n - 1];
  }
  net::thread_pool storePool{static_cast<std::size_t>(std::max(1, config.storeThreads))};
  net::thread_pool clusterPool{2};
  tcp::acceptor acceptor{io};
  net::steady_timer acceptPause{io};
  net::steady_timer refusalFlush{io};
  net::steady_timer sweepTimer{io};
  std::vector<std::thread> threads;
};

}  // namespace ludo::match
