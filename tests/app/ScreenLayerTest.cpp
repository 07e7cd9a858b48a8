// The screen skeleton: the design-space reference node, the touch listener, the global input
// switch and the popup convention.
#include <gtest/gtest.h>

#include "game/app/ScreenLayer.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/FileUtils.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TestImages.h"

namespace {

// A minimal screen that counts the touches reaching it and opens up the inherited window size and
// reference node to the tests.
class CountingScreen : public ScreenLayer {
 public:
  static engine::RefPtr<CountingScreen> create() { return engine::createNode<CountingScreen>(); }
  bool init() override {
    // The base class goes first, since it sets up the window size and reference node; its failure
    // has to be passed on so that creation fails too.
    if (!ScreenLayer::init())
      return false;
    registerTouchListener();
    return true;
  }
  bool onTouchBegan(engine::Touch* touch, engine::Event*) override {
    ++began;
    lastPoint = touchPoint(touch);
    // Returning true claims the touch, without which the matching onTouchEnded would not be
    // delivered.
    return true;
  }
  void onTouchEnded(engine::Touch*, engine::Event*) override { ++ended; }

  engine::Size windowSize() const { return winSize; }
  engine::Sprite* reference() const { return referenceNode; }

  int began = 0;
  int ended = 0;
  engine::Vec2 lastPoint;
};

// Its init refuses at once, which makes createSceneWith hand back an empty result rather than a
// scene with nothing in it.
class FailingScreen : public ScreenLayer {
 public:
  static engine::RefPtr<FailingScreen> create() { return engine::createNode<FailingScreen>(); }
  bool init() override { return false; }
};

class ScreenLayerTest : public testing_support::EngineFixture {
 protected:
  engine::Size frameSize() const override { return {1080, 2340}; }

  void SetUp() override {
    EngineFixture::SetUp();
    // Both pictures have to be on the search path before the screen is created, because its init
    // already loads dummy.png.
    ASSERT_TRUE(testing_support::writePng(writableDir + "/dummy.png", 768, 1024));
    ASSERT_TRUE(testing_support::writePng(writableDir + "/overlay2.png", 768, 1024));
    engine::FileUtils::shared().addSearchPath(writableDir, true);
    auto scene = createSceneWith<CountingScreen>();
    ASSERT_TRUE(scene);
    // Relies on createSceneWith putting the screen first among the scene's children. The pointer
    // is borrowed: the running scene owns the screen.
    screen = static_cast<CountingScreen*>(scene->getChildren().front().get());
    runScene(scene);
  }

  // A popup that takes no touches itself, so only the convention can keep them off the screen.
  engine::Node* openPlainPopup() {
    auto popup = engine::Node::create();
    // Opening makes the popup a child of the screen, and that reference keeps it alive once the
    // local one is gone. The returned pointer is therefore good only until the frame after
    // closePopup.
    screen->openPopup(popup.get());
    return popup.get();
  }

  CountingScreen* screen = nullptr;
  const engine::Vec2 kMiddle{384, 832};
};

TEST_F(ScreenLayerTest, InitStoresTheWindowAndCentresTheReferenceNode) {
  EXPECT_EQ(screen->windowSize(), engine::Size(768, 1664));
  engine::Sprite* reference = screen->reference();
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(reference->getFileName(), "dummy.png");
  EXPECT_EQ(reference->getParent(), screen);
  EXPECT_EQ(reference->getPosition(), engine::Vec2(384, 832));
  EXPECT_EQ(reference->getTag(), 666);
  EXPECT_EQ(reference->getLocalZOrder(), -2899);
  // The node keeps the picture's 768 x 1024 size even though the window is 1664 high, so positions
  // taken relative to it stay in design units.
  EXPECT_EQ(reference->getContentSize(), engine::Size(768, 1024));
}

TEST_F(ScreenLayerTest, ASceneOfAScreenWhoseSetUpFailsIsEmpty) {
  EXPECT_FALSE(createSceneWith<FailingScreen>());
}

TEST_F(ScreenLayerTest, TouchesReachTheScreenInItsNodeSpace) {
  // Moving the screen makes window and node coordinates differ: (100, 200) less (10, 20) gives
  // (90, 180).
  screen->setPosition(10, 20);
  tap({100, 200});
  EXPECT_EQ(screen->began, 1);
  EXPECT_EQ(screen->ended, 1);
  EXPECT_EQ(screen->lastPoint, engine::Vec2(90, 180));
}

TEST_F(ScreenLayerTest, APopupFollowsTheConventionAndBlocksTouchesUntilItIsGone) {
  engine::Node* popup = openPlainPopup();
  EXPECT_TRUE(screen->hasPopup());
  EXPECT_EQ(popup->getTag(), 5000);
  EXPECT_EQ(popup->getLocalZOrder(), 1000);
  auto* overlay = dynamic_cast<engine::Sprite*>(screen->getChildByName("overlay"));
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->getFileName(), "overlay2.png");
  EXPECT_EQ(overlay->getLocalZOrder(), 1000);
  EXPECT_EQ(overlay->getTag(), 0);
  EXPECT_EQ(overlay->getPosition(), engine::Vec2(384, 832));
  EXPECT_FLOAT_EQ(overlay->getScale(), 1.625f) << "covers the whole visible area";

