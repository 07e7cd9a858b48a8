/*
 * Takes client connections within set limits, seats players at tables, leads resume tokens back to
 * running tables, adopts tables from a saved state and gives held fees back. A connection goes
 * through accept() and admit() to a Session; a seat request asks the store, picks a table under
 * the lobby lock and ends as work posted to that table's strand. lobby guards open tables, rooms,
 * tokens and seated accounts, while tablesLock guards the index of tables, which holds weak
 * pointers. start() opens the listener and the threads; drain() lets matches end before it calls
 * stop(), which joins those threads before it clears what they shared.
 */
#include "server/match/MatchServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <iostream>

#include <future>

#include "server/match/Fairness.h"
#include "server/match/Frames.h"
#include "server/match/MatchServerImpl.h"
#include "server/match/TableState.h"
#include "server/net/Accept.h"

namespace ludo::match {

namespace {

// The entry fees a public table may have; seat() refuses another value. 0 is among them. Rooms
// skip this check, as their tables are made with fee 0.
constexpr int kFees[] = {0, 50, 100, 200, 500, 1000, 3000, 5000, 8000, 10000};

bool validFee(int fee) {
  for (int f : kFees)
    if (f == fee)
      return true;
  return false;
}

// A connection turned away at accept, before any of its bytes is read: the answer its handshake
// gets, then what it still sends is dropped for a moment so that it reads the answer rather than
// a reset. With too many lingering already, it is closed at once.
constexpr char kTooManyFromAddress[] =
    "HTTP/1.1 429 Too Many Requests\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr char kServerFull[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr int kMaxRefusedLingering = 16;
constexpr auto kLinger = std::chrono::seconds(2);
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// A refused connection kept open while its answer is read. The handlers in flight hold it by
// shared_ptr, so when the last one ends without starting another, the socket closes and the
// lingering count goes down.
struct Refused {
  beast::tcp_stream stream;
  char scratch[1024];
  std::size_t dropped = 0;
  // Raised by refuse() before this object exists and lowered by the destructor, so the counter has
  // to outlive every Refused.
  std::atomic<int>& count;
  Refused(tcp::socket s, std::atomic<int>& c) : stream(std::move(s)), count(c) {}
  ~Refused() { count--; }
};

// Reads and throws away, one read at a time, until an error, the end of the stream, the stream's
// deadline or 65536 bytes. With full reads of 1024 that is 64 rounds.
void drain(const std::shared_ptr<Refused>& r) {
  r->stream.async_read_some(net::buffer(r->scratch), [r](beast::error_code ec, std::size_t n) {
    r->dropped += n;
    if (!ec && r->dropped < 65536)
      drain(r);
  });
}

// Takes the socket over and returns without waiting. The answer is not copied, so it must point to
// storage that outlives the write, as the constant arrays above do.
void refuse(tcp::socket socket, std::atomic<int>& lingering, const char* answer, std::size_t size) {
  // fetch_add gives the count before this one: with 16 lingering it returns 16, and the
  // seventeenth takes the short way out. Adding first and undoing it after keeps two threads from
  // both taking the last place.
  if (lingering.fetch_add(1) >= kMaxRefusedLingering) {
    lingering--;
    // A single try that cannot block the accepting thread: MSG_DONTWAIT gives up when the send
    // buffer is full, and MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE
    // that would end the process.
    ssize_t ignored = ::send(socket.native_handle(), answer, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
    beast::error_code ec;
    socket.shutdown(tcp::socket::shutdown_both, ec);
    return;
  }
  auto r = std::make_shared<Refused>(std::move(socket), lingering);
  // One deadline for the write and all the reads that follow: it is not renewed in drain(), so a
  // client sending slowly cannot stretch its stay beyond it.
  r->stream.expires_after(kLinger);
  net::async_write(r->stream, net::buffer(answer, size), [r](beast::error_code ec, std::size_t) {
    if (ec)
      return;
    // Only the sending side is closed: the client sees the end of the answer while its own bytes
    // can still be read and dropped.
    r->stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    drain(r);
  });
}

using listener::addressText;
using listener::outOfDescriptors;

}  // namespace

// Divides the waiting times by timeScale, so a scale of 10 turns a count of 3000 into 300. Zero,
// negative and NaN scales leave the config as it is; the test is written as !(x > 0) because NaN
// fails every comparison.
MatchConfig scaledTimings(MatchConfig c) {
  const double x = c.timeScale;
  if (!(x > 0) || x == 1)
    return c;
  const auto scaled = [x](Millis m) {
    return Millis(static_cast<Millis::rep>(std::llround(static_cast<double>(m.count()) / x)));
  };
  c.countdown = scaled(c.countdown);
  c.startDelay = scaled(c.startDelay);
  c.noMoveDelay = scaled(c.noMoveDelay);
  c.stepDelay = scaled(c.stepDelay);
  c.botRollDelay = scaled(c.botRollDelay);
  c.botMoveDelay = scaled(c.botMoveDelay);
  // The margin beyond the device's turn covers the round trip and a slow frame: real time.
  const Millis margin = std::max(Millis(0), c.turnLimit - kDeviceTurn);
  // Only the device's part of the turn shrinks. With a limit 2 s above kDeviceTurn and a scale of
  // 10, the result is a tenth of kDeviceTurn plus the full 2 s. A limit below kDeviceTurn has a
  // margin of 0 and is scaled whole.
  c.turnLimit = scaled(c.turnLimit - margin) + margin;
  return c;
}

MatchServer::Impl::Impl(server::Store& s, MatchConfig c)
    : store(s), config(scaledTimings(std::move(c))) {
  // Counts from 1 because io is the first loop: 4 threads mean io and 3 more, and 1 or less means
  // io alone.
  for (int i = 1; i < config.threads; ++i)
    moreLoops.push_back(std::make_unique<Loop>(1));
}

// The loops are shut down in the body, while the other members still exist: handlers waiting in
// them refer to this object and its counters.
MatchServer::Impl::~Impl() {
  io.shutdownNow();
  for (auto& more : moreLoops)
    more->shutdownNow();
}

void MatchServer::Impl::log(const std::string& line) {
  // Shared by all servers in the process, so that lines from several threads do not mix within
  // std::clog.
  static std::mutex out;
  std::lock_guard lock(out);
  std::clog << "match: " << line << '\n';
}

// Keeps one accept outstanding: the handler starts the next once it has dealt with this one. The
// chain ends when the acceptor is closed; when descriptors run out, pauseAccepting() takes over
// and restarts it from its timer.
void MatchServer::Impl::accept() {
  acceptor.async_accept(loop(), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor.is_open())
      return;
    if (ec) {
      if (outOfDescriptors(ec))
        return pauseAccepting();
      return accept();
    }
    admit(std::move(socket));
    accept();
  });
}

