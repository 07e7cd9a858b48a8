/*
 * Implements the scene-graph node: its transform, child list and life cycle, and the hand-over of
 * actions and timers to the director's shared managers. Accessors of action-driven properties
 * first pull running actions up to the current game time, so such a value is worked out when it is
 * touched. Parents hold counted references to their children, while a child points back with a
 * plain pointer that insertion sets and detaching or destruction clears. Removal runs onExit
 * before cleanup, and both travel from a node down to its children. Additions and z-order changes
 * just mark the child list dirty; getChildren sorts it on demand.
 */
#include "platform/engine/scene/Node.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Action.h"
#include "platform/engine/scene/ActionManager.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/scene/Layer.h"
#include "platform/engine/scene/Scheduler.h"
#include "platform/engine/scene/Touch.h"

namespace engine {
namespace {

// Arrival numbers only need to grow; they are shared by every parent so a re-parented node
// still sorts after its new siblings.
unsigned nextArrival() {
  static unsigned counter = 0;
  // The first number handed out is 1, so an order of arrival of 0 means the node was never added
  // and its z-order never changed.
  return ++counter;
}

Scheduler* scheduler() {
  return Director::getInstance()->getScheduler();
}
ActionManager* actionManager() {
  return Director::getInstance()->getActionManager();
}

}  // namespace

RefPtr<Node> Node::create() {
  return createNode<Node>();
}

Node::~Node() {
  // The scheduler keeps plain Node pointers, so it must forget this node before the memory goes.
  // The two flags spare nodes without schedules the lookup.
  if (hasTimers_ || updateScheduled_) {
    scheduler()->unscheduleAllForTarget(this);
    scheduler()->unscheduleUpdate(this);
  }
  // Children and listeners may outlive this node through other references, so their back pointers
  // are cleared rather than left dangling.
  for (auto& child : children_)
    child->parent_ = nullptr;
  for (auto& listener : touchListeners_)
    listener->setOwner(nullptr);
}

// Reached through syncActions, which has already checked that a running action touches the wanted
// property and that no sync is under way. It is const so that getters can call it; the cast is
// there because the manager changes the node.
void Node::syncActionsNow() const {
  actionManager()->syncTarget(const_cast<Node*>(this), Director::getInstance()->getTime());
}

// ---- transform ----

void Node::setPosition(Vec2 p) {
  // Settles the time that has already elapsed before writing, so the new position comes after that
  // progress and not before it. The other setters that sync follow the same order.
  syncActions(kAffectsPosition);
  position_ = p;
}

void Node::setAnchorPoint(Vec2 anchor) {
  anchor_ = anchor;
}

void Node::setContentSize(Size size) {
  syncActions(kAffectsPicture);
  contentSize_ = size;
}

void Node::setScale(float s) {
  setScale(s, s);
}

void Node::setScale(float sx, float sy) {
  syncActions(kAffectsScale);
  scaleX_ = sx;
  scaleY_ = sy;
}

void Node::setScaleX(float sx) {
  syncActions(kAffectsScale);
  scaleX_ = sx;
}

void Node::setScaleY(float sy) {
  syncActions(kAffectsScale);
  scaleY_ = sy;
}

float Node::getScale() const {
  syncActions(kAffectsScale);
  return scaleX_;
}

void Node::setRotation(float degreesClockwise) {
  syncActions(kAffectsRotation);
  rotation_ = degreesClockwise;
}

void Node::setVisible(bool visible) {
  syncActions(kAffectsVisibility);
  visible_ = visible;
}

void Node::setOpacity(uint8_t opacity) {
  syncActions(kAffectsOpacity);
  opacity_ = opacity;
}

void Node::setColor(Color3B color) {
  color_ = color;
}

Vec2 Node::anchorInPoints() const {
  return {anchor_.x * contentSize_.width, anchor_.y * contentSize_.height};
}

AffineTransform Node::nodeToParentTransform() const {
  syncActions(kAffectsTransform);
  // Rotation is clockwise on a y-up plane, so a positive angle turns +x towards -y. The sine
  // and cosine are kept for the angle they were computed for: renderers ask every frame.
  if (rotation_ != trigAngle_) {
    float radians = rotation_ * (std::numbers::pi_v<float> / 180.0f);
    trigCos_ = std::cos(radians);
    trigSin_ = std::sin(radians);
    trigAngle_ = rotation_;
  }
  float cosR = trigCos_, sinR = trigSin_;
  // At 90 degrees and scale 1 this gives a = 0, b = -1, c = 1, d = 0, so the point (1, 0) turns to
  // (0, -1): clockwise with y up.
  AffineTransform t;
  t.a = cosR * scaleX_;
  t.b = -sinR * scaleX_;
  t.c = sinR * scaleY_;
  t.d = cosR * scaleY_;
  // The translation is chosen so that the anchor point lands exactly on position_. For size 100 x
  // 50, anchor (0.5, 0.5), scale 2 and position (200, 100), ap is (50, 25) and the translation is
  // (100, 50); ap then maps to (200, 100).
  Vec2 ap = anchorInPoints();
  t.tx = position_.x - (t.a * ap.x + t.c * ap.y);
  t.ty = position_.y - (t.b * ap.x + t.d * ap.y);
  return t;
}

AffineTransform Node::nodeToWorldTransform() const {
  AffineTransform t = nodeToParentTransform();
  // Goes from the nearest parent up to the root, applying the node's own transform first. Each
  // step syncs that ancestor's actions, so the result holds for the current game time.
  for (const Node* p = parent_; p; p = p->parent_)
    t = t.concat(p->nodeToParentTransform());
  return t;
}

AffineTransform Node::worldToNodeTransform() const {
  return nodeToWorldTransform().inverse();
}

Vec2 Node::convertToNodeSpace(Vec2 worldPoint) const {
  return worldToNodeTransform().apply(worldPoint);
}

Vec2 Node::convertToWorldSpace(Vec2 nodePoint) const {
  return nodeToWorldTransform().apply(nodePoint);
}

Vec2 Node::convertToNodeSpaceAR(Vec2 worldPoint) const {
  // The anchor offset is in the node's own unscaled points, so it is subtracted after the
  // conversion; the reverse function adds it before converting. A world point on the anchor gives
  // (0, 0).
  return convertToNodeSpace(worldPoint) - anchorInPoints();
}

Vec2 Node::convertToWorldSpaceAR(Vec2 nodePoint) const {
  return convertToWorldSpace(nodePoint + anchorInPoints());
}

Rect Node::getBoundingBox() const {
  AffineTransform t = nodeToParentTransform();
  return t.applyToRect(Rect(0, 0, contentSize_.width, contentSize_.height));
}

// ---- children ----

void Node::addChild(Node* child) {
  // The null check is needed here because the child's existing z-order is read before insertChild
  // can test the pointer.
  if (child)
    addChild(child, child->localZOrder_);
}

void Node::addChild(Node* child, int localZOrder) {
  insertChild(child, localZOrder);
}

void Node::addChild(Node* child, int localZOrder, int tag) {
  if (!child)
    return;
  // Set before insertion, so the child's onEnter already sees its tag.
  child->tag_ = tag;
  insertChild(child, localZOrder);
}

void Node::addChild(Node* child, int localZOrder, const std::string& name) {
  if (!child)
    return;
  child->name_ = name;
  insertChild(child, localZOrder);
}

void Node::insertChild(Node* child, int localZOrder) {
  if (!child)
    return;
  if (child == this || child->parent_) {
    log("Node: addChild ignored, the %s already has a parent", child->typeName());
    return;
  }
  // Children with a parent were refused above, so the one ancestor that can still match is the
  // parentless root of this tree. Accepting it would close a loop and the walks up parent_ would
  // never end.
  for (const Node* p = parent_; p; p = p->parent_) {
    if (p == child) {
      log("Node: addChild ignored, a node cannot hold its own ancestor");
      return;
    }
  }
  child->parent_ = this;
  child->localZOrder_ = localZOrder;
  child->orderOfArrival_ = nextArrival();
  children_.emplace_back(child);
  childrenDirty_ = true;
  // Entering comes last, when parent, order and list are all in place, because onEnter may itself
  // change the tree. Under a parent that is not running, the child waits for that parent's
  // onEnter.
  if (running_)
    child->onEnter();
}

void Node::detachChild(size_t index, bool cleanup) {
  // This reference keeps the child alive once the list lets go of it. The child leaves the list
  // before its callbacks run, yet keeps parent_ until they finish, so onExit and cleanup can still
  // reach the parent.
  RefPtr<Node> child = children_[index];
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
  if (child->running_)
    child->onExit();
  if (cleanup)
    child->cleanup();
  child->parent_ = nullptr;
}

void Node::removeChild(Node* child, bool cleanup) {
  // A nested call from the child's own onExit passes this test, since parent_ is still set, but
  // then finds nothing in the list and does no harm.
  if (!child || child->parent_ != this)
    return;
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].get() == child) {
      detachChild(i, cleanup);
      return;
    }
  }
}

