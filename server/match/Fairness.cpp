/*
 * Derives dice rolls from a hex seed and checks match records against it. The seed is decoded to
 * raw bytes before hashing, so the commitment and the rolls depend on the bytes and not on the
 * letter case of the hex. Rolls keep no state between calls: the seed and the roll's number alone
 * decide the value, which lets verifyRecord recompute them one by one. An OpenSSL failure throws,
 * while malformed hex or a malformed record is reported through the return value.
 */
#include "server/match/Fairness.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <rapidjson/document.h>

#include <stdexcept>
#include <vector>

namespace ludo::match {

namespace {

std::string toHex(const unsigned char* data, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Takes either letter case, and an empty string succeeds with no bytes. On false, out may hold old
// or partly decoded bytes, so callers use it only on true.
bool fromHex(const std::string& hex, std::vector<unsigned char>& out) {
  if (hex.size() % 2 != 0)
    return false;
  out.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (int j = 0; j < 2; ++j) {
      const char c = hex[i + j];
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return false;
      // The first digit becomes the high half: "2f" gives 2, then 2 * 16 + 15 = 47.
      v = v * 16 + d;
    }
    out.push_back(static_cast<unsigned char>(v));
  }
  return true;
}

void sha256(const unsigned char* data, std::size_t n, unsigned char out[32]) {
  unsigned int len = 0;
  if (EVP_Digest(data, n, out, &len, EVP_sha256(), nullptr) != 1 || len != 32)
    throw std::runtime_error("SHA-256 failed");
}

}  // namespace

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1)
    throw std::runtime_error("the system random source failed");
  return toHex(buf.data(), buf.size());
}

std::string sha256Hex(std::string_view data) {
  unsigned char digest[32];
  sha256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return toHex(digest, 32);
}

// Malformed hex gives an empty string, which verifyRecord cannot take for a match because it has
// already turned away an empty commitment.
std::string seedCommitment(const std::string& seedHex) {
  std::vector<unsigned char> seed;
  if (!fromHex(seedHex, seed))
    return {};
  unsigned char digest[32];
  sha256(seed.data(), seed.size(), digest);
  return toHex(digest, 32);
}

// Malformed hex gives 0, a value that no real roll has.
int rollFromSeed(const std::string& seedHex, std::uint64_t n) {
  std::vector<unsigned char> input;
  if (!fromHex(seedHex, input))
    return 0;
  const std::size_t base = input.size();
  input.resize(base + 12);
  // Most significant byte first: n = 258 ends in the bytes 1, 2. Changing this layout would change
  // the rolls of seeds already committed to.
  for (int i = 0; i < 8; ++i)
    input[base + i] = static_cast<unsigned char>(n >> (56 - 8 * i));
  // A further round runs only when all 32 digest bytes are 252 or more; its number alters the
  // input and so the digest.
  for (std::uint32_t round = 0;; ++round) {
    for (int i = 0; i < 4; ++i)
      input[base + 8 + i] = static_cast<unsigned char>(round >> (24 - 8 * i));
    unsigned char digest[32];
    sha256(input.data(), input.size(), digest);
    // 252 is the largest multiple of 6 below 256: bytes from 252 up would favour 1 to 4.
    for (unsigned char b : digest)
      if (b < 252)
        return b % 6 + 1;
  }
}

Verification verifyRecord(const std::string& recordJson) {
  Verification v;
  rapidjson::Document doc;
  doc.Parse(recordJson.c_str(), recordJson.size());
  if (doc.HasParseError() || !doc.IsObject()) {
    v.problem = "the record is not a JSON object";
    return v;
  }
  auto text = [&](const char* key) -> std::string {
    auto it = doc.FindMember(key);
    return it != doc.MemberEnd() && it->value.IsString() ? it->value.GetString() : std::string();
  };
  const std::string seed = text("seed");
  const std::string commitment = text("seedHash");
  if (seed.empty() || commitment.empty()) {
    v.problem = "the record has no seed or no commitment";
    return v;
  }
  // A seed that is not hex fails here too, so the rolls below are computed from a decodable one.
  if (seedCommitment(seed) != commitment) {
    v.problem = "the seed does not match the commitment made at the start";
    return v;
  }
  auto rolls = doc.FindMember("rolls");
  if (rolls == doc.MemberEnd() || !rolls->value.IsArray()) {
    v.problem = "the record has no rolls";
    return v;
  }
  // An entry's position in the array is its roll number, so dropping one from the middle shifts
  // the number of each later entry.
  std::uint64_t n = 0;
  for (const auto& roll : rolls->value.GetArray()) {
    if (!roll.IsObject() || !roll.HasMember("val") || !roll["val"].IsInt()) {
      v.problem = "roll " + std::to_string(n) + " is malformed";
      return v;
    }
    const int expected = rollFromSeed(seed, n);
    const int got = roll["val"].GetInt();
    if (got != expected) {
      v.problem = "roll " + std::to_string(n) + " is " + std::to_string(got) +
                  " but the seed gives " + std::to_string(expected);
      return v;
    }
    ++n;
  }
  v.rolls = static_cast<int>(n);
  v.ok = true;
  return v;
}

}  // namespace ludo::match
