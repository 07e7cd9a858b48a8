// Verifiable dice: every match draws its rolls from a secret seed whose SHA-256 hash the players
// receive when the match starts; the seed is revealed when it ends, so anyone can recompute every
// roll and see that the server neither chose nor changed them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ludo::match {

// Random bytes from the operating system's CSPRNG, as lower-case hex.
std::string randomHex(std::size_t bytes);
std::string sha256Hex(std::string_view data);
// The commitment to a seed given as hex: SHA-256 of its bytes, as hex.
std::string seedCommitment(const std::string& seedHex);
// Roll number n (counting from 0) of the match with this seed, 1-6: the first byte below 252 of
// SHA-256(seed bytes, n as 8 bytes big-endian, round as 4 bytes big-endian), modulo 6, plus 1,
// trying rounds 0, 1, ... until one has such a byte.
int rollFromSeed(const std::string& seedHex, std::uint64_t n);

struct Verification {
  bool ok = false;
  int rolls = 0;        // rolls checked
  std::string problem;  // why it failed, empty when ok
};

// Checks a match record: the revealed seed matches the commitment, and every roll in it is the
// one the seed gives.
Verification verifyRecord(const std::string& recordJson);

}  // namespace ludo::match
