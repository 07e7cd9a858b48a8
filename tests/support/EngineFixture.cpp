/*
 * Gives each test a clean engine and drives it by hand. The engine's services are shared
 * singletons, so SetUp resets them and points files and settings at a temporary folder, which
 * TearDown deletes. Game time moves only when a test ticks the Director through the advance
 * helpers, and touches go through the real event dispatcher. The find helpers share one tree walk
 * that starts at the running scene unless given a root, and the remaining helpers read what the
 * engine recorded.
 */
#include "tests/support/EngineFixture.h"

#include <cmath>
#include <filesystem>
#include <functional>

#include "platform/engine/base/Log.h"
#include "platform/engine/nodes/ClippingNode.h"
#include "platform/engine/nodes/ProgressTimer.h"
#include "platform/engine/services/Audio.h"
#include "platform/engine/services/Calendar.h"
#include "platform/engine/services/FileUtils.h"
#include "platform/engine/services/HttpClient.h"
#include "platform/engine/services/Random.h"
#include "platform/engine/services/SettingsStore.h"
#include "platform/engine/services/TaskQueue.h"
#include "tests/support/TestPaths.h"

namespace testing_support {

using engine::Director;
using engine::Node;
using engine::Sprite;
using engine::Vec2;

void EngineFixture::SetUp() {
  Director::getInstance()->reset();
  engine::Size frame = frameSize();
  bootDirector(frame.width, frame.height);
  writableDir = makeTempDir("ludo-test");
  engine::FileUtils::shared().setWritablePath(writableDir);
  engine::FileUtils::shared().setSearchPaths({resourceDir()});
  // The path comes from FileUtils and not from writableDir because the file name is appended
  // without a separator. The writable path therefore has to be set first.
  engine::SettingsStore::shared().openAt(engine::FileUtils::shared().getWritablePath() +
                                         "settings.sqlite");
  // The same seed every time makes random draws repeat from run to run; a test that needs a
  // particular draw seeds the generator again.
  engine::Random::shared().seed(1);
  // A fixed day, so that nothing a test checks depends on the date it runs on.
  engine::Calendar::shared().setToday(kTestDay);
  engine::setLogRecording(true);
  engine::clearRecordedLog();
  // These logs and queues belong to singletons, so without clearing them a test would see sounds,
  // messages, requests or tasks left by the one before.
  engine::Audio::shared().clearPlayed();
  engine::MessageBoxLog::shared().clear();
  engine::HttpClient::shared().clearSentRequests();
  engine::TaskQueue::shared().clear();
  Director::getInstance()->getEventDispatcher()->setEnabled(true);
}

void EngineFixture::TearDown() {
  Director::getInstance()->reset();
  // Closed before the folder holding its file is deleted.
  engine::SettingsStore::shared().close();
  // With an error code remove_all reports a failure instead of throwing, so a leftover folder does
  // not fail the test.
  std::error_code ignored;
  std::filesystem::remove_all(writableDir, ignored);
}

void EngineFixture::bootDirector(float frameW, float frameH, float designW, float designH,
                                 engine::ResolutionPolicy policy) {
  Director* d = Director::getInstance();
  d->setFrameSize(frameW, frameH);
  d->setDesignResolutionSize(designW, designH, policy);
}

// One frame has already passed when this returns, so game time is no longer at zero.
void EngineFixture::runScene(engine::Scene* scene) {
  director()->runWithScene(scene);
  advanceFrames(1);
}

void EngineFixture::advanceFrames(int n, float dt) {
  for (int i = 0; i < n; ++i)
    director()->tick(dt);
}

// Ticks in steps of dt and shortens the last one to end on the target: 0.04 s at 1/60 takes two
// full steps and one of about 0.0067 s. Zero or negative seconds tick nothing.
void EngineFixture::advanceSeconds(double seconds, float dt) {
  Director* d = director();
  double target = d->getTime() + seconds;
  while (d->getTime() < target) {
    double remaining = target - d->getTime();
    float step = remaining < dt ? static_cast<float>(remaining) : dt;
    // Never stop short of the target: a timer due exactly there must fire.
    if (static_cast<double>(step) < remaining && step < dt) {
      // Narrowing the remainder to float can round it down; moving up to the next float makes this
      // tick reach the target, at the cost of passing it by a hair.
      step = std::nextafter(step, dt + 1.0f);
    }
    if (step <= 0)
      step = std::nextafter(0.0f, 1.0f);
    d->tick(step);
  }
}

// Tests give points with y pointing up, while the dispatcher expects screen coordinates. The id is
// 0 in all three calls, so began, moved and ended belong to one finger.
void EngineFixture::touchBegan(Vec2 glPoint) {
  director()->getEventDispatcher()->touchBegan(0, director()->convertToUI(glPoint));
}

void EngineFixture::touchMoved(Vec2 glPoint) {
  director()->getEventDispatcher()->touchMoved(0, director()->convertToUI(glPoint));
}

void EngineFixture::touchEnded(Vec2 glPoint) {
  director()->getEventDispatcher()->touchEnded(0, director()->convertToUI(glPoint));
}

// No frame runs between or after the two events, so a caller advances frames itself before
// checking anything that happens on a later tick.
void EngineFixture::tap(Vec2 glPoint) {
  touchBegan(glPoint);
  touchEnded(glPoint);
}

// A bounding box is in the parent's coordinates, so the parent does the conversion; a node without
// a parent is taken to be in world coordinates already.
Vec2 EngineFixture::worldCenter(Node* node) const {
  engine::Rect box = node->getBoundingBox();
  Vec2 center(box.midX(), box.midY());
  Node* parent = node->getParent();
  return parent ? parent->convertToWorldSpace(center) : center;
}

void EngineFixture::tapNode(Node* node) {
  // A missing node is reported as a failure and no tap is sent, but the calling test goes on.
  ASSERT_NE(node, nullptr);
  tap(worldCenter(node));
}

namespace {

// Visits `root` and everything under it depth-first in drawing order, including the sprites a
// progress ring draws and the stencil of a clipping node; stops when `visit` returns true.
bool walk(Node* root, const std::function<bool(Node*)>& visit) {
  // Accepts null, which covers both a missing stencil and a search made while no scene is running.
  if (!root)
    return false;
  // The root is tested before what lies under it, so a search can return the very node it was
  // given.
  if (visit(root))
    return true;
  if (auto* timer = dynamic_cast<engine::ProgressTimer*>(root)) {
    if (walk(timer->getSprite(), visit))
      return true;
  }
  if (auto* clip = dynamic_cast<engine::ClippingNode*>(root)) {
    if (walk(clip->getStencil(), visit))
      return true;
  }
  // A copy: a visitor may not change the tree, but a sorted view must not move under us.
  std::vector<engine::RefPtr<Node>> children = root->getChildren();
  for (auto& child : children) {
    if (walk(child.get(), visit))
      return true;
  }
  return false;
}

Node* rootOr(Node* root) {
  return root ? root : static_cast<Node*>(Director::getInstance()->getRunningScene());
}

}  // namespace

// Returns the first match in drawing order, or null if there is none; further nodes with the same
// name go unnoticed.
Node* EngineFixture::findByName(const std::string& name, Node* root) const {
  Node* found = nullptr;
  walk(rootOr(root), [&](Node* n) {
    if (n->getName() != name)
      return false;
    found = n;
    return true;
  });
  return found;
}

Node* EngineFixture::findByTag(int tag, Node* root) const {
  Node* found = nullptr;
  walk(rootOr(root), [&](Node* n) {
    if (n->getTag() != tag)
      return false;
    found = n;
    return true;
  });
  return found;
}

Sprite* EngineFixture::findByPicture(const std::string& file, Node* root) const {
  Sprite* found = nullptr;
  walk(rootOr(root), [&](Node* n) {
    auto* sprite = dynamic_cast<Sprite*>(n);
    // The whole file name has to match, so a picture created with a folder in its name is not
    // found by the bare name.
    if (!sprite || sprite->getFileName() != file)
      return false;
    found = sprite;
    return true;
  });
  return found;
}

std::vector<Sprite*> EngineFixture::findAllByPicture(const std::string& file, Node* root) const {
  std::vector<Sprite*> found;
  walk(rootOr(root), [&](Node* n) {
    auto* sprite = dynamic_cast<Sprite*>(n);
    if (sprite && sprite->getFileName() == file)
      found.push_back(sprite);
    // Returning false keeps the walk going, so every match is collected.
    return false;
  });
  return found;
}

// In the order played, with repeats kept, counting from the last time the log was cleared.
std::vector<std::string> EngineFixture::playedEffects() const {
  std::vector<std::string> files;
  for (const auto& p : engine::Audio::shared().played())
    files.push_back(p.file);
  return files;
}

std::vector<engine::MessageBoxLog::Shown> EngineFixture::messageBoxes() const {
  return engine::MessageBoxLog::shared().shown();
}

std::vector<std::string> EngineFixture::logLines() const {
  return engine::recordedLogLines();
}

// Each line is searched on its own, so text that runs across two lines is not found.
bool EngineFixture::logContains(const std::string& substring) const {
  for (const auto& line : engine::recordedLogLines()) {
    if (line.find(substring) != std::string::npos)
      return true;
  }
  return false;
}

}  // namespace testing_support