// Checks the limits and counts the connection in one hold of addressesLock, since left() may
// change the same counts from another thread. A limit of 0 or less is no limit. The total is
// checked before the address, so a full server answers 503 even to an address over its own limit.
void MatchServer::Impl::admit(tcp::socket socket) {
  beast::error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec)
    return;  // gone already
  const std::string address = addressText(peer);
  {
    std::lock_guard lock(addressesLock);
    const char* answer = nullptr;
    std::size_t size = 0;
    // Makes an entry of 0 for an address not seen before. It is erased again on a refusal, so that
    // refused addresses do not pile up in the map.
    int& fromAddress = perAddress[address];
    if (config.maxConnections > 0 &&
        admitted >= static_cast<std::uint64_t>(config.maxConnections)) {
      answer = kServerFull;
      // Less the terminating zero, which is not part of the HTTP answer.
      size = sizeof kServerFull - 1;
    } else if (config.maxConnectionsPerAddress > 0 &&
               fromAddress >= config.maxConnectionsPerAddress) {
      answer = kTooManyFromAddress;
      size = sizeof kTooManyFromAddress - 1;
    }
    if (answer) {
      if (fromAddress == 0)
        perAddress.erase(address);
      refusedConnections++;
      refuse(std::move(socket), refusedLingering, answer, size);
      return;
    }
    ++fromAddress;
    ++admitted;
  }
  socket.set_option(tcp::no_delay(true), ec);
  std::make_shared<Session>(std::move(socket), *this, address)->run();
}

// Undoes the counting of admit() and must get the same address text. An entry that reaches zero is
// erased, so the map is no larger than the set of addresses connected now.
void MatchServer::Impl::left(const std::string& address) {
  std::lock_guard lock(addressesLock);
  --admitted;
  auto it = perAddress.find(address);
  if (it != perAddress.end() && --it->second <= 0)
    perAddress.erase(it);
}

void MatchServer::Impl::pauseAccepting() {
  // The clients waiting in the queue are accepted and closed with the one descriptor held in
  // reserve, a clear refusal rather than a connect that hangs; then accepting waits a moment
  // instead of spinning on the same error.
  refusedConnections += listener::refuseWaiting(acceptor.native_handle(), spareDescriptor);
  const auto now = std::chrono::steady_clock::now();
  if (now - lastDescriptorLog >= std::chrono::seconds(1)) {
    lastDescriptorLog = now;
    log("out of file descriptors; refusing new connections");
  }
  acceptPause.expires_after(kAcceptPause);
  acceptPause.async_wait([this](beast::error_code ec) {
    if (!ec && acceptor.is_open())
      accept();
  });
}

