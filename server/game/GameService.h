// The game server's seven operations over the store: a request body in, an HTTP status and a
// JSON answer out. The server is the master copy of every balance and total; what a client
// reports is checked against the rules below, never taken as it is.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/game/SocialProvider.h"
#include "server/store/Store.h"

namespace ludo::server {

// The rules' numbers (server/README.md explains each).
struct GameRules {
  // A new account's balance, guest or social: the figure a new player has on the device. A guest
  // that reports fewer keeps those; one that reports more gets this.
  static constexpr std::int64_t kStartingCoins = 500;
  static constexpr std::int64_t kRoomCodeLifetime = 86400;  // seconds a room code stays live
  static constexpr int kRoomCodeLength = 6;
  static constexpr size_t kMaxNameBytes = 100;  // 25 characters of up to four bytes
  static constexpr size_t kMaxIdBytes = 64;     // account and social ids
  static constexpr size_t kMaxTokenBytes = 4096;
  static constexpr int kMaxImage = 30;
  // The wheel's ten prizes: 100, 200, ..., 1000.
  static bool isWheelPrize(std::int64_t coin) {
    return coin >= 100 && coin <= 1000 && coin % 100 == 0;
  }
};

struct Answer {
  int status = 200;
  std::string body;  // a compact JSON object
};

// New guest accounts per client address: `perHour` an hour, all of them at once at most (a
// token bucket). A throwaway guest is a fresh start of coins, so an address cannot make them
// without end. Thread-safe.
class NewGuestLimiter {
 public:
  explicit NewGuestLimiter(int perHour) : perHour_(perHour) {}
  // Takes one of the address's allowance; false when it is used up. No limit at 0.
  bool take(const std::string& address);
  // Gives back what take() took, for a guest that was not made after all.
  void giveBack(const std::string& address);

 private:
  using Clock = std::chrono::steady_clock;
  struct Bucket {
    double tokens;
    Clock::time_point last;
  };
  double refill(Bucket& bucket, Clock::time_point now) const;
  int perHour_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

class GameService {
 public:
  // `provider` may be null: then social sign-in is refused. `clock` gives Unix seconds (the bonus
  // day is the UTC calendar day of that time). `newGuestsPerHour` limits the new guest accounts
  // of one client address (0: no limit).
  GameService(Store& store, std::shared_ptr<const SocialProvider> provider,
              std::function<std::int64_t()> clock, int newGuestsPerHour = 0);

  // One POSTed body from the client at `address` (the TCP peer). Every refusal is a 4xx answer
  // {"error":"..."} that changes nothing; only a store that fails gives 503.
  Answer handle(const std::string& body, const std::string& address = {});

  // A fresh account id: 128 bits from the system's random source, as 32 lowercase hex digits.
  static std::string newAccountId();
  // A fresh room code of kRoomCodeLength letters and digits (no 0/O or 1/I to mix up).
  static std::string newRoomCode();

 private:
  Store& store_;
  std::shared_ptr<const SocialProvider> provider_;
  std::function<std::int64_t()> clock_;
  NewGuestLimiter newGuests_;
};

}  // namespace ludo::server