void Node::removeChildByTag(int tag, bool cleanup) {
  // An unknown tag yields null, which removeChild ignores. With duplicate tags, one call removes
  // one child.
  removeChild(getChildByTag(tag), cleanup);
}

void Node::removeChildByName(const std::string& name, bool cleanup) {
  removeChild(getChildByName(name), cleanup);
}

void Node::removeAllChildren(bool cleanup) {
  // Detach everything first: an onExit that touches its siblings then finds them gone rather
  // than half removed.
  std::vector<RefPtr<Node>> old;
  old.swap(children_);
  childrenDirty_ = false;
  for (auto& child : old) {
    if (child->running_)
      child->onExit();
    if (cleanup)
      child->cleanup();
    child->parent_ = nullptr;
  }
}

void Node::removeFromParent(bool cleanup) {
  if (parent_)
    parent_->removeChild(this, cleanup);
}

Node* Node::getChildByTag(int tag) const {
  // Searches the list as it is stored, without sorting, so among duplicates the match need not be
  // the first in drawing order. Untagged children carry kInvalidTag and match a search for it.
  for (const auto& child : children_) {
    if (child->tag_ == tag)
      return child.get();
  }
  return nullptr;
}

Node* Node::getChildByName(const std::string& name) const {
  for (const auto& child : children_) {
    if (child->name_ == name)
      return child.get();
  }
  return nullptr;
}

