// A window onto a larger inner container that a drag moves within its bounds.
#pragma once

#include "platform/engine/scene/Node.h"

namespace engine {

class Touch;

class ScrollView : public Node {
 public:
  enum class Direction { NONE, HORIZONTAL, VERTICAL, BOTH };

  // The view's own content size is `viewSize`; a null container gets an empty node.
  static RefPtr<ScrollView> create(Size viewSize, Node* container = nullptr);

  void setViewSize(Size size);
  Size getViewSize() const { return getContentSize(); }
  void setContainer(Node* container);
  Node* getContainer() const { return container_; }
  // The container's size (what can be scrolled through).
  void setInnerContainerSize(Size size);
  Size getInnerContainerSize() const;
  void setDirection(Direction direction) { direction_ = direction; }
  Direction getDirection() const { return direction_; }
  // The container's position inside the view, kept between minContainerOffset() and
  // maxContainerOffset() so the container always covers the view.
  void setContentOffset(Vec2 offset);
  Vec2 getContentOffset() const;
  Vec2 minContainerOffset() const;
  Vec2 maxContainerOffset() const;
  void setTouchEnabled(bool enabled) { touchEnabled_ = enabled; }
  bool isTouchEnabled() const { return touchEnabled_; }
  // For renderers: children outside the view are cut off.
  bool isClippingToBounds() const { return true; }

  const char* typeName() const override { return "ScrollView"; }

  bool init(Size viewSize, Node* container);

 private:
  bool inside(Touch* touch) const;
  Vec2 clamp(Vec2 offset) const;

  Node* container_ = nullptr;
  Direction direction_ = Direction::VERTICAL;
  bool touchEnabled_ = true;
};

}  // namespace engine
