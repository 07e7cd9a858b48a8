/*
 * Records an action's target, start time and stop flag, and reports its next event or end,
 * whichever comes first.
 */
#include "platform/engine/scene/Action.h"

#include <algorithm>

namespace engine {

void Action::startWithTarget(Node* target, double startTime) {
  target_ = target;
  startTime_ = startTime;
  stopped_ = false;
}

double Action::nextBoundary(double) const {
  return std::min(nextEvent(), endTimeFrom(startTime_));
}

void Action::stop() {
  stopped_ = true;
}

}  // namespace engine
