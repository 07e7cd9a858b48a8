/*
 * Moves an inner container node inside a fixed window by changing the container's position. Drags,
 * a new view size, a new inner size and a new container all end in setContentOffset, which clamps
 * before it positions. The offset is not stored separately: it is the container's position, so the
 * methods need the container that init installs first.
 */
#include "platform/engine/nodes/ScrollView.h"

#include <algorithm>

#include "platform/engine/scene/Touch.h"

namespace engine {

RefPtr<ScrollView> ScrollView::create(Size viewSize, Node* container) {
  return createNode<ScrollView>(viewSize, container);
}

bool ScrollView::init(Size viewSize, Node* container) {
  setContentSize(viewSize);
  RefPtr<Node> inner = container ? RefPtr<Node>(container) : Node::create();
  setContainer(inner.get());

  auto listener = EventListenerTouchOneByOne::create();
  listener->onTouchBegan = [this](Touch* touch, Event*) {
    return touchEnabled_ && direction_ != Direction::NONE && isVisibleInTree() && inside(touch);
  };
  listener->onTouchMoved = [this](Touch* touch, Event*) {
    // Checked again on each move, because scrolling may be disabled or the view detached after the
    // touch began.
    if (!touchEnabled_ || !getParent())
      return;
    // The drag in this view's own coordinates.
    Vec2 now = convertToNodeSpace(touch->getLocation());
    Vec2 before = convertToNodeSpace(touch->getPreviousLocation());
    Vec2 delta = now - before;
    if (direction_ == Direction::HORIZONTAL)
      delta.y = 0;
    if (direction_ == Direction::VERTICAL)
      delta.x = 0;
    setContentOffset(getContentOffset() + delta);
  };
  addTouchListener(listener.get());
  return true;
}

void ScrollView::setViewSize(Size size) {
  setContentSize(size);
  // Setting the same offset again pulls it into the range that the new size allows.
  setContentOffset(getContentOffset());
}

void ScrollView::setContainer(Node* container) {
  if (!container || container == container_)
    return;
  // Holds the new container while the old one is removed, in case the old subtree owned it.
  RefPtr<Node> keep(container);
  if (container_)
    removeChild(container_, true);
  container_ = container;
  container_->setAnchorPoint(Vec2(0, 0));
  addChild(container_);
  setContentOffset(maxContainerOffset());
}

void ScrollView::setInnerContainerSize(Size size) {
  container_->setContentSize(size);
  setContentOffset(getContentOffset());
}

Size ScrollView::getInnerContainerSize() const {
  return container_->getContentSize();
}

Vec2 ScrollView::minContainerOffset() const {
  Size view = getContentSize();
  Size inner = container_->getContentSize();
  // A 100-wide view over a 300-wide container gives -200, so x runs from -200 to 0. A container
  // smaller than the view gives 0, which pins it and keeps lo <= hi, as std::clamp requires.
  return {std::min(0.0f, view.width - inner.width), std::min(0.0f, view.height - inner.height)};
}

Vec2 ScrollView::maxContainerOffset() const {
  return {0, 0};
}

Vec2 ScrollView::clamp(Vec2 offset) const {
  Vec2 lo = minContainerOffset(), hi = maxContainerOffset();
  return {std::clamp(offset.x, lo.x, hi.x), std::clamp(offset.y, lo.y, hi.y)};
}

void ScrollView::setContentOffset(Vec2 offset) {
  container_->setPosition(clamp(offset));
}

Vec2 ScrollView::getContentOffset() const {
  return container_->getPosition();
}

bool ScrollView::inside(Touch* touch) const {
  Vec2 p = convertToNodeSpace(touch->getLocation());
  Size s = getContentSize();
  return Rect(0, 0, s.width, s.height).containsPoint(p);
}

}  // namespace engine
