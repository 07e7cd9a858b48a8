// The servers' one store: accounts with their coins, wins and losses, bonus claims, private-room
// codes and finished matches. The game server and the match server share it; the store is the
// master copy of every coin. Two back ends implement it: SQLite (one file, the default) and
// PostgreSQL (chosen by a connection URL, for several server processes over one database).
//
// Every method is one transaction: it either happens whole and is committed before it returns,
// or it changes nothing. Methods may be called from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ludo::server {

struct Account {
  std::string id;    // letters and digits, unguessable; the account's credential
  std::string name;  // display name
  std::string fbId;  // social id, empty when none is tied to the account
  int image = 0;     // built-in avatar 1-30, 0 for the social picture
  std::int64_t coins = 0;
  int wins = 0;
  int losses = 0;
};

// One seat's outcome at the end of a match.
struct SeatResult {
  std::string accountId;   // empty for a computer player
  std::int64_t prize = 0;  // coins paid to the seat (0 when none)
  bool won = false;        // counts one win
  bool lost = false;       // counts one loss
};

// What a finished match writes: every seat's prize, win or loss, and the match record (a JSON
// text with the seats, rolls, moves and the revealed seed) kept for verification.
struct MatchSettlement {
  std::string matchId;
  std::vector<SeatResult> seats;
  std::string record;
};

class Store {
 public:
  virtual ~Store() = default;

  // Accounts.
  virtual std::optional<Account> account(const std::string& id) = 0;
  virtual std::optional<Account> accountByFbId(const std::string& fbId) = 0;
  // Inserts a new account; false when the id (or a non-empty fbId) is already taken.
  virtual bool createAccount(const Account& account) = 0;
  // Writes name, fbId and image of an existing account; false when there is none.
  virtual bool updateProfile(const Account& account) = 0;
  // Adds (or with a negative amount takes) coins; the new balance, or none when the account does
  // not exist or a withdrawal would make the balance negative (then nothing changes).
  virtual std::optional<std::int64_t> addCoins(const std::string& id, std::int64_t amount) = 0;
  // Moves every coin, win and loss of `fromId` onto `keepId` and ties `fbId` to `keepId`, taking
  // it from whichever account held it, so that no coin is lost and no two accounts share a social
  // id. An empty `fromId` only ties `fbId`. The kept account afterwards, or none when an account
  // is missing or the two are the same (then nothing changes).
  virtual std::optional<Account> mergeAccounts(const std::string& keepId, const std::string& fromId,
                                               const std::string& fbId) = 0;

  // Bonus: pays `amount` once per `day` (a "YYYY-MM-DD" text) per account. The new balance, or
  // none when this account already claimed that day or does not exist (then nothing changes).
  virtual std::optional<std::int64_t> claimBonus(const std::string& id, const std::string& day,
                                                 std::int64_t amount) = 0;

  // Private-room codes: a code is live from its creation until `expiresAt` (Unix seconds).
  // createRoomCode is false when the code is already live.
  virtual bool createRoomCode(const std::string& code, const std::string& ownerId,
                              std::int64_t expiresAt, std::int64_t now) = 0;
  virtual std::optional<std::string> roomCodeOwner(const std::string& code, std::int64_t now) = 0;

  // Matches. The match server takes a seat's entry fee when the seat is taken (addCoins with the
  // negative fee) and gives it back with addCoins when the match never starts. settleMatch pays
  // prizes, counts wins and losses and keeps the record in one transaction; a second settlement
  // of the same matchId changes nothing and is false.
  virtual bool settleMatch(const MatchSettlement& settlement) = 0;
  virtual std::optional<std::string> matchRecord(const std::string& matchId) = 0;
};

// Opens the store named by `location`: a "postgresql://" or "postgres://" URL opens PostgreSQL,
// anything else is the path of an SQLite file (created, with its schema, when missing). Throws
// std::runtime_error with a readable message when the store cannot be opened.
std::unique_ptr<Store> openStore(const std::string& location);

}  // namespace ludo::server
