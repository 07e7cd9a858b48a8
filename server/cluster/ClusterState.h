// What the match-server processes of a cluster share, kept in Redis: which processes are alive,
// which process runs each table (a lease), the matchmaking queues, the seats promised at each
// table, the resume tokens and room codes that lead to a table, and each table's latest match
// state. Every operation is one command or one Lua script, so it is atomic in Redis whatever the
// other processes do at the same moment.
//
// Coins are not here: accounts, balances, held fees and match records stay in the store
// (PostgreSQL), which remains the master copy of every coin. Everything here can be lost with
// Redis and rebuilt or given up without making or losing a coin.
//
// Names (tables, nodes, accounts, codes, tickets) travel as command arguments, never inside a
// command text or a script, so no name can change what a command does. All keys start with the
// prefix, so that several clusters (or tests) can share one Redis server.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/cluster/RedisPool.h"

namespace ludo::cluster {

class ClusterState {
 public:
  explicit ClusterState(RedisPool& redis, std::string prefix = "ludo:");

  // Presence. A process announces itself with its address (what a redirect sends a player to)
  // and counts as alive until `ttl` after its last heartbeat; the deadlines are Redis's clock, so
  // the processes' clocks need not agree.
  void heartbeat(const std::string& node, const std::string& address, Millis ttl);
  void leave(const std::string& node);
  // The processes alive now, with their addresses.
  std::map<std::string, std::string> liveNodes();
  bool isAlive(const std::string& node);

  // Leases: the process that holds a table's lease is the only one that runs it. A lease ends
  // `ttl` after it was taken or last renewed; only its holder can renew or release it.
  // acquireLease is true when `holder` holds the lease afterwards (taken now, or already its own
  // and renewed).
  bool acquireLease(const std::string& table, const std::string& holder, Millis ttl);
  bool renewLease(const std::string& table, const std::string& holder, Millis ttl);
  bool releaseLease(const std::string& table, const std::string& holder);
  std::optional<std::string> leaseHolder(const std::string& table);
  // How long the lease has left (none: no lease); a live holder renews it well before it lapses.
  std::optional<Millis> leaseLeft(const std::string& table);
  // Renews many leases in one round trip; true for each lease still the holder's.
  std::vector<bool> renewLeases(const std::vector<std::string>& tables, const std::string& holder,
                                Millis ttl);

  // Matchmaking queues, one per table size and fee, in the order tickets joined. A ticket is the
  // caller's own text (who is waiting, and where); it is in a queue at most once.
  bool enqueue(int size, int fee, const std::string& ticket);  // false: already queued
  bool dequeue(int size, int fee, const std::string& ticket);  // false: not queued (claimed)
  // Takes the `count` oldest tickets when at least that many wait, else none; two processes
  // claiming at once never share a ticket.
  std::vector<std::string> claimGroup(int size, int fee, int count);
  long long queueLength(int size, int fee);

  // Seat reservations: the seats promised at a table, each account holding one seat at a time
  // across every table of the cluster. A reservation lasts `ttl` unless renewed by another one.
  enum class Seat { Reserved, Full, SeatedElsewhere };
  struct SeatReservation {
    Seat outcome = Seat::Full;
    int seats = 0;  // seats promised at the table afterwards
  };
  // Reserving the seat an account already holds at this table reserves nothing new.
  SeatReservation reserveSeat(const std::string& table, const std::string& account, int limit,
                              Millis ttl);
  bool releaseSeat(const std::string& table, const std::string& account);
  // The accounts with a seat at the table, in the order they reserved.
  std::vector<std::string> seatsAt(const std::string& table);
  std::optional<std::string> tableOf(const std::string& account);
  // Gives back every seat of a table (its match ended).
  void releaseAllSeats(const std::string& table);