// Counts a refusal and limits the log to about one line a second for each reason. Of 5 refusals
// for one reason within a second, the first is logged at once and the other 4 are counted, then
// told in one line by flushRefusals() or by the next refusal after that second.
void MatchServer::Impl::refusal(const std::string& reason, const std::string& from) {
  refused++;
  const auto now = std::chrono::steady_clock::now();
  std::unique_lock lock(refusalsLock);
  RefusalCount& count = refusals[reason];
  if (now - count.logged >= std::chrono::seconds(1)) {
    const std::uint64_t more = count.unlogged;
    count.logged = now;
    count.unlogged = 0;
    // Let go before writing, so that slow log output does not hold up other threads' refusals.
    lock.unlock();
    log("refused " + reason + " from " + from +
        (more ? " (and " + std::to_string(more) + " more in the last second)" : ""));
    return;
  }
  count.unlogged++;
  count.lastFrom = from;
  if (refusalFlushPending)
    return;
  // The ones held back are summed up once their second is over, even when no more come.
  refusalFlushPending = true;
  // One timer serves all the reasons, and refusalFlushPending keeps a second wait from being
  // started on it. It is set under refusalsLock because refusals come from several threads and
  // stop() cancels it under the same lock.
  refusalFlush.expires_at(count.logged + std::chrono::seconds(1));
  refusalFlush.async_wait([this](beast::error_code ec) {
    if (!ec)
      flushRefusals();
  });
}

// Sums up each reason whose second is over and sets the timer again for the earliest of the rest.
// Lines are gathered under the lock and written after it.
void MatchServer::Impl::flushRefusals() {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(refusalsLock);
    refusalFlushPending = false;
    const auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> next;
    for (auto& [reason, count] : refusals) {
      if (!count.unlogged)
        continue;
      if (now - count.logged >= std::chrono::seconds(1)) {
        lines.push_back("refused " + reason + " " + std::to_string(count.unlogged) +
                        (count.unlogged == 1 ? " time" : " times") +
                        " in the last second, the last from " + count.lastFrom);
        // The summary counts as a logged line: it opens a new second in which further refusals for
        // this reason are held back again.
        count.logged = now;
        count.unlogged = 0;
      } else if (!next || count.logged < *next) {
        next = count.logged;
      }
    }
    if (next) {
      refusalFlushPending = true;
      refusalFlush.expires_at(*next + std::chrono::seconds(1));
      refusalFlush.async_wait([this](beast::error_code ec) {
        if (!ec)
          flushRefusals();
      });
    }
  }
  for (const std::string& line : lines)
    log(line);
}

