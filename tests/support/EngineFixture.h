// The test harness for anything that runs on the engine: a fresh headless director at a chosen
// frame size, a fresh writable folder and settings store, the generated resources on the search
// path, and helpers to advance time, touch, find nodes and read what the game played, showed
// and logged.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/base/Geometry.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/scene/Layer.h"
#include "platform/engine/scene/Node.h"
#include "platform/engine/scene/Sprite.h"
#include "platform/engine/services/Calendar.h"
#include "platform/engine/services/MessageBox.h"

namespace testing_support {

// The day every test starts on (the calendar service is set to it).
inline constexpr engine::Date kTestDay{2026, 3, 9};

class EngineFixture : public ::testing::Test {
 protected:
  // Resets the director; frame frameSize(), design 768 x 1024 with a fixed width; a fresh
  // writable folder with its settings store; search paths = {resourceDir()}; Random seeded 1;
  // log recording on and cleared; played sounds, message boxes, sent requests and queued tasks
  // cleared; input on.
  void SetUp() override;
  // Resets the director, closes the settings store and removes the writable folder.
  void TearDown() override;
  virtual engine::Size frameSize() const { return {768, 1024}; }

  void bootDirector(float frameW, float frameH, float designW = 768, float designH = 1024,
                    engine::ResolutionPolicy policy = engine::ResolutionPolicy::FIXED_WIDTH);
  engine::Director* director() const { return engine::Director::getInstance(); }
  // runWithScene, then one frame.
  void runScene(engine::Scene* scene);
  void advanceFrames(int n, float dt = 1.0f / 60);
  // Whole frames of `dt`, the last one shortened, ending no earlier than `seconds` from now.
  void advanceSeconds(double seconds, float dt = 1.0f / 60);

  // Touches at a point in drawing (design) coordinates, converted to view coordinates as a
  // platform would deliver them.
  void touchBegan(engine::Vec2 glPoint);
  void touchMoved(engine::Vec2 glPoint);
  void touchEnded(engine::Vec2 glPoint);
  void tap(engine::Vec2 glPoint);  // began + ended
  // At the world centre of the node's bounding box.
  void tapNode(engine::Node* node);
  engine::Vec2 worldCenter(engine::Node* node) const;

  // Depth-first in drawing order from `root` (itself included; the running scene by default).
  // Pictures are also looked for in the sprites that progress rings and clipping masks draw.
  engine::Node* findByName(const std::string& name, engine::Node* root = nullptr) const;
  engine::Node* findByTag(int tag, engine::Node* root = nullptr) const;
  engine::Sprite* findByPicture(const std::string& file, engine::Node* root = nullptr) const;
  std::vector<engine::Sprite*> findAllByPicture(const std::string& file,
                                                engine::Node* root = nullptr) const;

  std::vector<std::string> playedEffects() const;  // file names in order
  std::vector<engine::MessageBoxLog::Shown> messageBoxes() const;
  std::vector<std::string> logLines() const;
  bool logContains(const std::string& substring) const;

  std::string writableDir;
};

}  // namespace testing_support
