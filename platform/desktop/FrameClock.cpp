#include "platform/desktop/FrameClock.h"

#include <cmath>

namespace desktop {

int FrameClock::advance(double seconds) {
  if (!(seconds > 0) || !(step_ > 0))
    return 0;
  pending_ += seconds;
  // A tiny allowance so that steps of exactly 1/60 s measured in whole microseconds do not
  // drift a frame late.
  double due = std::floor(pending_ / step_ + 1e-6);
  if (due <= 0)
    return 0;
  if (due > maxSteps_) {
    pending_ = 0;
    return maxSteps_;
  }
  pending_ -= due * step_;
  if (pending_ < 0)
    pending_ = 0;
  return static_cast<int>(due);
}

}  // namespace desktop