// Checks the request itself first, then asks the store for the account and, for a room, the owner
// of its code. The callback checks the balance, reserves a place under lobby and hands the player
// to the table's strand. Each refusal leaves the connection bound to no table.
void MatchServer::Impl::seat(const std::shared_ptr<Session>& conn, SeatRequest r) {
  auto noSeat = [this, conn](const std::string& reason, std::optional<std::int64_t> balance) {
    refused++;
    log("refused a seat to " + conn->label() + ": " + reason);
    conn->send(errorFrame(reason));
    conn->send(noSeatFrame(balance, reason));
    conn->bind(nullptr, -1, {});
  };

  const bool room = r.kind != SeatRequest::Kind::Public;
  if (!room && (r.tableLimit < 2 || r.tableLimit > 4))
    return noSeat("no such table size", std::nullopt);
  if (!room && !validFee(r.entryFee))
    return noSeat("no such entry fee", std::nullopt);
  // A request to join a room is not checked for size: the table it joins already has its limit.
  if (r.kind == SeatRequest::Kind::CreateRoom && (r.tableLimit < 2 || r.tableLimit > 4))
    return noSeat("no such table size", std::nullopt);
  if (draining)
    return noSeat("the server is stopping", std::nullopt);

  struct Lookup {
    std::optional<server::Account> account;
    std::optional<std::string> roomOwner;
  };
  const std::int64_t now = std::time(nullptr);
  // Copies the user id and the code instead of referring to r, which is moved into the callback
  // below. The room's owner is looked up only when the account exists.
  auto lookup = [userId = r.userId, code = r.roomCode, room, now](server::Store& s) {
    Lookup found;
    found.account = s.account(userId);
    if (found.account && room)
      found.roomOwner = s.roomCodeOwner(code, now);
    return found;
  };
  ask<Lookup>(
      conn->executor(), "seat", std::move(lookup),
      [this, conn, r = std::move(r), room, noSeat](std::optional<Lookup> found) mutable {
        if (!found)
          return noSeat("the store is not available", std::nullopt);
        if (!found->account)
          return noSeat("unknown account", std::nullopt);
        const std::int64_t balance = found->account->coins;
        if (room) {
          if (!found->roomOwner)
            return noSeat("unknown room", balance);
          // Only the player the game server issued the code to may open the room.
          if (r.kind == SeatRequest::Kind::CreateRoom && *found->roomOwner != r.userId)
            return noSeat("room code issued to another player", balance);
          // The device lets only a player with this many coins into a room.
          if (balance < kRoomMinimumCoins)
            return noSeat("not enough coins", balance);
        } else if (balance < r.entryFee) {
          return noSeat("not enough coins", balance);
        }
        // Asked a second time because draining may have begun while the store was answering.
        if (draining)
          return noSeat("the server is stopping", balance);
        if (clustered())
          return seatInCluster(conn, std::move(r), std::move(*found->account));
        std::shared_ptr<Table> table;
        {
          std::lock_guard lock(lobby);
          // One seat per account: the insert fails when the account already has one. From here on
          // each way out must give the entry back, through released() or accountDone(), or the
          // player could not sit down again.
          if (!seatedAccounts.insert(r.userId).second)
            return noSeat("already seated", balance);
          if (!room) {
            auto& slot = openTables[{r.tableLimit, r.entryFee}];
            if (!slot)
              slot = std::make_shared<Table>(*this, r.tableLimit, r.entryFee, std::string());
            table = slot;
          } else {
            // A create request for a code whose table is already open joins that table, and its
            // own tableLimit goes unused. A join for a code with no table leaves table empty and
            // is refused below.
            auto it = rooms.find(r.roomCode);
            if (it != rooms.end()) {
              table = it->second;
            } else if (r.kind == SeatRequest::Kind::CreateRoom) {
              table = std::make_shared<Table>(*this, r.tableLimit, 0, r.roomCode);
              rooms[r.roomCode] = table;
            }
          }
          if (table) {
            // Counts the places promised, before the player reaches the table through its strand.
            // With a limit of 4 the fourth reservation takes the table out of the open ones, so
            // the next player gets a new table instead of a fifth place.
            table->reserved++;
            if (table->reserved >= table->limit()) {
              table->accepting = false;
              if (room)
                rooms.erase(r.roomCode);
              else
                openTables.erase({r.tableLimit, r.entryFee});
            }
            // Holds the table by shared pointer until it starts, even when it is in neither
            // openTables nor rooms any more. released() and drain() read this set as the tables
            // not yet started.
            waiting.insert(table);
          }
        }
        if (!table) {
          // Frees the entry in seatedAccounts made above. It takes lobby itself, so it has to come
          // after the block that held it.
          accountDone(r.userId);
          return noSeat("unknown room", balance);
        }
        {
          std::lock_guard lock(tablesLock);
          tables[table.get()] = table;
        }
        net::post(table->strand(),
                  [table, conn, r = std::move(r), a = std::move(*found->account)]() mutable {
                    table->seat(conn, std::move(r), std::move(a));
                  });
      });
}

// Gives back one reservation and the account's entry after a player is let go. The table is opened
// again only if it was closed for being full, now has room and has not started, which its place in
// waiting shows.
void MatchServer::Impl::released(const std::shared_ptr<Table>& table,
                                 const std::string& accountId) {
  releaseClusterSeat(accountId);
  std::lock_guard lock(lobby);
  seatedAccounts.erase(accountId);
  table->reserved--;
  // In a cluster the open public table is the cluster's, in Redis.
  if (clustered() && table->roomCode().empty())
    return;
  if (!table->accepting && table->reserved < table->limit() && waiting.count(table)) {
    // A full table that lost a player before its start takes seats again.
    table->accepting = true;
    if (table->roomCode().empty()) {
      auto& slot = openTables[{table->limit(), table->fee()}];
      if (!slot)
        slot = table;
      else
        table->accepting = false;
    } else if (!rooms.count(table->roomCode())) {
      rooms[table->roomCode()] = table;
    } else {
      table->accepting = false;
    }
  }
}

