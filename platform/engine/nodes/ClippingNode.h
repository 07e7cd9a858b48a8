// Shows its children only where a stencil node (usually a sprite used as a mask) is drawn.
#pragma once

#include "platform/engine/scene/Node.h"

namespace engine {

class ClippingNode : public Node {
 public:
  static RefPtr<ClippingNode> create();
  // The stencil lives in this node's coordinates but is not one of its children; it enters and
  // leaves the scene with this node, so its actions end with it.
  static RefPtr<ClippingNode> create(Node* stencil);

  void setStencil(Node* stencil);
  Node* getStencil() const { return stencil_.get(); }
  // Stencil pixels with an alpha above the threshold count as drawn; 1 uses the stencil's
  // whole shape.
  void setAlphaThreshold(float threshold) { alphaThreshold_ = threshold; }
  float getAlphaThreshold() const { return alphaThreshold_; }
  // Inverted: children show only where the stencil is not drawn.
  void setInverted(bool inverted) { inverted_ = inverted; }
  bool isInverted() const { return inverted_; }

  void onEnter() override;
  void onExit() override;
  void cleanup() override;
  const char* typeName() const override { return "ClippingNode"; }

 private:
  RefPtr<Node> stencil_;
  float alphaThreshold_ = 1;
  bool inverted_ = false;
};

}  // namespace engine
