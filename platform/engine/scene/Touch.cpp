/*
 * Turns raw platform touches into calls on the listeners of the running scene. When a touch
 * begins, the scene tree is flattened in drawing order and walked backwards, and the listeners
 * that accept the touch are stored with it under its id. Later moves and the end find that entry
 * by id and go to those listeners alone, without another walk of the tree. The Director supplies
 * the scene, the conversion to drawing coordinates and the transition state that pauses delivery.
 */
#include "platform/engine/scene/Touch.h"

#include "platform/engine/scene/Director.h"
#include "platform/engine/scene/Layer.h"
#include "platform/engine/scene/Node.h"

namespace engine {

// ---- Touch ----

Vec2 Touch::getLocation() const {
  return Director::getInstance()->convertToGL(location_);
}
Vec2 Touch::getPreviousLocation() const {
  return Director::getInstance()->convertToGL(previous_);
}
Vec2 Touch::getStartLocation() const {
  return Director::getInstance()->convertToGL(start_);
}

// The first call sets all three positions; later calls shift the current one into previous_. Calls
// with x = 10, 14 and 20 leave start 10, previous 14 and location 20.
void Touch::setTouchInfo(int id, Vec2 viewLocation) {
  id_ = id;
  if (!started_) {
    start_ = viewLocation;
    previous_ = viewLocation;
    started_ = true;
  } else {
    previous_ = location_;
  }
  location_ = viewLocation;
}

RefPtr<EventListenerTouchOneByOne> EventListenerTouchOneByOne::create() {
  return RefPtr<EventListenerTouchOneByOne>(new EventListenerTouchOneByOne());
}

// ---- EventDispatcher ----

namespace {

// Nodes with listeners, in drawing order: children below zero, the node, the other children.
// Invisible nodes hide their whole subtree.
void collect(Node* node, std::vector<RefPtr<Node>>& out) {
  if (!node->isVisible())
    return;
  const auto& children = node->getChildren();
  size_t i = 0;
  // Relies on the children being sorted by local z order, since the loop stops at the first one
  // that is not negative. With orders -1, 0 and 2, the first child comes before the node and the
  // other two after it.
  for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i) {
    collect(children[i].get(), out);
  }
  if (!node->getTouchListeners().empty())
    out.emplace_back(node);
  for (; i < children.size(); ++i)
    collect(children[i].get(), out);
}

// Visibility is tested again although collect() skipped hidden nodes, because an earlier handler
// for the same touch may have hidden or removed this one.
bool reachable(const EventListenerTouchOneByOne* listener) {
  Node* owner = listener->getOwner();
  return listener->isEnabled() && owner && owner->isRunning() && owner->isVisibleInTree();
}

}  // namespace

bool EventDispatcher::isDispatching() const {
  return enabled_ && !Director::getInstance()->isInTransition();
}

EventDispatcher::Active* EventDispatcher::find(int id) {
  for (auto& a : active_) {
    if (a.id == id)
      return &a;
  }
  return nullptr;
}

void EventDispatcher::touchBegan(int id, Vec2 viewLocation) {
  // If an id is reused before its end arrived, the old entry must go, or find() would keep
  // returning it instead of the new touch.
  std::erase_if(active_, [id](const Active& a) { return a.id == id; });
  if (!isDispatching())
    return;
  Scene* scene = Director::getInstance()->getRunningScene();
  if (!scene)
    return;

  Active active;
  active.id = id;
  active.touch = RefPtr<Touch>(new Touch());
  active.touch->setTouchInfo(id, viewLocation);

  // Handlers may add or remove nodes and listeners; the order is fixed before the first call
  // and every listener is checked again just before it is asked.
  std::vector<RefPtr<Node>> owners;
  collect(scene, owners);
  bool swallowed = false;
  for (auto node = owners.rbegin(); node != owners.rend() && !swallowed; ++node) {
    std::vector<RefPtr<EventListenerTouchOneByOne>> listeners = (*node)->getTouchListeners();
    for (auto& listener : listeners) {
      if (!listener->onTouchBegan || !reachable(listener.get()))
        continue;
      // A copy: a handler may replace itself while it runs.
      auto began = listener->onTouchBegan;
      if (!began(active.touch.get(), nullptr))
        continue;
      active.claimed.push_back(listener);
      if (listener->isSwallowTouches()) {
        swallowed = true;
        break;
      }
    }
  }
  // A touch nobody claimed is not stored, so its moves and its end find no entry and return at
  // once.
  if (!active.claimed.empty())
    active_.push_back(std::move(active));
}

void EventDispatcher::touchMoved(int id, Vec2 viewLocation) {
  Active* found = find(id);
  if (!found)
    return;
  // Updated even while delivery is paused, so that the first move delivered afterwards measures
  // its step from the latest position.
  found->touch->setTouchInfo(id, viewLocation);
  if (!isDispatching())
    return;
  // Copies keep the touch and the listeners alive: a handler that calls reset() or begins another
  // touch changes active_ and can leave `found` dangling.
  RefPtr<Touch> touch = found->touch;
  auto claimed = found->claimed;
  for (auto& listener : claimed) {
    Node* owner = listener->getOwner();
    // Unlike reachable(), this does not ask for visibility, so a node hidden during a touch still
    // gets its moves.
    if (listener->onTouchMoved && listener->isEnabled() && owner && owner->isRunning()) {
      auto moved = listener->onTouchMoved;
      moved(touch.get(), nullptr);
    }
  }
}

void EventDispatcher::finish(int id, Vec2 viewLocation, bool cancelled) {
  Active* found = find(id);
  if (!found)
    return;
  // The entry leaves active_ before any handler runs, so a handler may reset the dispatcher or
  // begin a touch with the same id without disturbing this loop.
  Active active = std::move(*found);
  std::erase_if(active_, [id](const Active& a) { return a.id == id; });
  active.touch->setTouchInfo(id, viewLocation);
  if (!isDispatching())
    return;
  for (auto& listener : active.claimed) {
    Node* owner = listener->getOwner();
    if (!listener->isEnabled() || !owner || !owner->isRunning())
      continue;
    auto handler = cancelled ? listener->onTouchCancelled : listener->onTouchEnded;
    if (handler)
      handler(active.touch.get(), nullptr);
  }
}

void EventDispatcher::touchEnded(int id, Vec2 viewLocation) {
  finish(id, viewLocation, false);
}

void EventDispatcher::touchCancelled(int id, Vec2 viewLocation) {
  finish(id, viewLocation, true);
}

void EventDispatcher::reset() {
  active_.clear();
}

}  // namespace engine