// Closes a table to new players for good. Once it is out of waiting, released() no longer opens it
// again.
void MatchServer::Impl::stopAccepting(const std::shared_ptr<Table>& table) {
  std::lock_guard lock(lobby);
  table->accepting = false;
  waiting.erase(table);
  if (clustered() && clusterTables.count(table->id())) {
    // Seats promised to players sent here who have not arrived are given back: they would be
    // refused now.
    std::set<std::string> arrived;
    for (const auto& [account, at] : clusterSeats)
      if (at == table->id())
        arrived.insert(account);
    // Works on copies of the table's id, limit, fee and code and on a snapshot of who arrived, so
    // it needs neither the table nor the lobby lock when it runs.
    tellCluster("start", [id = table->id(), limit = table->limit(), fee = table->fee(),
                          code = table->roomCode(), arrived](cluster::ClusterState& s) {
      if (code.empty())
        s.closeOpenTable(limit, fee, id);
      else
        s.unbindRoom(code, id);
      for (const std::string& account : s.seatsAt(id))
        if (!arrived.count(account))
          s.releaseSeat(id, account);
    });
  }
  if (table->roomCode().empty()) {
    auto it = openTables.find({table->limit(), table->fee()});
    // Erased only if the entry is this very table: once it was full, another table may have taken
    // the same size and fee.
    if (it != openTables.end() && it->second == table)
      openTables.erase(it);
  } else {
    auto it = rooms.find(table->roomCode());
    if (it != rooms.end() && it->second == table)
      rooms.erase(it);
  }
}

void MatchServer::Impl::accountDone(const std::string& accountId) {
  releaseClusterSeat(accountId);
  std::lock_guard lock(lobby);
  seatedAccounts.erase(accountId);
}

void MatchServer::Impl::seatedAgain(const std::string& accountId) {
  std::lock_guard lock(lobby);
  seatedAccounts.insert(accountId);
}

// Tokens are kept by hash, as resume() looks them up, so the map never holds the token itself.
// resume() locks the pointer stored here, so a token whose table is gone counts as unknown.
void MatchServer::Impl::registerToken(const std::string& tokenHash,
                                      const std::shared_ptr<Table>& table) {
  {
    std::lock_guard lock(lobby);
    tokens[tokenHash] = table;
  }
  // In a cluster the token leads any process to the table, should this one die.
  if (clustered())
    tellCluster("token", [tokenHash, id = table->id()](cluster::ClusterState& s) {
      s.putResumeTokenHash(tokenHash, id, kResumeTokenLife);
    });
}

void MatchServer::Impl::forgetToken(const std::string& tokenHash) {
  std::lock_guard lock(lobby);
  tokens.erase(tokenHash);
}

// Goes through all the tables, since the map is keyed by address and not by id. A table already
// being destroyed fails to lock and is passed over.
std::shared_ptr<Table> MatchServer::Impl::findTable(const std::string& tableId) {
  std::lock_guard lock(tablesLock);
  for (auto& [_, weak] : tables)
    if (auto t = weak.lock(); t && t->id() == tableId)
      return t;
  return nullptr;
}

void MatchServer::Impl::forgetTable(Table* table) {
  std::lock_guard lock(tablesLock);
  tables.erase(table);
}

// Only posts the fence and returns before it has run; true means that the table was found here.
// MatchServer::fence() is the one that waits.
bool MatchServer::Impl::fence(const std::string& tableId) {
  std::shared_ptr<Table> table = findTable(tableId);
  if (!table)
    return false;
  net::post(table->strand(), [table] { table->fence(); });
  return true;
}

