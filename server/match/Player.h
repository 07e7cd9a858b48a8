// One seated player of a table, person or computer, with what the table keeps for its connection.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "server/match/Clock.h"
#include "server/match/Net.h"
#include "server/match/Timer.h"

namespace ludo::match {

class Session;

struct Player {
  std::string accountId;  // empty for a computer player
  std::string alias;      // how every other device sees this player's id
  std::string name;
  std::string fbId;
  int image = 0;
  bool bot = false;
  std::int64_t fee = 0;      // coins held for the seat
  int serial = -1;           // the seat's number in the table's ledger (its held fee)
  std::int64_t balance = 0;  // the account's balance once the fee was held
  bool rolled = false;       // has asked for a roll of its own
  std::shared_ptr<Session> conn;
  // SHA-256 of the resume token of the current connection: a table taken over from another
  // process knows only that.
  std::string tokenHash;
  bool detached = false;
  Clock::TimePoint resumeBy{};  // the end of the resume window while detached
  bool out = false;             // left, dropped, or finished and paid
  int misses = 0;
  std::int64_t prize = 0;
  bool lost = false;
  bool settled = false;  // prize and win already in the store, written when the seat finished
  std::deque<Message> pending;  // frames kept for a dropped connection
  std::unique_ptr<Timer> resumeTimer;
};

}  // namespace ludo::match
