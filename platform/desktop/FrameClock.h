// Turns real elapsed time into a whole number of fixed game steps, so the game always advances
// in the same frame length whatever the machine's speed.
#pragma once

namespace desktop {

class FrameClock {
 public:
  // `maxSteps` bounds the steps one call may ask for: after a stall (a dragged window, a modal
  // message box) the game moves on a few frames instead of replaying the whole gap at once.
  explicit FrameClock(double step = 1.0 / 60, int maxSteps = 5)
      : step_(step), maxSteps_(maxSteps) {}

  // Adds real seconds; returns how many steps are due now. Time past the bound is dropped.
  int advance(double seconds);
  // Forgets time gathered so far (the loop was paused).
  void reset() { pending_ = 0; }
  double step() const { return step_; }
  // Real seconds until the next step is due.
  double untilNextStep() const { return pending_ >= step_ ? 0 : step_ - pending_; }

 private:
  double step_;
  int maxSteps_;
  double pending_ = 0;
};

}  // namespace desktop