// Takes over a table from its saved state and tells done the outcome. done may be called before
// this returns, on the caller's thread, or later on the store pool. A closed table needs nothing,
// one not started has its fees refunded, and a started one is rebuilt once its holds are moved to
// this holder.
void MatchServer::Impl::adopt(const std::string& text, std::function<void(Adoption)> done) {
  std::optional<TableState> state = readTableState(text);
  if (!state) {
    log("refused to take over a table: not a table's state");
    done(Adoption::Refused);
    return;
  }
  if (state->closed) {
    done(Adoption::Finished);
    return;
  }
  const std::string tableId = state->tableId;
  {
    // One table runs once here, however many ask for it at once.
    std::lock_guard lock(tablesLock);
    const bool running = std::any_of(tables.begin(), tables.end(), [&](const auto& entry) {
      const std::shared_ptr<Table> t = entry.second.lock();
      return t && t->id() == tableId;
    });
    // The id stays in adopting while the store is at work, when the table is not in tables yet;
    // without it a second request in that time would build the table twice.
    if (running || !adopting.insert(tableId).second) {
      done(Adoption::Refused);
      return;
    }
  }
  // Called once the table runs here, or will not.
  done = [this, tableId, done = std::move(done)](Adoption outcome) {
    {
      std::lock_guard lock(tablesLock);
      adopting.erase(tableId);
    }
    done(outcome);
  };
  if (!state->started) {
    // A table still counting down is not rebuilt: its players heard nothing of a start and
    // their hosts ask for a seat again, so the fees go back.
    net::post(storePool, [this, tableId, done = std::move(done)] {
      try {
        const server::Refund refund = store.refundTable(tableId);
        log("gave back the " + std::to_string(refund.seats) +
            " held fees of a table taken over before its start");
        done(Adoption::Refunded);
      } catch (const std::exception& e) {
        log(std::string("the store failed (refund): ") + redacted(e.what()));
        done(Adoption::Refused);
      }
    });
    return;
  }
  net::post(storePool, [this, state = std::move(*state), done = std::move(done)]() mutable {
    int moved = 0;
    try {
      // Moves the holds before the table exists here, so that it does not play for fees still held
      // in another holder's name.
      moved = store.takeOverHolds(state.tableId, config.holder);
    } catch (const std::exception& e) {
      log(std::string("the store failed (take over): ") + redacted(e.what()));
      done(Adoption::Refused);
      return;
    }
    const bool paid = std::any_of(state.seats.begin(), state.seats.end(),
                                  [](const TableSeatState& s) { return s.fee > 0; });
    // Nothing moved is normal for a table whose seats paid no fee, and is accepted for one already
    // at its Close step. Otherwise, a table with a seat of fee 100 and 0 holds moved is refused.
    if (moved == 0 && paid && state.step.kind != TableStepState::Kind::Close) {
      // Its fees were settled or given back already (by a sweep): there is no pot to play for.
      log("refused to take over match " + state.tableId + ": nothing is held for it");
      done(Adoption::Refused);
      return;
    }
    auto table = std::make_shared<Table>(*this, state);
    // Its players may resume as soon as this returns: their tokens lead to it at once, and the
    // strand runs adopted() before any resume.
    for (const TableSeatState& seat : state.seats)
      if (!seat.bot && !seat.out && !seat.tokenHash.empty())
        registerToken(seat.tokenHash, table);
    {
      std::lock_guard lock(tablesLock);
      tables[table.get()] = table;
    }
    net::post(table->strand(), [table, state = std::move(state)] { table->adopted(state); });
    done(Adoption::Adopted);
  });
}

// Finds the table by the token's hash and leaves the rest to its strand. A token unknown here may
// belong to a table of another process, so a clustered server asks there before refusing.
void MatchServer::Impl::resume(const std::shared_ptr<Session>& conn, const std::string& token) {
  std::shared_ptr<Table> table;
  const std::string tokenHash = sha256Hex(token);
  {
    std::lock_guard lock(lobby);
    auto it = tokens.find(tokenHash);
    if (it != tokens.end())
      table = it->second.lock();
  }
  if (!table && clustered())
    return resumeInCluster(conn, token);
  if (!table) {
    refused++;
    log("refused a resume from " + conn->label() + ": unknown or expired token");
    conn->send(errorFrame("unknown or expired resume token"));
    conn->bind(nullptr, -1, {});
    return;
  }
  net::post(table->strand(), [table, conn, tokenHash] { table->resume(conn, tokenHash); });
}

// Shortens long runs of letters and digits, which might be tokens or ids, before a store's error
// text reaches the log. A run of 12 or more keeps its first 4 characters: "key a1b2c3d4e5f6
// unknown" becomes "key a1b2 unknown". A run of 11 stays whole, and other characters are copied
// and end a run.
std::string MatchServer::Impl::redacted(const std::string& message) {
  std::string cut;
  for (std::size_t i = 0; i < message.size();) {
    std::size_t j = i;
    // The cast matters: std::isalnum is undefined for negative values, which a plain char can have
    // for bytes above 127.
    while (j < message.size() && std::isalnum(static_cast<unsigned char>(message[j])))
      ++j;
    if (j == i) {
      cut.push_back(message[i++]);
      continue;
    }
    cut.append(message, i, j - i >= 12 ? 4 : j - i);
    i = j;
  }
  return cut;
}

