// A store in memory, for the match server's tests: accounts, coins, room codes and settlements,
// with the same one-call-one-transaction behaviour as the real back ends.
#pragma once

#include <map>
#include <mutex>

#include "server/store/Store.h"

// Three maps hold accounts, room codes and match records by id, and one mutex guards them. The
// methods that touch the maps hold the lock from their first statement until they return, so a
// check and the change after it act as one step. Results are copies, so nothing a caller keeps
// points into a map. The mutex is not recursive: a method that calls another locking method here
// would deadlock.
class MemoryStore : public ludo::server::Store {
 public:
  using Account = ludo::server::Account;

  std::optional<Account> account(const std::string& id) override {
    std::lock_guard lock(m_);
    auto it = accounts_.find(id);
    return it == accounts_.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<Account> accountByFbId(const std::string& fbId) override {
    std::lock_guard lock(m_);
    // The map is keyed by account id, so this has to scan. An empty fbId matches nothing;
    // otherwise it would find the first account stored without one.
    for (auto& [_, a] : accounts_)
      if (!fbId.empty() && a.fbId == fbId)
        return a;
    return std::nullopt;
  }
  bool createAccount(const Account& a) override {
    std::lock_guard lock(m_);
    // emplace leaves an existing entry alone, so a duplicate id returns false and keeps the old
    // account.
    return accounts_.emplace(a.id, a).second;
  }
  bool updateProfile(const Account& a) override {
    std::lock_guard lock(m_);
    auto it = accounts_.find(a.id);
    if (it == accounts_.end())
      return false;
    // Copies these three fields and no others, so a stale Account passed in cannot overwrite
    // coins, wins or losses.
    it->second.name = a.name;
    it->second.fbId = a.fbId;
    it->second.image = a.image;
    return true;
  }
  std::optional<std::int64_t> addCoins(const std::string& id, std::int64_t amount) override {
    std::lock_guard lock(m_);
    auto it = accounts_.find(id);
    // Tested before the change, so a refusal leaves the balance as it was: with 100 coins, -100
    // gives 0 and passes, -150 is refused.
    if (it == accounts_.end() || it->second.coins + amount < 0)
      return std::nullopt;
    it->second.coins += amount;
    return it->second.coins;
  }
  std::optional<std::int64_t> claimBonus(const std::string&, const std::string&,
                                         std::int64_t) override {
    return std::nullopt;
  }
  bool createRoomCode(const std::string& code, const std::string& owner, std::int64_t,
                      std::int64_t) override {
    std::lock_guard lock(m_);
    return codes_.emplace(code, owner).second;
  }
  std::optional<std::string> roomCodeOwner(const std::string& code, std::int64_t) override {
    std::lock_guard lock(m_);
    auto it = codes_.find(code);
    return it == codes_.end() ? std::nullopt : std::optional(it->second);
  }
  bool settleMatch(const ludo::server::MatchSettlement& s) override {
    std::lock_guard lock(m_);
    // A match id settles once; a repeat returns false before any seat is paid.
    if (records_.count(s.matchId))
      return false;
    for (const auto& seat : s.seats) {
      auto it = accounts_.find(seat.accountId);
      // A seat whose account is not stored is skipped, and the remaining seats are still paid.
      if (it == accounts_.end())
        continue;
      it->second.coins += seat.prize;
      // won and lost count as 0 or 1 here.
      it->second.wins += seat.won;
      it->second.losses += seat.lost;
    }
    records_[s.matchId] = s.record;
    return true;
  }
  std::optional<std::string> matchRecord(const std::string& matchId) override {
    std::lock_guard lock(m_);
    auto it = records_.find(matchId);
    return it == records_.end() ? std::nullopt : std::optional(it->second);
  }

 private:
  std::mutex m_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, std::string> codes_;
  std::map<std::string, std::string> records_;
};
