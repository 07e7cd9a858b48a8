// The game's random numbers: the shared uniform generator and the system source for the die.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace engine {

// Starts from a nondeterministic seed; seed() makes both sources repeat exactly. Engine thread
// only.
class Random {
 public:
  static Random& shared();

  // Also drops any scripted values, so a seeded start is the same whatever ran before.
  void seed(uint64_t s);
  // Inclusive; the bounds may come in either order.
  int uniformInt(int lo, int hi);
  // In [0, 1), never 1.
  float uniform01();
  std::mt19937& generator() { return uniform_; }

  // In [0, 2^31 - 1], like rand() here. Scripted values come first, in order, as given.
  int systemRandom();
  void scriptSystemRandom(const std::vector<int>& values);
  size_t scriptedRemaining() const { return scripted_.size(); }

 private:
  Random();

  std::mt19937 uniform_;
  std::mt19937 system_;
  std::deque<int> scripted_;
};

}  // namespace engine