void MatchServer::Impl::refundTable(const std::string& tableId,
                                    const net::any_io_executor& executor,
                                    std::function<void(std::optional<server::Refund>)> done,
                                    int attempt) {
  ask<server::Refund>(
      executor, "refund", [tableId](server::Store& s) { return s.refundTable(tableId); },
      [this, tableId, executor, done = std::move(done),
       attempt](std::optional<server::Refund> refund) mutable {
        constexpr int kAttempts = 4;
        // Gives up after four tries or once the server drains, and done then gets an empty result.
        // Counted from attempt 0, the waits between tries are 250, 500 and 1000 ms.
        if (refund || attempt + 1 >= kAttempts || draining) {
          if (!refund)
            log("a table's fees stay held until the server starts again");
          done(std::move(refund));
          return;
        }
        auto timer = std::make_shared<Timer>(executor, clock());
        // The timer is captured by its own callback, which keeps it alive until it fires.
        timer->wait(std::chrono::milliseconds(250 << attempt),
                    [this, timer, tableId, executor, done = std::move(done), attempt]() mutable {
                      refundTable(tableId, executor, std::move(done), attempt + 1);
                    });
      });
}

// Refunds, on the calling thread, the tables with fees held under this server's holder name,
// except those handed over, whose fees go on with their matches. An exception ends the loop, but
// what was refunded before it is still logged. start() calls this before it accepts anybody,
// stop() after its threads are joined.
void MatchServer::Impl::refundEverythingHeld(const char* when) {
  int seats = 0;
  std::int64_t coins = 0;
  try {
    std::set<std::string> skipped;
    {
      std::lock_guard lock(lobby);
      skipped = handedOver;
    }
    for (const std::string& table : store.heldTables(config.holder)) {
      if (skipped.count(table))
        continue;
      server::Refund refund = store.refundTable(table);
      seats += refund.seats;
      coins += refund.coins;
    }
  } catch (const std::exception& e) {
    log(std::string("could not give back the fees still held ") + when + ": " + redacted(e.what()));
  }
  if (seats > 0)
    log("gave back " + std::to_string(seats) + " held fees (" + std::to_string(coins) +
        " coins to players) " + when);
}

MatchServer::MatchServer(server::Store& store, MatchConfig config)
    : impl_(std::make_unique<Impl>(store, std::move(config))) {}

// stop() does nothing on a server that is not running, so one never started, or stopped before,
// can be destroyed too.
MatchServer::~MatchServer() {
  stop();
  if (impl_->spareDescriptor >= 0)
    ::close(impl_->spareDescriptor);
}

// Opens the listener, refunds leftovers, joins the cluster if there is one and only then accepts.
// The order matters: the refund goes by holder, so fees taken by new tables would be given back
// with the old ones. Throws if the address is bad or cannot be listened on.
void MatchServer::start() {
  Impl& m = *impl_;
  beast::error_code ec;
  const auto address = net::ip::make_address(m.config.address, ec);
  if (ec)
    throw std::runtime_error("match server: bad address " + m.config.address);
  const tcp::endpoint endpoint(address, m.config.port);
  // Each step runs only if the ones before it succeeded, so ec keeps the first failure for the
  // message below.
  m.acceptor.open(endpoint.protocol(), ec);
  if (!ec)
    m.acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec)
    m.acceptor.bind(endpoint, ec);
  if (!ec)
    m.acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (!ec)
    m.acceptor.native_non_blocking(true, ec);
  if (ec)
    throw std::runtime_error("match server: cannot listen on " + m.config.address + ":" +
                             std::to_string(m.config.port) + ": " + ec.message());
  // What the last run of this server still held belongs to tables it can no longer go on with.
  // In a cluster they may be another process's by now, or soon: the sweep of holds that no
  // live process runs gives them back (MatchCluster.cpp).
  if (m.config.clusterRedis.empty())
    m.refundEverythingHeld("of tables from the server's last run");
  m.startCluster();
  // One descriptor held in reserve for refusing clients when the process has run out.
  if (m.spareDescriptor < 0)
    m.spareDescriptor = listener::openSpareDescriptor();
  m.accept();
  m.threads.emplace_back([&m] { m.io.run(); });
  for (auto& more : m.moreLoops) {
    // The pending accept gives io work from the start; the other loops have none yet, and without
    // a guard their run() would return at once.
    m.loopsKept.push_back(net::make_work_guard(*more));
    m.threads.emplace_back([&loop = *more] { loop.run(); });
  }
}