void Node::sortChildrenIfNeeded() const {
  if (!childrenDirty_)
    return;
  // Arrival numbers break every z-order tie, so an unstable sort still gives a fixed order.
  // Children with (z, arrival) of (0, 5), (0, 3) and (-1, 9) come out as 9, 3, 5.
  std::sort(children_.begin(), children_.end(), [](const RefPtr<Node>& a, const RefPtr<Node>& b) {
    if (a->localZOrder_ != b->localZOrder_)
      return a->localZOrder_ < b->localZOrder_;
    return a->orderOfArrival_ < b->orderOfArrival_;
  });
  childrenDirty_ = false;
}

const std::vector<RefPtr<Node>>& Node::getChildren() const {
  sortChildrenIfNeeded();
  // This is the live list, not a copy: adding or removing children while looping over it
  // invalidates the iteration.
  return children_;
}

void Node::setLocalZOrder(int z) {
  // Setting the same value keeps the node's place among its ties; without this return it would
  // move to the end of them.
  if (z == localZOrder_)
    return;
  localZOrder_ = z;
  orderOfArrival_ = nextArrival();
  if (parent_)
    parent_->childrenDirty_ = true;
}

// ---- actions ----

Action* Node::runAction(Action* action) {
  if (!action)
    return nullptr;
  // Callers should keep the returned pointer, since an action that is already running is started
  // as a copy.
  return actionManager()->addAction(action, this, Director::getInstance()->getTime());
}

void Node::stopAllActions() {
  if (!actions_.empty())
    actionManager()->removeAllActionsFromTarget(this);
}

void Node::stopAction(Action* action) {
  // The target check stops a node from ending an action that belongs to another one.
  if (action && action->getTarget() == this)
    actionManager()->removeAction(action);
}

void Node::stopActionByTag(int tag) {
  if (!actions_.empty())
    actionManager()->removeActionByTag(tag, this);
}

