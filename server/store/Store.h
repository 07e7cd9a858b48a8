// The servers' one store: accounts with their coins, wins and losses, bonus claims, private-room
// codes and finished matches. The game server and the match server share it; the store is the
// master copy of every coin. Two back ends implement it: SQLite (one file, the default) and
// PostgreSQL (chosen by a connection URL, for several server processes over one database).
//
// Every method is one transaction: it either happens whole and is committed before it returns,
// or it changes nothing. Methods may be called from several threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
//
// With a `tableId`, the prizes are paid out of the fees held for that table and the store refuses
// (false, nothing changes) a settlement whose prizes to accounts exceed what is still held. A
// final settlement releases every fee held for the table: the prizes go to their accounts, the
// rest of the held fees (the places nobody was paid for, the computers' prizes) to the house. An
// early one (`final` false: one finisher paid while the others play on) leaves the fees held and
// records the prize as drawn from them, so that the table's holdings shrink by what it paid.
// Without a tableId the settlement pays its prizes from nowhere: only for records and counts
// outside a table's ledger (prizes of 0), and for tools and tests.
struct MatchSettlement {
  MatchSettlement() = default;
  MatchSettlement(std::string id, std::vector<SeatResult> results, std::string text,
                  std::string table = {}, bool releases = true)
      : matchId(std::move(id)),
        seats(std::move(results)),
        record(std::move(text)),
        tableId(std::move(table)),
        final(releases) {}

  std::string matchId;  // the key: a second settlement under the same id changes nothing
  std::vector<SeatResult> seats;
  std::string record;
  std::string tableId;
  bool final = true;
};

// A fee held for one seat of a table: taken from the account (from the house for a computer's
// seat) in the same transaction that writes the hold, and held until the table's settlement or a
// refund releases it.
struct FeeHold {
  std::string tableId;
  int seat = 0;           // unique within the table and never reused there
  std::string accountId;  // empty for the house
  std::int64_t amount = 0;
  std::string holder;  // the match server that holds it (refunded when it starts again)
};

// What a refund gave back: the fees of `seats` seats, `coins` of them to accounts (the rest to or
// from the house), and each account's balance afterwards.
struct Refund {
  int seats = 0;
  std::int64_t coins = 0;
  std::map<std::string, std::int64_t> balances;
};

// The ledger's sums. accounts + house + held changes only by coins that enter the system (a new
// account's first balance, a bonus); matches, holds, refunds and merges move coins between them.
struct LedgerTotals {
  std::int64_t accounts = 0;  // every account's balance
  std::int64_t house = 0;     // the house account (may be below zero)
  std::int64_t held = 0;      // fees held for tables not yet settled, less what they paid early
  std::int64_t holds = 0;     // rows held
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

  // Matches. The match server holds a seat's entry fee when the seat is taken (holdFee), and
  // either a settlement releases it or a refund gives it back. settleMatch pays prizes, counts
  // wins and losses and keeps the record in one transaction; a second settlement of the same
  // matchId changes nothing and is false.
  virtual bool settleMatch(const MatchSettlement& settlement) = 0;
  virtual std::optional<std::string> matchRecord(const std::string& matchId) = 0;

  // Takes the fee and writes the hold in one transaction. The account's balance afterwards (the
  // house's for a computer's seat, which may go below zero), or none when the account does not
  // exist, holds less than the fee, or the hold is already written (then nothing changes).
  virtual std::optional<std::int64_t> holdFee(const FeeHold& hold) = 0;
  // Gives back what is held for one seat, or for every seat of a table, in one transaction: each
  // fee to its account (or the house), and a prize the table already paid out of its fees is
  // charged to the house. A second refund finds nothing held and changes nothing.
  virtual Refund refundSeat(const std::string& tableId, int seat) = 0;
  virtual Refund refundTable(const std::string& tableId) = 0;
  // The tables with fees held by `holder`.
  virtual std::vector<std::string> heldTables(const std::string& holder) = 0;
  // Moves every fee held for the table to `holder` in one transaction (a match server that took
  // the table over from another), so that the other's restart does not give them back. The
  // number of held rows moved: 0 when nothing is held for the table.
  virtual int takeOverHolds(const std::string& tableId, const std::string& holder) = 0;
  virtual LedgerTotals ledgerTotals() = 0;
};

// Opens the store named by `location`: a "postgresql://" or "postgres://" URL opens PostgreSQL,
// anything else is the path of an SQLite file (created, with its schema, when missing). Throws
// std::runtime_error with a readable message when the store cannot be opened.
std::unique_ptr<Store> openStore(const std::string& location);

}  // namespace ludo::server
