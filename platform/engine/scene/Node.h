// The base of the scene graph: a transformable, reference-counted node with ordered children,
// actions, schedules and touch listeners.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/base/Color.h"
#include "platform/engine/base/Geometry.h"
#include "platform/engine/base/Ref.h"
// Complete types for the members below, so classes derived from Node can be defined inline.
#include "platform/engine/scene/Action.h"
#include "platform/engine/scene/Touch.h"

namespace engine {

class ActionManager;
class Scene;
class Scheduler;

inline constexpr int kInvalidTag = -1;

class Node : public Ref {
 public:
  static RefPtr<Node> create();
  ~Node() override;

  // Transform. Position is the anchor point's place in the parent's coordinates.
  // Getters first bring running actions up to the current game time: actions are interpolated
  // lazily, so a node is only computed when somebody looks at it.
  void setPosition(Vec2 p);
  void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
  Vec2 getPosition() const {
    syncActions(kAffectsPosition);
    return position_;
  }
  float getPositionX() const { return getPosition().x; }
  float getPositionY() const { return getPosition().y; }
  void setPositionX(float x) { setPosition(Vec2(x, getPosition().y)); }
  void setPositionY(float y) { setPosition(Vec2(getPosition().x, y)); }
  void setAnchorPoint(Vec2 anchor);  // normalised: (0,0) bottom-left, (1,1) top-right
  Vec2 getAnchorPoint() const { return anchor_; }
  virtual void setContentSize(Size size);
  Size getContentSize() const {
    syncActions(kAffectsPicture);
    return contentSize_;
  }
  void setScale(float s);
  void setScale(float sx, float sy);
  void setScaleX(float sx);
  void setScaleY(float sy);
  float getScale() const;  // x scale (meaningful when x and y agree)
  float getScaleX() const {
    syncActions(kAffectsScale);
    return scaleX_;
  }
  float getScaleY() const {
    syncActions(kAffectsScale);
    return scaleY_;
  }
  void setRotation(float degreesClockwise);
  float getRotation() const {
    syncActions(kAffectsRotation);
    return rotation_;
  }

  // Appearance.
  virtual void setVisible(bool visible);
  bool isVisible() const {
    syncActions(kAffectsVisibility);
    return visible_;
  }
  virtual void setOpacity(uint8_t opacity);
  uint8_t getOpacity() const {
    syncActions(kAffectsOpacity);
    return opacity_;
  }
  virtual void setColor(Color3B color);
  Color3B getColor() const { return color_; }

  // Identity.
  void setTag(int tag) { tag_ = tag; }
  int getTag() const { return tag_; }
  void setName(const std::string& name) { name_ = name; }
  const std::string& getName() const { return name_; }

  // Children, drawn (and hit) in order of local z-order, then order of arrival.
  void addChild(Node* child);
  void addChild(Node* child, int localZOrder);
  void addChild(Node* child, int localZOrder, int tag);
  void addChild(Node* child, int localZOrder, const std::string& name);
  // Removing a child (also from inside its own callbacks) is safe; with cleanup its actions and
  // schedules, and those of its descendants, stop for good.
  void removeChild(Node* child, bool cleanup = true);
  void removeChildByTag(int tag, bool cleanup = true);
  void removeChildByName(const std::string& name, bool cleanup = true);
  void removeAllChildren(bool cleanup = true);
  void removeFromParent(bool cleanup = true);
  Node* getChildByTag(int tag) const;
  Node* getChildByName(const std::string& name) const;
  // Children sorted in drawing order.
  const std::vector<RefPtr<Node>>& getChildren() const;
  size_t getChildrenCount() const { return children_.size(); }
  Node* getParent() const { return parent_; }
  // A new z-order also counts as a new arrival, so the node goes behind nothing it tied with.
  void setLocalZOrder(int z);
  int getLocalZOrder() const { return localZOrder_; }
  // Order of arrival among siblings, used to break z-order ties.
  unsigned getOrderOfArrival() const { return orderOfArrival_; }

  // Coordinates.
  AffineTransform nodeToParentTransform() const;
  AffineTransform nodeToWorldTransform() const;
  AffineTransform worldToNodeTransform() const;
  Vec2 convertToNodeSpace(Vec2 worldPoint) const;
  Vec2 convertToWorldSpace(Vec2 nodePoint) const;
  Vec2 convertToNodeSpaceAR(Vec2 worldPoint) const;  // relative to the anchor point
  Vec2 convertToWorldSpaceAR(Vec2 nodePoint) const;
  Rect getBoundingBox() const;  // in the parent's coordinates

