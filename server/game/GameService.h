// The game server's seven operations over the store: a request body in, an HTTP status and a
// JSON answer out. The server is the master copy of every balance and total; what a client
// reports is checked against the rules below, never taken as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/game/SocialProvider.h"
#include "server/store/Store.h"

namespace ludo::server {

// The rules' numbers (server/README.md explains each).
struct GameRules {
  static constexpr std::int64_t kStartingCoins = 500;       // a new social account
  static constexpr std::int64_t kNewGuestCoinCap = 5000;    // most a new guest may bring along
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

class GameService {
 public:
  // `provider` may be null: then social sign-in is refused. `clock` gives Unix seconds (the bonus
  // day is the UTC calendar day of that time).
  GameService(Store& store, std::shared_ptr<const SocialProvider> provider,
              std::function<std::int64_t()> clock);

  // One POSTed body. Every refusal is a 4xx answer {"error":"..."} that changes nothing; only a
  // store that fails gives 503.
  Answer handle(const std::string& body);

  // A fresh account id: 128 bits from the system's random source, as 32 lowercase hex digits.
  static std::string newAccountId();
  // A fresh room code of kRoomCodeLength letters and digits (no 0/O or 1/I to mix up).
  static std::string newRoomCode();

 private:
  Store& store_;
  std::shared_ptr<const SocialProvider> provider_;
  std::function<std::int64_t()> clock_;
};

}  // namespace ludo::server
