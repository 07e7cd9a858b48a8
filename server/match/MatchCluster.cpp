// The match server in a cluster: public seats at the cluster's one open table of each size and
// fee, private rooms by code, and players sent to the process that runs their table. The shared
// state is in Redis (server/cluster); every call to it runs on the cluster's own threads, and its
// answer comes back to the strand that asked.
//
// Money. A seat's fee is held by the process that runs the table, when the player arrives there
// (a redirected player's fee is held by the table it was sent to, under that process's holder
// name), so a held fee's holder is always the process that runs its table. A player who is sent
// on and never arrives has paid nothing; the seat promised in Redis is given back when the table
// starts, and the table's countdown fills or refunds it as any seat not taken. Redis holds no
// coin: whatever it loses, the store's holds are settled or refunded by their tables' runner.
#include <algorithm>
#include <fstream>
#include <future>

#include "server/match/Fairness.h"
#include "server/match/Frames.h"
#include "server/match/MatchServerImpl.h"
#include "server/match/Session.h"

namespace ludo::match {

namespace {

// Where the player goes: a table here, another process (with the ticket for the seat), or
// nowhere.
struct Placement {
  enum class Kind { Here, Elsewhere, Redirect, Unknown } kind = Kind::Unknown;
  std::shared_ptr<Table> table;
  std::string node;
  std::string ticket;
};

}  // namespace

void MatchServer::Impl::startCluster() {
  if (config.clusterRedis.empty() || clusterNode)
    return;
  if (!protocol::isNodeName(config.node))
    throw std::runtime_error("match server: a cluster node needs a plain name (A-Z a-z 0-9 _ -)");
  redis = std::make_unique<cluster::RedisPool>(cluster::RedisAddress::parse(config.clusterRedis));
  clusterState = std::make_unique<cluster::ClusterState>(*redis, config.clusterPrefix);
  cluster::ClusterNode::Options options;
  options.node = config.node;
  options.address = config.advertise;
  options.leaseTtl = config.clusterLease;
  options.renewEvery = config.clusterRenew;
  options.presenceTtl = config.clusterRenew * 3;
  options.safetyMargin = config.clusterRenew * 3 / 2;
  clusterNode = std::make_unique<cluster::ClusterNode>(
      *clusterState, options, [this](const std::string& table) { leaseLost(table); });
  // Every table's state goes to Redis after each event, for the process that takes it over.
  config.onTableState = [this, also = std::move(config.onTableState)](
                            const std::string& table, std::uint64_t version, std::string state) {
    if (also)
      also(table, version, state);
    clusterNode->saveSnapshot(table, version, std::move(state));
  };
  try {
    clusterNode->start();
  } catch (const std::exception& e) {
    clusterNode.reset();
    throw std::runtime_error(std::string("match server: cannot reach Redis at ") +
                             redis->address().describe() + ": " + e.what());
  }
  clusterState->addHolder(config.holder);
  log("in the cluster as " + config.node + " (Redis at " + redis->address().describe() + ")");
  sweepSoon();
}

Millis MatchServer::Impl::orphanWindow() const {
  return config.orphanAfter.count() > 0 ? config.orphanAfter
                                        : config.resumeWindow + 2 * config.clusterLease;
}

void MatchServer::Impl::sweepSoon() {
  sweepTimer.expires_after(std::max<Millis>(orphanWindow() / 4, Millis(50)));
  sweepTimer.async_wait([this](beast::error_code ec) {
    if (ec)
      return;
    tellCluster("sweep", [this](cluster::ClusterState& s) { sweep(s); });
    sweepSoon();
  });
}

// Fees held for a table that no live process runs: its runner died (or lost Redis) and nobody
// took it over within the window, longer than the resume window. One live process at a time
// sweeps (a lease on the sweep), and it takes the table's own lease before it refunds, so no
// process takes the table over while its fees go back; the store gives a table's fees back once
// only in any case.
void MatchServer::Impl::sweep(cluster::ClusterState& s) {
  const Millis window = orphanWindow();
  if (!s.acquireLease("~sweep", config.node, std::max<Millis>(window / 2, Millis(100))))
    return;
  for (const std::string& holder : s.holders()) {
    for (const std::string& table : store.heldTables(holder)) {
      if (s.leaseHolder(table)) {
        s.clearOrphan(table);
        continue;
      }
      {
        std::lock_guard lock(lobby);
        if (clusterTables.count(table) || takingOver.count(table))
          continue;
      }
      if (s.orphanedFor(table, 4 * window) < window)
        continue;
      if (!s.acquireLease(table, config.node, config.clusterLease))
        continue;
      const server::Refund refund = store.refundTable(table);
      s.dropSnapshot(table, config.node);
      s.releaseAllSeats(table);
      s.releaseLease(table, config.node);
      s.clearOrphan(table);
      log("gave back " + std::to_string(refund.seats) + " held fees (" +
          std::to_string(refund.coins) + " coins to players) of table " + table.substr(0, 4) +
          ", which no process ran");
    }
  }
}

void MatchServer::Impl::stopCluster() {
  if (!clusterNode)
    return;
  sweepTimer.cancel();
  clusterPool.join();
  clusterNode->stop();
}

void MatchServer::Impl::handOverMatches() {
  // Out of the live list first, so that no process sends players here or counts on this one to
  // take its matches. With no other process alive nobody could take them: they play on here for
  // the grace period, as on a lone server.
  clusterNode->leave();
  bool another = false;
  try {
    for (const auto& [node, address] : clusterState->liveNodes())
      another = another || node != config.node;
  } catch (const std::exception& e) {
    log(std::string("cannot reach Redis to hand the matches over: ") + redacted(e.what()));
  }
  if (!another)
    return;
  std::vector<std::shared_ptr<Table>> live;
  {
    std::lock_guard lock(lobby);
    for (const auto& [id, weak] : clusterTables)
      if (auto table = weak.lock())
        live.push_back(std::move(table));
  }
  std::vector<std::future<bool>> stopping;
  for (const auto& table : live) {
    auto stopped = std::make_shared<std::promise<bool>>();
    stopping.push_back(stopped->get_future());
    net::post(table->strand(), [table, stopped] { stopped->set_value(table->handOver()); });
  }
  std::vector<std::shared_ptr<Table>> handed;
  for (size_t i = 0; i < live.size(); ++i)
    if (stopping[i].get())
      handed.push_back(live[i]);
  if (handed.empty())
    return;
  // Their last states are in Redis before anybody may take them over.
  if (!clusterNode->flush(config.clusterLease))
    log("not every match's last state reached Redis before the hand-over");
  for (const auto& table : handed) {
    {
      std::lock_guard lock(lobby);
      clusterTables.erase(table->id());
      handedOver.insert(table->id());
    }
    clusterNode->letGo(table->id());
    net::post(table->strand(), [table] { table->handedOver(); });
  }
  log("handed " + std::to_string(handed.size()) + " matches under way over to the cluster");
}

std::shared_ptr<Table> MatchServer::Impl::localTable(const std::string& tableId) {
  auto it = clusterTables.find(tableId);
  return it == clusterTables.end() ? nullptr : it->second.lock();
}

void MatchServer::Impl::refuseSeat(const std::shared_ptr<Session>& conn, const std::string& reason,
                                   std::optional<std::int64_t> balance) {
  refused++;
  log("refused a seat to " + conn->label() + ": " + reason);
  conn->send(errorFrame(reason));
  conn->send(noSeatFrame(balance, reason));
  conn->bind(nullptr, -1, {});
}

void MatchServer::Impl::seatInCluster(const std::shared_ptr<Session>& conn, SeatRequest r,
                                      server::Account account) {
  const bool room = r.kind != SeatRequest::Kind::Public;
  if (room) {
    // A room of this process is joined as in a single process.
    std::shared_ptr<Table> table;
    {
      std::lock_guard lock(lobby);
      auto it = rooms.find(r.roomCode);
      if (it != rooms.end())
        table = it->second;
    }
    if (table)
      return seatHere(conn, table, std::move(r), std::move(account));
  }
  // A table this process would open, if the cluster has none open (or no room of that code).
  auto fresh = std::make_shared<Table>(*this, r.tableLimit, room ? 0 : r.entryFee,
                                       room ? r.roomCode : std::string());
  const Millis seatTtl = std::max(config.countdown, config.roomWait) + config.resumeWindow;
  auto place = [this, fresh, r, seatTtl](cluster::ClusterState& s) {
    Placement p;
    // The fresh table is known here before Redis may name it, so that another player's request
    // that finds it there a moment later is seated here too; it is forgotten unless it opened.
    {
      std::lock_guard lock(lobby);
      clusterTables[fresh->id()] = fresh;
    }
    struct Forget {
      Impl& impl;
      const std::string& id;
      const Placement& p;
      const std::shared_ptr<Table>& fresh;
      ~Forget() {
        if (p.table != fresh) {
          std::lock_guard lock(impl.lobby);
          impl.clusterTables.erase(id);
        }
      }
    } forget{*this, fresh->id(), p, fresh};
    // The player is sent to the process that runs `table`, with a ticket for the seat.
    auto sendOn = [&](const std::string& table) {
      const std::optional<std::string> holder = s.leaseHolder(table);
      if (!holder || *holder == config.node)
        return false;
      p.kind = Placement::Kind::Redirect;
      p.node = *holder;
      p.ticket = randomHex(32);
      s.putSeatTicket(p.ticket, {table, r.userId, r.userName}, config.resumeWindow);
      return true;
    };
    auto here = [&](const std::string& table) {
      std::lock_guard lock(lobby);
      p.table = localTable(table);
      p.kind = p.table ? Placement::Kind::Here : Placement::Kind::Unknown;
      return p.table != nullptr;
    };
    auto opened = [&] {
      std::lock_guard lock(lobby);
      if (!fresh->roomCode().empty())
        rooms[fresh->roomCode()] = fresh;
      p.kind = Placement::Kind::Here;
      p.table = fresh;
    };
    if (r.kind == SeatRequest::Kind::Public) {
      for (int attempt = 0; attempt < 3; ++attempt) {
        const cluster::ClusterState::OpenSeat seat =
            s.seatAtOpenTable(r.tableLimit, r.entryFee, r.userId, fresh->id(), config.node, seatTtl,
                              config.clusterLease);
        if (seat.outcome != cluster::ClusterState::Seat::Reserved) {
          p.kind = Placement::Kind::Elsewhere;
          return p;
        }
        if (seat.opened) {
          clusterNode->adopt(fresh->id());
          opened();
          return p;
        }
        if (here(seat.table) || sendOn(seat.table))
          return p;
        // Its runner let it go (here, or its lease lapsed): the seat is given back and the table
        // taken off the open list, and the next try opens another.
        s.releaseSeat(seat.table, r.userId);
        s.closeOpenTable(r.tableLimit, r.entryFee, seat.table);
      }
      p.kind = Placement::Kind::Unknown;
      return p;
    }
    if (r.kind == SeatRequest::Kind::CreateRoom) {
      if (!clusterNode->adopt(fresh->id()))
        return p;
      if (s.bindRoom(r.roomCode, fresh->id(), seatTtl)) {
        opened();
        return p;
      }
      // Another process opened the room first: its owner joins it there.
      clusterNode->release(fresh->id());
    }
    const std::optional<std::string> table = s.roomTable(r.roomCode);
    if (table && !here(*table))
      sendOn(*table);
    return p;
  };
  askCluster<Placement>(
      conn->executor(), "seat", std::move(place),
      [this, conn, r = std::move(r),
       account = std::move(account)](std::optional<Placement> p) mutable {
        const std::int64_t balance = account.coins;
        if (!p)
          return refuseSeat(conn, "the cluster is not available", balance);
        switch (p->kind) {
          case Placement::Kind::Here:
            return seatHere(conn, p->table, std::move(r), std::move(account));
          case Placement::Kind::Redirect:
            log("sent " + conn->label() + " to " + p->node);
            return conn->redirect(p->node, p->ticket);
          case Placement::Kind::Elsewhere:
            return refuseSeat(conn, "already seated", balance);
          case Placement::Kind::Unknown:
            break;
        }
        refuseSeat(
            conn, r.kind == SeatRequest::Kind::Public ? "no table could be opened" : "unknown room",
            balance);
      });
}

void MatchServer::Impl::seatHere(const std::shared_ptr<Session>& conn,
                                 const std::shared_ptr<Table>& table, SeatRequest r,
                                 server::Account account) {
  const std::int64_t balance = account.coins;
  {
    std::lock_guard lock(lobby);
    if (!seatedAccounts.insert(r.userId).second) {
      if (r.redirected)
        conn->send(redirectedSeatFrames(conn->token(), table->limit()));
      refuseSeat(conn, "already seated", balance);
      return;
    }
    table->reserved++;
    waiting.insert(table);
    clusterSeats[r.userId] = table->id();
  }
  {
    std::lock_guard lock(tablesLock);
    tables[table.get()] = table;
  }
  net::post(table->strand(), [table, conn, r = std::move(r), a = std::move(account)]() mutable {
    table->seat(conn, std::move(r), std::move(a));
  });
}

// What a token this process does not know leads to.
struct MatchServer::Impl::ResumeFound {
  enum class Kind { Unknown, Ticket, Here, Adopt, Redirect, Wait } kind = Kind::Unknown;
  cluster::ClusterState::SeatTicket ticket;
  std::shared_ptr<Table> table;  // Ticket and Here; a Ticket's none: the table closed meanwhile
  std::string tableId;
  std::string node;   // Redirect
  std::string state;  // Adopt: the table's last state
};

void MatchServer::Impl::resumeInCluster(const std::shared_ptr<Session>& conn,
                                        const std::string& token) {
  // A lease that has not lapsed yet is tried again until it has, or its holder answers.
  const auto until =
      std::chrono::steady_clock::now() + config.clusterLease + 2 * config.clusterRenew;
  findResume(conn, token, until);
}

void MatchServer::Impl::findResume(const std::shared_ptr<Session>& conn, const std::string& token,
                                   std::chrono::steady_clock::time_point until) {
  auto find = [this, token](cluster::ClusterState& s) {
    ResumeFound f;
    if (std::optional<cluster::ClusterState::SeatTicket> ticket = s.takeSeatTicket(token)) {
      f.kind = ResumeFound::Kind::Ticket;
      f.ticket = std::move(*ticket);
      {
        std::lock_guard lock(lobby);
        f.table = localTable(f.ticket.table);
      }
      if (!f.table)
        s.releaseSeat(f.ticket.table, f.ticket.account);
      return f;
    }
    const std::optional<std::string> table = s.resumeTable(token);
    if (!table)
      return f;
    f.tableId = *table;
    {
      std::lock_guard lock(lobby);
      f.table = localTable(f.tableId);
      if (f.table) {
        f.kind = ResumeFound::Kind::Here;
        return f;
      }
      // Another of its players' resumes is taking it over here: this one follows it.
      if (!takingOver.insert(f.tableId).second) {
        f.kind = ResumeFound::Kind::Wait;
        return f;
      }
    }
    // The table's process is gone (its lease lapsed): this one goes on with it, from its state.
    const bool leased = clusterNode->adopt(f.tableId);
    if (leased) {
      std::optional<cluster::ClusterState::Snapshot> snapshot = s.loadSnapshot(f.tableId);
      if (snapshot) {
        f.kind = ResumeFound::Kind::Adopt;
        f.state = std::move(snapshot->state);
        return f;
      }
      // Its match is over (its state gone with it): nothing to resume.
      clusterNode->letGo(f.tableId);
    }
    {
      std::lock_guard lock(lobby);
      takingOver.erase(f.tableId);
    }
    if (leased)
      return f;
    // Sent on only to a holder that is alive and renews the lease: a dead one's presence
    // outlives it for a moment, but its lease runs down unrenewed.
    const std::optional<std::string> holder = s.leaseHolder(f.tableId);
    const std::optional<Millis> left = s.leaseLeft(f.tableId);
    if (holder && *holder != config.node && left &&
        *left > config.clusterLease - 2 * config.clusterRenew && s.isAlive(*holder)) {
      f.kind = ResumeFound::Kind::Redirect;
      f.node = *holder;
      return f;
    }
    f.kind = ResumeFound::Kind::Wait;
    return f;
  };
  askCluster<ResumeFound>(
      conn->executor(), "resume", std::move(find),
      [this, conn, token, until](std::optional<ResumeFound> found) {
        auto refuse = [this, conn] {
          refused++;
          log("refused a resume from " + conn->label() + ": unknown or expired token");
          conn->send(errorFrame("unknown or expired resume token"));
          conn->bind(nullptr, -1, {});
        };
        if (!found)
          return refuse();
        switch (found->kind) {
          case ResumeFound::Kind::Unknown:
            return refuse();
          case ResumeFound::Kind::Ticket:
            return seatWithTicket(conn, found->ticket, found->table);
          case ResumeFound::Kind::Here:
            net::post(found->table->strand(),
                      [table = found->table, conn, hash = sha256Hex(token)] {
                        table->resume(conn, hash);
                      });
            return;
          case ResumeFound::Kind::Redirect:
            log("sent " + conn->label() + " to " + found->node + ", which runs its table");
            return conn->redirect(found->node, token);
          case ResumeFound::Kind::Wait: {
            if (std::chrono::steady_clock::now() >= until)
              return refuse();
            auto timer = std::make_shared<net::steady_timer>(conn->executor());
            timer->expires_after(std::min<Millis>(config.clusterRenew / 4, Millis(250)));
            timer->async_wait([this, timer, conn, token, until](beast::error_code ec) {
              if (!ec)
                findResume(conn, token, until);
            });
            return;
          }
          case ResumeFound::Kind::Adopt:
            break;
        }
        const std::string tableId = found->tableId;
        log("taking over table " + tableId.substr(0, 4) + " for " + conn->label());
        adopt(found->state, [this, conn, token, tableId, refuse](Adoption outcome) {
          std::shared_ptr<Table> table =
              outcome == Adoption::Adopted ? findTable(tableId) : nullptr;
          {
            std::lock_guard lock(lobby);
            if (table)
              clusterTables[tableId] = table;
            takingOver.erase(tableId);
          }
          if (table) {
            net::post(conn->executor(), [this, conn, token] { resume(conn, token); });
            return;
          }
          // Nothing to go on with: a match over, or a table refunded before its start, ends
          // here; a refusal (the store failed) leaves the table to the next resume.
          tellCluster("take over", [this, tableId, outcome](cluster::ClusterState&) {
            if (outcome == Adoption::Refused)
              clusterNode->letGo(tableId);
            else
              clusterNode->release(tableId);
          });
          net::post(conn->executor(), refuse);
        });
      });
}

void MatchServer::Impl::seatWithTicket(const std::shared_ptr<Session>& conn,
                                       const cluster::ClusterState::SeatTicket& ticket,
                                       const std::shared_ptr<Table>& table) {
  if (!table) {
    conn->send(redirectedSeatFrames(conn->token(), 0));
    return refuseSeat(conn, "the table is gone", std::nullopt);
  }
  SeatRequest r;
  r.kind = table->roomCode().empty() ? SeatRequest::Kind::Public : SeatRequest::Kind::JoinRoom;
  r.userId = ticket.account;
  r.userName = ticket.name;
  r.roomCode = table->roomCode();
  r.tableLimit = table->limit();
  r.entryFee = table->fee();
  r.redirected = true;
  const std::string accountId = r.userId;
  ask<std::optional<server::Account>>(
      conn->executor(), "seat", [accountId](server::Store& s) { return s.account(accountId); },
      [this, conn, table, r = std::move(r)](auto account) mutable {
        if (account && *account && !draining)
          return seatHere(conn, table, std::move(r), std::move(**account));
        const std::string reason = !account    ? "the store is not available"
                                   : !*account ? "unknown account"
                                               : "the server is stopping";
        askCluster<bool>(
            conn->executor(), "seat",
            [table = table->id(), id = r.userId](cluster::ClusterState& s) {
              return s.releaseSeat(table, id);
            },
            [this, conn, reason, limit = r.tableLimit](auto) {
              conn->send(redirectedSeatFrames(conn->token(), limit));
              refuseSeat(conn, reason, std::nullopt);
            });
      });
}

void MatchServer::Impl::giveBackSeat(const std::string& accountId,
                                     const net::any_io_executor& executor,
                                     std::function<void()> then) {
  std::string table;
  {
    std::lock_guard lock(lobby);
    seatedAccounts.erase(accountId);
    auto it = clusterSeats.find(accountId);
    if (it != clusterSeats.end()) {
      table = std::move(it->second);
      clusterSeats.erase(it);
    }
  }
  if (table.empty())
    return then();
  askCluster<bool>(
      executor, "seat",
      [table, accountId](cluster::ClusterState& s) { return s.releaseSeat(table, accountId); },
      [then = std::move(then)](auto) { then(); });
}

void MatchServer::Impl::releaseClusterSeat(const std::string& accountId) {
  if (!clustered())
    return;
  std::string table;
  {
    std::lock_guard lock(lobby);
    auto it = clusterSeats.find(accountId);
    if (it == clusterSeats.end())
      return;
    table = std::move(it->second);
    clusterSeats.erase(it);
  }
  tellCluster("seat",
              [table, accountId](cluster::ClusterState& s) { s.releaseSeat(table, accountId); });
}

void MatchServer::Impl::tableClosed(const std::shared_ptr<Table>& table) {
  if (!clustered())
    return;
  {
    std::lock_guard lock(lobby);
    auto it = clusterTables.find(table->id());
    if (it == clusterTables.end())
      return;
    clusterTables.erase(it);
  }
  tellCluster("close", [this, id = table->id(), limit = table->limit(), fee = table->fee(),
                        code = table->roomCode()](cluster::ClusterState& s) {
    if (code.empty())
      s.closeOpenTable(limit, fee, id);
    else
      s.unbindRoom(code, id);
    s.releaseAllSeats(id);
    clusterNode->release(id);
  });
}

void MatchServer::Impl::leaseLost(const std::string& tableId) {
  {
    std::lock_guard lock(lobby);
    // A table that ended here has let its lease go already.
    if (!clusterTables.erase(tableId))
      return;
  }
  log("lost the lease of table " + tableId.substr(0, 4) + "; it stops here");
  fence(tableId);
}

}  // namespace ludo::match