// Stops taking players, then waits for matches, waiting tables, refunds and queued bytes to reach
// zero, at most for the grace period, and ends in stop(). It blocks and later joins the loop
// threads, so it must not be called on one of them.
void MatchServer::drain() {
  Impl& m = *impl_;
  if (m.threads.empty())
    return;
  // Set before the tables are told, so that seat() hands out no further places and refundTable()
  // stops retrying.
  m.draining = true;
  net::post(m.io, [&m] {
    beast::error_code ignored;
    m.acceptor.close(ignored);
  });
  std::vector<std::shared_ptr<Table>> live;
  {
    std::lock_guard lock(m.tablesLock);
    for (auto& [_, weak] : m.tables)
      if (auto t = weak.lock())
        live.push_back(t);
  }
  for (auto& t : live)
    net::post(t->strand(), [t] { t->drain(); });
  // Dropped before the wait, so that this list does not keep tables alive after they end.
  live.clear();
  if (m.clustered())
    m.handOverMatches();
  // The matches under way (those not handed over) play on for the grace period; the refunds of
  // the tables above are waited for too.
  const auto until = std::chrono::steady_clock::now() + m.config.grace;
  const auto settledDown = [&m] {
    std::lock_guard lock(m.lobby);
    return m.matchesRunning == 0 && m.waiting.empty() && m.refundsUnderWay == 0 &&
           m.bytesQueued == 0;
  };
  while (!settledDown() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!settledDown())
    m.log("the grace period is over: the matches still under way are refunded");
  stop();
}

// Blocks until the threads are joined, so it must be called from outside them. A second call finds
// no threads and returns.
void MatchServer::stop() {
  Impl& m = *impl_;
  if (m.threads.empty())
    return;
  net::post(m.io, [&m] {
    beast::error_code ignored;
    m.acceptor.close(ignored);
    m.acceptPause.cancel();
    std::lock_guard lock(m.refusalsLock);
    m.refusalFlush.cancel();
  });
  {
    std::lock_guard lock(m.sessionsLock);
    for (auto& [_, weak] : m.sessions)
      if (auto s = weak.lock())
        s->cut();
  }
  m.io.stop();
  for (auto& more : m.moreLoops)
    more->stop();
  for (auto& t : m.threads)
    t.join();
  m.threads.clear();
  m.loopsKept.clear();
  // The store's calls under way end; what they answer no longer reaches anybody.
  m.storePool.join();
  m.stopCluster();
  m.refundEverythingHeld("on stopping");
  std::vector<std::shared_ptr<Table>> live;
  {
    std::lock_guard lock(m.tablesLock);
    for (auto& [_, weak] : m.tables)
      if (auto t = weak.lock())
        live.push_back(t);
  }
  for (auto& t : live)
    t->shutdownNow();
  {
    std::lock_guard lock(m.sessionsLock);
    for (auto& [_, weak] : m.sessions)
      if (auto s = weak.lock())
        s->detachNow();
  }
  // The tables are let go outside the lock: their destructors take a lock of their own.
  decltype(m.openTables) openTables;
  decltype(m.rooms) rooms;
  decltype(m.waiting) waiting;
  {
    std::lock_guard lock(m.lobby);
    openTables.swap(m.openTables);
    rooms.swap(m.rooms);
    waiting.swap(m.waiting);
    m.tokens.clear();
  }
  live.clear();
}

// Blocks until the outcome is known. The promise lives on this stack, so done must be called
// exactly once: a second set_value would throw, and none at all would leave the caller waiting.
Adoption MatchServer::adopt(const std::string& state) {
  std::promise<Adoption> outcome;
  impl_->adopt(state, [&outcome](Adoption a) { outcome.set_value(a); });
  return outcome.get_future().get();
}

// Returns after the fence has run on the table's strand. It waits for a loop thread, so calling it
// on the one that serves the strand would wait forever.
bool MatchServer::fence(const std::string& tableId) {
  std::shared_ptr<Table> table = impl_->findTable(tableId);
  if (!table)
    return false;
  std::promise<void> stopped;
  net::post(table->strand(), [table, &stopped] {
    table->fence();
    stopped.set_value();
  });
  stopped.get_future().wait();
  return true;
}

// The port really bound, which matters when the config asks for port 0 and the system picks one.
// Gives 0 when the acceptor is not open.
unsigned short MatchServer::port() const {
  beast::error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

// The figures are read one after another, not under one lock, so they may differ by what happened
// in between.
MatchServer::Stats MatchServer::stats() const {
  Stats s;
  s.connections = impl_->connections;
  {
    std::lock_guard lock(impl_->lobby);
    s.tablesWaiting = impl_->waiting.size();
  }
  s.matchesRunning = impl_->matchesRunning;
  s.matchesFinished = impl_->matchesFinished;
  s.refused = impl_->refused;
  s.refusedConnections = impl_->refusedConnections;
  return s;
}

}  // namespace ludo::match
