// A running empty scene for engine tests, and a way to look at the world at exact moments.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/scene/Layer.h"
#include "tests/support/EngineFixture.h"

namespace engine_tests {

class SceneTest : public testing_support::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    scene = engine::Scene::create();
    runScene(scene.get());
  }
  double now() const { return director()->getTime(); }
  engine::RefPtr<engine::Node> addNode(engine::Node* parent = nullptr) {
    auto node = engine::Node::create();
    (parent ? parent : scene.get())->addChild(node.get());
    return node;
  }
  // Runs `look` at each of the given moments (seconds from now) through one-shot timers, so
  // the moments fall inside frames of any length.
  void lookAt(const std::vector<double>& moments, const std::function<void(double)>& look) {
    for (size_t i = 0; i < moments.size(); ++i) {
      double at = moments[i];
      scene->scheduleOnce([look, at](float) { look(at); }, static_cast<float>(at),
                          "look" + std::to_string(lookCount_++));
    }
  }

  engine::RefPtr<engine::Scene> scene;

 private:
  int lookCount_ = 0;
};

}  // namespace engine_tests
