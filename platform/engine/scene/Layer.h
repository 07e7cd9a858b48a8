// Layers group a screen's nodes; a scene is the root of what the director runs.
#pragma once

#include "platform/engine/scene/Node.h"

namespace engine {

// A full-window node that screens derive from. Its content size is the window size.
class Layer : public Node {
 public:
  static RefPtr<Layer> create();
  bool init() override;
  const char* typeName() const override { return "Layer"; }
};

class Scene : public Node {
 public:
  static RefPtr<Scene> create();
  bool init() override;
  const char* typeName() const override { return "Scene"; }
};

}  // namespace engine
