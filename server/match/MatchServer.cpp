#include "server/match/MatchServer.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>

#include "server/match/Internals.h"
#include "server/match/Json.h"

namespace ludo::match {

namespace {

constexpr int kFees[] = {0, 50, 100, 200, 500, 1000, 3000, 5000, 8000, 10000};

bool validFee(int fee) {
  for (int f : kFees)
    if (f == fee)
      return true;
  return false;
}

}  // namespace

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
  c.turnLimit = scaled(c.turnLimit - margin) + margin;
  return c;
}

MatchServer::Impl::Impl(server::Store& s, MatchConfig c)
    : store(s), config(scaledTimings(std::move(c))) {}

void MatchServer::Impl::log(const std::string& line) {
  static std::mutex out;
  std::lock_guard lock(out);
  std::clog << "match: " << line << '\n';
}

void MatchServer::Impl::accept() {
  acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (ec != net::error::operation_aborted && acceptor.is_open())
        accept();
      return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    std::make_shared<Session>(std::move(socket), *this)->run();
    accept();
  });
}

void MatchServer::Impl::seat(std::shared_ptr<Session> conn, SeatRequest r) {
  auto noSeat = [&](const std::string& reason) {
    refused++;
    log("refused a seat to " + conn->label() + ": " + reason);
    conn->send(std::make_shared<std::string>(errorEvent(reason)));
    conn->send(std::make_shared<std::string>(envelope("NoUserResponse", "{}")));
    conn->bind(nullptr, -1, {});
  };

  const bool room = r.kind != SeatRequest::Kind::Public;
  if (!room && (r.tableLimit < 2 || r.tableLimit > 4))
    return noSeat("no such table size");
  if (!room && !validFee(r.entryFee))
    return noSeat("no such entry fee");
  if (r.kind == SeatRequest::Kind::CreateRoom && (r.tableLimit < 2 || r.tableLimit > 4))
    return noSeat("no such table size");
  std::optional<server::Account> account = store.account(r.userId);
  if (!account)
    return noSeat("unknown account");
  const std::int64_t now = std::time(nullptr);
  if (room) {
    std::optional<std::string> owner = store.roomCodeOwner(r.roomCode, now);
    if (!owner)
      return noSeat("unknown room");
    // Only the player the game server issued the code to may open the room.
    if (r.kind == SeatRequest::Kind::CreateRoom && *owner != r.userId)
      return noSeat("room code issued to another player");
  }
  {
    std::lock_guard lock(lobby);
    if (!seatedAccounts.insert(r.userId).second)
      return noSeat("already seated");
  }
  const std::int64_t fee = room ? 0 : r.entryFee;
  if (fee > 0 && !store.addCoins(r.userId, -fee)) {
    accountDone(r.userId);
    return noSeat("not enough coins");
  }

  std::shared_ptr<Table> table;
  {
    std::lock_guard lock(lobby);
    if (!room) {
      auto& slot = openTables[{r.tableLimit, r.entryFee}];
      if (!slot)
        slot = std::make_shared<Table>(*this, r.tableLimit, r.entryFee, std::string());
      table = slot;
    } else {
      auto it = rooms.find(r.roomCode);
      if (it != rooms.end()) {
        table = it->second;
      } else if (r.kind == SeatRequest::Kind::CreateRoom) {
        table = std::make_shared<Table>(*this, r.tableLimit, 0, r.roomCode);
        rooms[r.roomCode] = table;
      }
    }
    if (table) {
      table->reserved++;
      if (table->reserved >= table->limit()) {
        table->accepting = false;
        if (room)
          rooms.erase(r.roomCode);
        else
          openTables.erase({r.tableLimit, r.entryFee});
      }
      waiting.insert(table);
    }
  }
  if (!table) {
    accountDone(r.userId);
    return noSeat("unknown room");
  }
  {
    std::lock_guard lock(tablesLock);
    tables[table.get()] = table;
  }
  net::post(table->strand(), [table, conn, r = std::move(r), a = std::move(*account)]() mutable {
    table->seat(conn, std::move(r), std::move(a));
  });
}

void MatchServer::Impl::released(const std::shared_ptr<Table>& table,
                                 const std::string& accountId) {
  std::lock_guard lock(lobby);
  seatedAccounts.erase(accountId);
  table->reserved--;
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

void MatchServer::Impl::stopAccepting(const std::shared_ptr<Table>& table) {
  std::lock_guard lock(lobby);
  table->accepting = false;
  waiting.erase(table);
  if (table->roomCode().empty()) {
    auto it = openTables.find({table->limit(), table->fee()});
    if (it != openTables.end() && it->second == table)
      openTables.erase(it);
  } else {
    auto it = rooms.find(table->roomCode());
    if (it != rooms.end() && it->second == table)
      rooms.erase(it);
  }
}

void MatchServer::Impl::accountDone(const std::string& accountId) {
  std::lock_guard lock(lobby);
  seatedAccounts.erase(accountId);
}

void MatchServer::Impl::registerToken(const std::string& token, std::shared_ptr<Table> table) {
  std::lock_guard lock(lobby);
  tokens[token] = table;
}

void MatchServer::Impl::forgetToken(const std::string& token) {
  std::lock_guard lock(lobby);
  tokens.erase(token);
}

void MatchServer::Impl::resume(std::shared_ptr<Session> conn, const std::string& token) {
  std::shared_ptr<Table> table;
  {
    std::lock_guard lock(lobby);
    auto it = tokens.find(token);
    if (it != tokens.end())
      table = it->second.lock();
  }
  if (!table) {
    refused++;
    log("refused a resume from " + conn->label() + ": unknown or expired token");
    conn->send(std::make_shared<std::string>(errorEvent("unknown or expired resume token")));
    conn->bind(nullptr, -1, {});
    return;
  }
  net::post(table->strand(), [table, conn, token] { table->resume(conn, token); });
}

void MatchServer::Impl::refund(const std::string& accountId, std::int64_t fee) {
  if (fee > 0 && !store.addCoins(accountId, fee))
    log("could not refund a seat's fee");
}

MatchServer::MatchServer(server::Store& store, MatchConfig config)
    : impl_(std::make_unique<Impl>(store, std::move(config))) {}

MatchServer::~MatchServer() {
  stop();
}

void MatchServer::start() {
  Impl& m = *impl_;
  beast::error_code ec;
  const auto address = net::ip::make_address(m.config.address, ec);
  if (ec)
    throw std::runtime_error("match server: bad address " + m.config.address);
  const tcp::endpoint endpoint(address, m.config.port);
  m.acceptor.open(endpoint.protocol(), ec);
  if (!ec)
    m.acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec)
    m.acceptor.bind(endpoint, ec);
  if (!ec)
    m.acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::runtime_error("match server: cannot listen on " + m.config.address + ":" +
                             std::to_string(m.config.port) + ": " + ec.message());
  m.accept();
  for (int i = 0; i < std::max(1, m.config.threads); ++i)
    m.threads.emplace_back([&m] { m.io.run(); });
}

void MatchServer::stop() {
  Impl& m = *impl_;
  if (m.threads.empty())
    return;
  net::post(m.io, [&m] {
    beast::error_code ignored;
    m.acceptor.close(ignored);
  });
  {
    std::lock_guard lock(m.sessionsLock);
    for (auto& [_, weak] : m.sessions)
      if (auto s = weak.lock())
        s->cut();
  }
  m.io.stop();
  for (auto& t : m.threads)
    t.join();
  m.threads.clear();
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

unsigned short MatchServer::port() const {
  beast::error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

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
  return s;
}

}  // namespace ludo::match