  // Actions (the running action holds this node). Running an action that already runs starts a
  // copy of it instead, so one action object never drives two nodes.
  Action* runAction(Action* action);
  void stopAllActions();
  void stopAction(Action* action);
  void stopActionByTag(int tag);
  Action* getActionByTag(int tag) const;
  int getNumberOfRunningActions() const { return static_cast<int>(actions_.size()); }

  // Schedules. A key is unique per node: scheduling under an existing key replaces it.
  // `repeat` counts the extra runs after the first (kRepeatForever for no end). An interval of 0
  // with repeats means every frame.
  static constexpr unsigned kRepeatForever = 0xffffffffu;
  void schedule(std::function<void(float)> callback, std::string_view key, float interval,
                unsigned repeat, float delay);
  void schedule(std::function<void(float)> callback, std::string_view key, float interval = 0);
  void scheduleOnce(std::function<void(float)> callback, float delay, std::string_view key);
  void unschedule(std::string_view key);
  bool isScheduled(std::string_view key) const;
  void unscheduleAllCallbacks();
  // Per-frame update: calls update(dt) once per frame while the node is running.
  void scheduleUpdate();
  void unscheduleUpdate();
  virtual void update(float dt);

  // Touch listeners owned by this node; they receive touches only while the node is visible
  // (with all its ancestors) and part of the running scene.
  void addTouchListener(EventListenerTouchOneByOne* listener);
  void removeAllTouchListeners();
  const std::vector<RefPtr<EventListenerTouchOneByOne>>& getTouchListeners() const {
    return touchListeners_;
  }

  // Life cycle, called by the scene graph.
  virtual void onEnter();
  virtual void onExit();
  // Stops actions and schedules of this node and its descendants.
  virtual void cleanup();
  bool isRunning() const { return running_; }
  // True when this node and all its ancestors are visible.
  bool isVisibleInTree() const;
  Scene* getScene() const;

  // Drawing hook for renderers; engine-core nodes leave it empty. Never changes state.
  virtual const char* typeName() const { return "Node"; }

 public:
  Node() = default;
  // Set-up after construction; create() functions return nothing when it fails.
  virtual bool init() { return true; }

 protected:
  // Brings this node's running actions to the current game time when any of them may change
  // one of the properties in `what`. Cheap when there are none.
  void syncActions(unsigned what) const {
    if ((actionAffects_ & what) != 0 && !syncingActions_)
      syncActionsNow();
  }
  Vec2 anchorInPoints() const;

 private:
  friend class ActionManager;
  friend class Scheduler;

  void syncActionsNow() const;
  void sortChildrenIfNeeded() const;
  void insertChild(Node* child, int localZOrder);
  void detachChild(size_t index, bool cleanup);

  Vec2 position_;
  Vec2 anchor_;
  Size contentSize_;
  float scaleX_ = 1, scaleY_ = 1;
  float rotation_ = 0;
  mutable float trigAngle_ = 0, trigCos_ = 1, trigSin_ = 0;
  bool visible_ = true;
  uint8_t opacity_ = 255;
  Color3B color_ = Color3B::WHITE;
  int tag_ = kInvalidTag;
  std::string name_;
  int localZOrder_ = 0;
  unsigned orderOfArrival_ = 0;
  bool running_ = false;
  Node* parent_ = nullptr;
  mutable std::vector<RefPtr<Node>> children_;
  mutable bool childrenDirty_ = false;
  std::vector<RefPtr<EventListenerTouchOneByOne>> touchListeners_;

  // Kept by the action manager: running actions in start order, the game time they were last
  // brought to, and this node's place in the manager's list of nodes with actions.
  std::vector<RefPtr<Action>> actions_;
  mutable double actionsSyncedTo_ = -1;
  mutable bool syncingActions_ = false;
  unsigned actionAffects_ = kAffectsNothing;  // what the running actions may change, together
  size_t activeIndex_ = 0;
  // Kept by the scheduler, so a node without schedules costs it nothing on destruction.
  bool hasTimers_ = false;
  bool updateScheduled_ = false;
};

// Typed create helper for Node subclasses with a protected default constructor and init().
template <typename T, typename... Args>
RefPtr<T> createNode(Args&&... args) {
  RefPtr<T> node(new T());
  if (!node->init(std::forward<Args>(args)...))
    return nullptr;
  return node;
}

}  // namespace engine
