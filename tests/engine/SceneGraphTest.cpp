// The scene graph: drawing order, changes from inside call-backs, coordinates through moved,
// scaled and rotated parents, and what sprites and labels do with real and missing files.
#include <gtest/gtest.h>

#include "platform/engine/actions/Action.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Sprite.h"
#include "platform/engine/services/FileUtils.h"
#include "tests/engine/EngineTestScene.h"
#include "tests/support/TestImages.h"

namespace engine_tests {
namespace {

using namespace engine;

// Builds small node trees under the fixture's scene and checks what they report: child order,
// converted points, boxes and content sizes. Where timers or actions matter, the test moves the
// clock itself with advanceSeconds, so they run inside that call. A handle from create or addNode
// keeps its node alive apart from the tree, which matters where a test drops one. Expected points
// have y growing upwards and rotation in clockwise degrees.
class SceneGraphTest : public SceneTest {};

std::vector<std::string> names(const Node* parent) {
  std::vector<std::string> out;
  for (const auto& child : parent->getChildren())
    out.push_back(child->getName());
  return out;
}

TEST_F(SceneGraphTest, ChildrenAreOrderedByZOrderThenArrivalAndFoundByTagOrName) {
  auto parent = addNode();
  auto add = [&](const char* name, int z) {
    auto child = Node::create();
    parent->addChild(child.get(), z, name);
    return child;
  };
  auto c = add("c", 1);
  auto a = add("a", 0);
  auto b = add("b", 0);
  auto d = add("d", -1);
  b->setTag(7);
  // c arrived first, but its z-order of 1 puts it last; a and b tie at 0 and keep the order they
  // were added in.
  EXPECT_EQ(names(parent.get()), (std::vector<std::string>{"d", "a", "b", "c"}));

  // Setting the z-order a node already has is not a new arrival, so a stays ahead of b.
  a->setLocalZOrder(0);
  EXPECT_EQ(names(parent.get()), (std::vector<std::string>{"d", "a", "b", "c"}));
  a->setLocalZOrder(1);  // a new z-order counts as a new arrival
  EXPECT_EQ(names(parent.get()), (std::vector<std::string>{"d", "b", "c", "a"}));

  EXPECT_EQ(parent->getChildByTag(7), b.get());
  EXPECT_EQ(parent->getChildByName("c"), c.get());
  EXPECT_EQ(parent->getChildByName("missing"), nullptr);
  parent->removeChildByName("c");
  parent->removeChildByTag(7);
  EXPECT_EQ(names(parent.get()), (std::vector<std::string>{"d", "a"}));
}

TEST_F(SceneGraphTest, NodesMayRemoveThemselvesAndTheirSiblingsFromTheirOwnCallbacks) {
  auto parent = addNode();
  auto first = addNode(parent.get());
  auto second = addNode(parent.get());
  // The callbacks capture raw pointers because a captured handle would keep the node alive by
  // itself, and the tree would no longer decide its lifetime.
  Node* leaving = first.get();
  Node* p = parent.get();
  first->scheduleOnce([leaving](float) { leaving->removeFromParent(); }, 0.1f, "leave");
  // removeAllChildren also removes second, the node whose action is running, so the lambda and its
  // p must last until addChild has returned.
  second->runAction(Sequence::create({DelayTime::create(0.2f), CallFunc::create([p] {
                                        p->removeAllChildren();
                                        p->addChild(Node::create().get(), 0, "late");
                                      })}));
  first = nullptr;  // the tree (and the running callback) hold what is left
  second = nullptr;
  // One long frame covers both the timer due at 0.1 s and the action due at 0.2 s.
  advanceSeconds(1, 1.0f);
  EXPECT_EQ(names(parent.get()), (std::vector<std::string>{"late"}));
}

TEST_F(SceneGraphTest, PointsConvertThroughMovedScaledAndClockwiseRotatedParents) {
  auto parent = addNode();
  parent->setPosition(100, 200);
  parent->setScale(2);
  parent->setRotation(90);  // clockwise: the parent's +x points down the screen
  auto child = addNode(parent.get());
  child->setPosition(10, 0);
  child->setScale(0.5f);
  child->setRotation(90);
  auto grandchild = addNode(child.get());
  grandchild->setPosition(3, 4);
  // With unequal scales the order of scaling and rotating matters, so an inverse that undoes them
  // in the wrong order misses the starting point below.
  grandchild->setScale(1.5f, 0.5f);
  grandchild->setRotation(-30);

  // The child sits at (10, 0) in its parent: doubled to (20, 0), turned clockwise to (0, -20),
  // then moved by (100, 200) to (100, 180).
  Vec2 origin = child->convertToWorldSpace(Vec2(0, 0));
  EXPECT_NEAR(origin.x, 100, 1e-4);
  EXPECT_NEAR(origin.y, 180, 1e-4);
  // (4, 0) is halved to (2, 0), turned to (0, -2) and moved to (10, -2) in the parent; doubled to
  // (20, -4), turned to (-4, -20) and moved, it ends at (96, 180).
  Vec2 p = child->convertToWorldSpace(Vec2(4, 0));
  EXPECT_NEAR(p.x, 96, 1e-4);
  EXPECT_NEAR(p.y, 180, 1e-4);

  for (Vec2 local : {Vec2(0, 0), Vec2(5, -7), Vec2(-12.5f, 30)}) {
    Vec2 world = grandchild->convertToWorldSpace(local);
    Vec2 back = grandchild->convertToNodeSpace(world);
    EXPECT_NEAR(back.x, local.x, 1e-3);
    EXPECT_NEAR(back.y, local.y, 1e-3);
  }
}

TEST_F(SceneGraphTest, BoundingBoxesAndAnchorsWorkInTheParentsCoordinates) {
  ASSERT_TRUE(testing_support::writePng(writableDir + "/wide.png", 100, 50));
  FileUtils::shared().addSearchPath(writableDir, true);
  auto sprite = Sprite::create("wide.png");
  scene->addChild(sprite.get());
  EXPECT_EQ(sprite->getContentSize(), Size(100, 50));
  EXPECT_EQ(sprite->getAnchorPoint(), Vec2(0.5f, 0.5f));
  sprite->setPosition(200, 300);
  sprite->setScale(2);
  sprite->setRotation(90);
  // The 100 x 50 picture doubles to 200 x 100 and the quarter turn swaps its sides to 100 x 200.
  // Centred on (200, 300), its lowest corner is (150, 200).
  Rect box = sprite->getBoundingBox();
  EXPECT_NEAR(box.minX(), 150, 1e-3);
  EXPECT_NEAR(box.minY(), 200, 1e-3);
  EXPECT_NEAR(box.size.width, 100, 1e-3);
  EXPECT_NEAR(box.size.height, 200, 1e-3);

  sprite->setRotation(0);
  sprite->setAnchorPoint(Vec2(0, 0));
  box = sprite->getBoundingBox();
  EXPECT_EQ(box.origin, Vec2(200, 300));
  Vec2 centre = sprite->convertToWorldSpaceAR(Vec2(0, 0));
  EXPECT_EQ(centre, Vec2(200, 300)) << "anchor (0, 0): the anchor is the corner";
}

TEST_F(SceneGraphTest, DefaultAnchorsAndWindowSizedLayers) {
  // Must come before the nodes are created, as they take their size from the window. The width
  // becomes 768 and the height follows the screen's shape: 2340 * 768 / 1080 = 1664.
  bootDirector(1080, 2340);
  auto layer = Layer::create();
  auto fresh = Scene::create();
  EXPECT_EQ(layer->getContentSize(), Size(768, 1664));
  EXPECT_EQ(fresh->getContentSize(), Size(768, 1664));
  EXPECT_EQ(layer->getAnchorPoint(), Vec2(0, 0));
  EXPECT_EQ(Node::create()->getAnchorPoint(), Vec2(0, 0));
  EXPECT_EQ(Sprite::create()->getAnchorPoint(), Vec2(0.5f, 0.5f));
  EXPECT_EQ(Label::createWithSystemFont("x", "Arial", 20)->getAnchorPoint(), Vec2(0.5f, 0.5f));
}

TEST_F(SceneGraphTest, MissingPicturesAndFontsGiveEmptyNodesAndALogLine) {
  auto sprite = Sprite::create("no-such-picture.png");
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->getContentSize(), Size());
  EXPECT_EQ(sprite->getTexture(), nullptr);
  EXPECT_TRUE(logContains("no-such-picture.png"));

