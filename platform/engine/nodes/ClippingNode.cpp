/*
 * Passes enter, exit and cleanup on to the stencil by hand, since it is not a child and Node's own
 * handling would not reach it.
 */
#include "platform/engine/nodes/ClippingNode.h"

namespace engine {

RefPtr<ClippingNode> ClippingNode::create() {
  return createNode<ClippingNode>();
}

RefPtr<ClippingNode> ClippingNode::create(Node* stencil) {
  RefPtr<ClippingNode> node = createNode<ClippingNode>();
  node->setStencil(stencil);
  return node;
}

void ClippingNode::setStencil(Node* stencil) {
  if (stencil_ == stencil)
    return;
  // The old stencil must leave the scene before the assignment below, which may release its last
  // reference.
  if (stencil_ && stencil_->isRunning())
    stencil_->onExit();
  stencil_ = stencil;
  if (stencil_ && isRunning() && !stencil_->isRunning())
    stencil_->onEnter();
}

void ClippingNode::onEnter() {
  Node::onEnter();
  if (stencil_ && !stencil_->isRunning())
    stencil_->onEnter();
}

void ClippingNode::onExit() {
  if (stencil_ && stencil_->isRunning())
    stencil_->onExit();
  Node::onExit();
}

void ClippingNode::cleanup() {
  if (stencil_)
    stencil_->cleanup();
  Node::cleanup();
}

}  // namespace engine