  // Public tables: one open table per size and fee across the cluster, where every process
  // seats its players. seatAtOpenTable reserves the account a seat there; when none is open (or
  // the open one is full, or its holder's lease ran out), `newTable` opens with `node` holding
  // its lease, and the seat is its first. A table stops being open once full.
  struct OpenSeat {
    Seat outcome = Seat::Reserved;  // Reserved, or SeatedElsewhere
    std::string table;              // where the seat is (or where the account already sits)
    bool opened = false;            // `newTable` opened for this seat
    int seats = 0;                  // seats promised at that table afterwards
  };
  OpenSeat seatAtOpenTable(int size, int fee, const std::string& account,
                           const std::string& newTable, const std::string& node, Millis seatTtl,
                           Millis leaseTtl);
  // The table takes no more seats (it starts, or closes): the next request opens another.
  bool closeOpenTable(int size, int fee, const std::string& table);
  std::optional<std::string> openTable(int size, int fee);

  // Resume tokens. A token is a secret: Redis keeps only its SHA-256, so a copy of Redis's data
  // resumes no seat.
  void putResumeToken(const std::string& token, const std::string& table, Millis ttl);
  // The same, from the token's SHA-256 (hex) where only that is known.
  void putResumeTokenHash(const std::string& tokenHash, const std::string& table, Millis ttl);
  std::optional<std::string> resumeTable(const std::string& token);
  void dropResumeToken(const std::string& token);

  // Seat tickets: a seat one process promised a player at a table that another process runs,
  // handed over with a redirect. Like a resume token, the ticket's text is a secret and Redis
  // keeps only its SHA-256. A ticket is taken once: the second take of it finds nothing.
  struct SeatTicket {
    std::string table;
    std::string account;
    std::string name;  // the name the player asked with
  };
  void putSeatTicket(const std::string& ticket, const SeatTicket& seat, Millis ttl);
  std::optional<SeatTicket> takeSeatTicket(const std::string& ticket);

  // The names under which the match servers hold fees in the store, each added by its process
  // when it starts: where the sweep of orphaned holds looks.
  void addHolder(const std::string& holder);
  std::vector<std::string> holders();
  // How long a table has been seen without a runner: the first call starts the count (which
  // lasts `ttl`), later ones answer the time since; clearOrphan ends it.
  Millis orphanedFor(const std::string& table, Millis ttl);
  void clearOrphan(const std::string& table);

  // Private room codes. bindRoom is false when the code already leads to a table.
  bool bindRoom(const std::string& code, const std::string& table, Millis ttl);
  std::optional<std::string> roomTable(const std::string& code);
  // Only the table the code leads to can let it go.
  bool unbindRoom(const std::string& code, const std::string& table);

  // A table's match state, as the table writes it after every event: an opaque text with a
  // version. A write goes through only from the lease's holder and only with a version above the
  // one stored, so a process that lost its lease, or a late write of an older state, cannot
  // overwrite a newer state. The state lasts `ttl` after its last write.
  enum class Write { Written, Stale, NotHolder };
  struct SnapshotWrite {
    Write outcome = Write::NotHolder;
    std::uint64_t stored = 0;  // the version stored afterwards (0: none)
  };
  SnapshotWrite saveSnapshot(const std::string& table, const std::string& holder,
                             std::uint64_t version, const std::string& state, Millis ttl);
  struct Snapshot {
    std::uint64_t version = 0;
    std::string state;
  };
  // Many tables' states in one round trip, each written or refused as saveSnapshot would.
  struct SnapshotSave {
    std::string table;
    std::uint64_t version = 0;
    std::string state;
  };
  std::vector<SnapshotWrite> saveSnapshots(const std::string& holder,
                                           const std::vector<SnapshotSave>& saves, Millis ttl);
  std::optional<Snapshot> loadSnapshot(const std::string& table);
  // Only the lease's holder removes the state (the match is over).
  bool dropSnapshot(const std::string& table, const std::string& holder);

 private:
  std::string key(const std::string& kind, const std::string& name) const;
  std::string queueKey(int size, int fee) const;

  RedisPool& redis_;
  const std::string prefix_;
};

}  // namespace ludo::cluster
