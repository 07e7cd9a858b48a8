#include "platform/engine/services/Random.h"

#include <utility>

namespace engine {

Random& Random::shared() {
  static Random random;
  return random;
}

Random::Random() {
  std::random_device device;
  uint64_t s = (static_cast<uint64_t>(device()) << 32) ^ device();
  seed(s);
}

void Random::seed(uint64_t s) {
  std::seed_seq forUniform{static_cast<uint32_t>(s), static_cast<uint32_t>(s >> 32), 1u};
  std::seed_seq forSystem{static_cast<uint32_t>(s), static_cast<uint32_t>(s >> 32), 2u};
  // Distinct streams, so drawing from one source does not shift the other.
  uniform_.seed(forUniform);
  system_.seed(forSystem);
  scripted_.clear();
}

int Random::uniformInt(int lo, int hi) {
  if (lo > hi)
    std::swap(lo, hi);
  return std::uniform_int_distribution<int>(lo, hi)(uniform_);
}

float Random::uniform01() {
  // 24 random bits fill a float's mantissa exactly, so the result can never round up to 1.
  return static_cast<float>(uniform_() >> 8) * (1.0f / 16777216.0f);
}

int Random::systemRandom() {
  if (!scripted_.empty()) {
    int v = scripted_.front();
    scripted_.pop_front();
    return v;
  }
  return static_cast<int>(system_() >> 1);
}

void Random::scriptSystemRandom(const std::vector<int>& values) {
  scripted_.insert(scripted_.end(), values.begin(), values.end());
}

}  // namespace engine