  tap(kMiddle);
  // A second tap near the corner shows that the block covers the whole screen, not just the
  // popup's surroundings.
  tap({5, 5});
  EXPECT_EQ(screen->began, 0);

  screen->closePopup(popup);
  EXPECT_TRUE(screen->hasPopup()) << "removal is an action, run by the next frame";
  advanceFrames(1);
  EXPECT_FALSE(screen->hasPopup());
  EXPECT_EQ(screen->getChildByName("overlay"), nullptr);
  tap(kMiddle);
  EXPECT_EQ(screen->began, 1);
}

// Both overlays carry the same name, so a lookup by name cannot tell them apart. Closing two
// popups before a frame has run is the hard case, as the first overlay to go is still a child when
// the second is chosen.
TEST_F(ScreenLayerTest, ClosingTheTopPopupOfTwoTakesItsOwnOverlay) {
  engine::Node* first = openPlainPopup();
  engine::Node* second = openPlainPopup();
  screen->closePopup(second);
  screen->closePopup(first);  // in the same frame: each overlay goes exactly once
  advanceFrames(1);
  EXPECT_EQ(screen->getChildByName("overlay"), nullptr);
  EXPECT_FALSE(screen->hasPopup());

  first = openPlainPopup();
  // Holding a reference keeps the first overlay's address from being reused, so the pointer
  // comparison below really identifies it.
  engine::RefPtr<engine::Node> firstOverlay(screen->getChildByName("overlay"));
  second = openPlainPopup();
  screen->closePopup(second);
  advanceFrames(1);
  EXPECT_EQ(screen->getChildByName("overlay"), firstOverlay.get());
  EXPECT_TRUE(screen->hasPopup());
}

// The touch was claimed while no popup was open, so the block has to apply when the touch ends as
// well as when it begins. Otherwise a finger already down could press something behind the popup.
TEST_F(ScreenLayerTest, ATouchTakenBeforeAPopupOpensDoesNotEndOnTheScreen) {
  touchBegan(kMiddle);
  openPlainPopup();
  touchEnded(kMiddle);
  EXPECT_EQ(screen->began, 1);
  EXPECT_EQ(screen->ended, 0);
}

TEST_F(ScreenLayerTest, APopupWithItsOwnPopupIgnoresTouchesToo) {
  auto popup = CountingScreen::create();
  screen->openPopup(popup.get());
  tap(kMiddle);
  EXPECT_EQ(popup->began, 1) << "the popup takes touches while it has no popup";
  auto inner = engine::Node::create();
  // The rule nests: opening the inner popup silences the outer one just as the outer one silences
  // the screen, and the tap is not passed down to the screen either.
  popup->openPopup(inner.get());
  tap(kMiddle);
  EXPECT_EQ(popup->began, 1);
  EXPECT_EQ(screen->began, 0);
}

TEST_F(ScreenLayerTest, TouchDisableSwitchesOffTheWholeDispatcher) {
  auto other = CountingScreen::create();
  screen->addChild(other.get(), 10);
  // One screen switches input off and a different one switches it back on, which works because the
  // switch belongs to the shared dispatcher and not to a screen. An unmatched Touch_Disable
  // therefore leaves the entire game without input.
  screen->Touch_Disable();
  EXPECT_FALSE(engine::Director::getInstance()->getEventDispatcher()->isEnabled());
  tap(kMiddle);
  EXPECT_EQ(other->began + screen->began, 0);
  other->Touch_Enable();
  tap(kMiddle);
  EXPECT_EQ(other->began, 1) << "the front-most listener takes the touch";
}

}  // namespace
