// Keeps the running actions of every node, in the order they were started.
#pragma once

#include <vector>

#include "platform/engine/actions/Action.h"

namespace engine {

class ActionManager {
 public:
  void addAction(Action* action, Node* target, double now);
  void removeAllActionsFromTarget(Node* target);
  void removeAction(Action* action);
  void removeActionByTag(int tag, Node* target);
  Action* getActionByTag(int tag, Node* target) const;
  int getNumberOfRunningActionsInTarget(Node* target) const;
  void removeAll();

  // Driven by the director.
  double nextBoundary(double now) const;
  void advanceTo(double now);
  size_t runningCount() const;
};

}  // namespace engine
