// Single touches and the listeners that receive them.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "platform/engine/base/Geometry.h"
#include "platform/engine/base/Ref.h"

namespace engine {

class Node;

class Touch : public Ref {
 public:
  // Positions in view coordinates (frame pixels, origin top-left, y down).
  Vec2 getLocationInView() const { return location_; }
  Vec2 getPreviousLocationInView() const { return previous_; }
  Vec2 getStartLocationInView() const { return start_; }
  // Positions in the engine's drawing coordinates (design points, origin bottom-left).
  Vec2 getLocation() const;
  Vec2 getPreviousLocation() const;
  Vec2 getStartLocation() const;
  int getId() const { return id_; }

  void setTouchInfo(int id, Vec2 viewLocation);  // keeps the previous location

 private:
  int id_ = 0;
  Vec2 location_, previous_, start_;
  bool started_ = false;
};

class Event;  // unused placeholder kept for handler signatures

// A one-finger listener. A listener whose began handler returns true owns the touch and gets its
// moves and its end; with swallowing on (the default) no listener behind it sees the touch.
class EventListenerTouchOneByOne : public Ref {
 public:
  static RefPtr<EventListenerTouchOneByOne> create();

  std::function<bool(Touch*, Event*)> onTouchBegan;
  std::function<void(Touch*, Event*)> onTouchMoved;
  std::function<void(Touch*, Event*)> onTouchEnded;
  std::function<void(Touch*, Event*)> onTouchCancelled;

  void setSwallowTouches(bool swallow) { swallow_ = swallow; }
  bool isSwallowTouches() const { return swallow_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isEnabled() const { return enabled_; }
  Node* getOwner() const { return owner_; }
  void setOwner(Node* owner) { owner_ = owner; }

 private:
  bool swallow_ = true;
  bool enabled_ = true;
  Node* owner_ = nullptr;
};

// Dispatches touches to the listeners of the running scene, front-most node first: the node
// drawn last is asked first.
class EventDispatcher {
 public:
  // The one global switch: while off, touches go nowhere.
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isEnabled() const { return enabled_; }
  // Whether a touch would reach anybody now: the switch is on and no scene fade is running.
  bool isDispatching() const;

  // Entry points for a platform (view coordinates).
  void touchBegan(int id, Vec2 viewLocation);
  void touchMoved(int id, Vec2 viewLocation);
  void touchEnded(int id, Vec2 viewLocation);
  void touchCancelled(int id, Vec2 viewLocation);

  // Forget touches in flight (scene replaced, tests).
  void reset();

 private:
  struct Active {
    int id = 0;
    RefPtr<Touch> touch;
    std::vector<RefPtr<EventListenerTouchOneByOne>> claimed;
  };
  Active* find(int id);
  void finish(int id, Vec2 viewLocation, bool cancelled);

  bool enabled_ = true;
  std::vector<Active> active_;
};

}  // namespace engine