Action* Node::getActionByTag(int tag) const {
  for (const auto& action : actions_) {
    if (action->getTag() == tag)
      return action.get();
  }
  return nullptr;
}

// ---- schedules ----

void Node::schedule(std::function<void(float)> callback, std::string_view key, float interval,
                    unsigned repeat, float delay) {
  scheduler()->schedule(std::move(callback), this, key, interval, repeat, delay);
}

void Node::schedule(std::function<void(float)> callback, std::string_view key, float interval) {
  scheduler()->schedule(std::move(callback), this, key, interval, kRepeatForever, 0);
}

void Node::scheduleOnce(std::function<void(float)> callback, float delay, std::string_view key) {
  // With interval and repeat both 0, the delay alone sets the single run: scheduled at 10 s with a
  // delay of 2, it is due at 12 s.
  scheduler()->schedule(std::move(callback), this, key, 0, 0, delay);
}

void Node::unschedule(std::string_view key) {
  if (hasTimers_)
    scheduler()->unschedule(this, key);
}

bool Node::isScheduled(std::string_view key) const {
  return hasTimers_ && scheduler()->isScheduled(const_cast<Node*>(this), key);
}

void Node::unscheduleAllCallbacks() {
  // Keyed timers and the per-frame update are separate registrations, each with its own flag, so
  // both have to be dropped.
  if (hasTimers_)
    scheduler()->unscheduleAllForTarget(this);
  if (updateScheduled_)
    scheduler()->unscheduleUpdate(this);
}

void Node::scheduleUpdate() {
  scheduler()->scheduleUpdate(this);
}

void Node::unscheduleUpdate() {
  if (updateScheduled_)
    scheduler()->unscheduleUpdate(this);
}

void Node::update(float) {}

// ---- touch ----

void Node::addTouchListener(EventListenerTouchOneByOne* listener) {
  if (!listener)
    return;
  if (listener->getOwner() && listener->getOwner() != this) {
    log("Node: a touch listener belongs to one node only; ignored");
    return;
  }
  // Adding the same listener twice is silently ignored, so it is held once.
  for (const auto& l : touchListeners_) {
    if (l.get() == listener)
      return;
  }
  listener->setOwner(this);
  touchListeners_.emplace_back(listener);
}

void Node::removeAllTouchListeners() {
  for (auto& listener : touchListeners_)
    listener->setOwner(nullptr);
  touchListeners_.clear();
}

// ---- life cycle ----

void Node::onEnter() {
  // Set before the children are visited, so a child added during this walk is entered by
  // insertChild at once.
  running_ = true;
  if (children_.empty())
    return;
  // A child's onEnter may add or remove siblings; walk a snapshot.
  std::vector<RefPtr<Node>> snapshot = children_;
  for (auto& child : snapshot) {
    // Skips children that an earlier sibling's onEnter removed or that have already been entered,
    // so none is entered twice.
    if (child->parent_ == this && !child->running_)
      child->onEnter();
  }
}

void Node::onExit() {
  // Cleared first, so a child added while the node is leaving is not entered.
  running_ = false;
  if (children_.empty())
    return;
  std::vector<RefPtr<Node>> snapshot = children_;
  for (auto& child : snapshot) {
    if (child->parent_ == this && child->running_)
      child->onExit();
  }
}

void Node::cleanup() {
  // A running action holds this node, so stopping the actions may drop the last other reference;
  // without this one the node could die halfway through the function.
  RefPtr<Node> keepAlive(this);
  stopAllActions();
  unscheduleAllCallbacks();
  if (children_.empty())
    return;
  std::vector<RefPtr<Node>> snapshot = children_;
  for (auto& child : snapshot)
    child->cleanup();
}

bool Node::isVisibleInTree() const {
  for (const Node* n = this; n; n = n->parent_) {
    if (!n->isVisible())
      return false;
  }
  return true;
}

Scene* Node::getScene() const {
  const Node* n = this;
  while (n->parent_)
    n = n->parent_;
  // Gives null when the topmost node is not a Scene, as in a detached subtree. A scene returns
  // itself.
  return dynamic_cast<Scene*>(const_cast<Node*>(n));
}

}  // namespace engine