  auto label = Label::createWithTTF("Player 1", "no-such-font.ttf", 30);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->getContentSize(), Size());
  EXPECT_EQ(label->getString(), "Player 1");
  EXPECT_TRUE(logContains("no-such-font.ttf"));
  scene->addChild(sprite.get());
  scene->addChild(label.get());
  // No check follows: the frames only have to run to their end with a sprite without texture and a
  // label without font in the scene.
  advanceFrames(2);
}

TEST_F(SceneGraphTest, LabelsAreMeasuredFromTheRealFont) {
  auto shortLabel = Label::createWithSystemFont("Hi", "Arial", 30);
  auto longLabel = Label::createWithSystemFont("Hi there, player", "Arial", 30);
  Size s = shortLabel->getContentSize();
  EXPECT_GT(s.width, 0);
  EXPECT_GT(s.height, 0);
  EXPECT_GT(longLabel->getContentSize().width, 3 * s.width);
  longLabel->setString("Hi");
  EXPECT_EQ(longLabel->getContentSize(), s);
  // A height of 0 leaves the height to the text, so it matches the unboxed label.
  auto boxed = Label::createWithSystemFont("Hi", "Arial", 30, Size(200, 0));
  EXPECT_EQ(boxed->getContentSize().width, 200) << "a fixed width keeps its size";
  EXPECT_EQ(boxed->getContentSize().height, s.height);
}

}  // namespace
}  // namespace engine_tests
