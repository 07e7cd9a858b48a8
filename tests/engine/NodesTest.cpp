// The special nodes: particle effects that end themselves, buttons, text boxes, scroll views,
// nine-slice pictures and clipping masks.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "platform/engine/actions/Action.h"
#include "platform/engine/nodes/Button.h"
#include "platform/engine/nodes/ClippingNode.h"
#include "platform/engine/nodes/ParticleSystemQuad.h"
#include "platform/engine/nodes/Scale9Sprite.h"
#include "platform/engine/nodes/ScrollView.h"
#include "platform/engine/nodes/TextBox.h"
#include "platform/engine/services/FileUtils.h"
#include "tests/engine/EngineTestScene.h"
#include "tests/support/TestImages.h"

namespace engine_tests {
namespace {

using namespace engine;

// Adds to the running scene a folder of files the test writes itself, so effects and pictures can
// be created by bare name, the way a game names its resources.
class NodesTest : public SceneTest {
 protected:
  // The folder goes to the front of the search paths, so a file written by a test is found before
  // one of the same name elsewhere. The base set-up must come first, because it prepares the
  // engine and the scene.
  void SetUp() override {
    SceneTest::SetUp();
    FileUtils::shared().addSearchPath(writableDir, true);
  }
  // The stream is a temporary, so it is closed and flushed by the end of the statement, and the
  // file is complete before an effect reads it.
  void writeFile(const std::string& name, const std::string& text) {
    std::ofstream(writableDir + "/" + name) << text;
  }
  // The duration is passed as text so that a test can write "-1" for an endless effect. A particle
  // lives at most 0.3 + 0.1 = 0.4 seconds, and the tests derive their moments from that sum. The
  // red value sits inside a nested dict on purpose, to check that it is not taken for a top-level
  // setting.
  void writeParticleFile(const std::string& name, const char* duration) {
    writeFile(name, std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>duration</key><real>)") +
                        duration + R"(</real>
  <key>maxParticles</key><integer>40</integer>
  <key>particleLifespan</key><real>0.3</real>
  <key>particleLifespanVariance</key><real>0.1</real>
  <key>startColor</key><dict><key>red</key><real>1</real></dict>
  <key>textureFileName</key><string>spark.png</string>
  <key>blendAdditive</key><true/>
</dict></plist>)");
  }
};

// Emission lasts 0.5 seconds and the last particle can live 0.4 more, so the effect must leave the
// scene at 0.9 seconds.
TEST_F(NodesTest, AOneShotParticleEffectEndsAndRemovesItselfAtItsExactTime) {
  writeParticleFile("burst.plist", "0.5");
  auto effect = ParticleSystemQuad::create("burst.plist");
  ASSERT_TRUE(effect);
  EXPECT_FLOAT_EQ(effect->getDuration(), 0.5f);
  EXPECT_EQ(effect->getTotalParticles(), 40);
  EXPECT_EQ(effect->getText("textureFileName"), "spark.png");
  EXPECT_EQ(effect->getText("blendAdditive"), "1");
  EXPECT_EQ(effect->getText("red"), "") << "nested settings are not top-level ones";
  effect->setAutoRemoveOnFinish(true);
  scene->addChild(effect.get());
  std::vector<std::pair<bool, bool>> seen;  // (emitting, still in the scene)
  // At 0.4 it still emits; at 0.6 emission is over but particles may be alive, so the node stays.
  // 0.89 and 0.91 lie on either side of the end at 0.9.
  lookAt({0.4, 0.6, 0.89, 0.91},
         [&](double) { seen.emplace_back(effect->isActive(), effect->getParent() != nullptr); });
  // One frame of 2 seconds covers the whole life of the effect, so the removal has to happen at
  // its due time inside the frame, not at the frame's end.
  advanceFrames(1, 2.0f);
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{
                      {true, true}, {false, true}, {false, true}, {false, false}}));
}

TEST_F(NodesTest, AnEndlessEffectEndsAfterStopAndAMissingFileIsAlreadyOver) {
  writeParticleFile("smoke.plist", "-1");
  auto smoke = ParticleSystemQuad::create("smoke.plist");
  smoke->setAutoRemoveOnFinish(true);
  scene->addChild(smoke.get());
  // Five seconds is far beyond the 0.4 second particle life, so an effect that ended by itself
  // would show here.
  advanceSeconds(5, 1.0f);
  EXPECT_TRUE(smoke->isActive());
  smoke->stopSystem();
  EXPECT_FALSE(smoke->isActive());
  // Half a second outlasts the longest particle life of 0.4, so after the stop the node has had
  // time to empty and remove itself.
  advanceSeconds(0.5, 0.25f);
  EXPECT_EQ(smoke->getParent(), nullptr);

  // A missing file gives a usable object and a log line rather than null, so callers can add it as
  // usual. It counts as finished from the start, and the first frame takes it out.
  auto missing = ParticleSystemQuad::create("no-such-effect.plist");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(logContains("no-such-effect.plist"));
  EXPECT_TRUE(missing->isFinished());
  missing->setAutoRemoveOnFinish(true);
  scene->addChild(missing.get());
  advanceFrames(1);
  EXPECT_EQ(missing->getParent(), nullptr);
}

// A particle file is outside data: numbers that are huge, tiny or not numbers at all are read
// as bounded values (or as missing), and drawing any moment of the effect stays bounded.
TEST_F(NodesTest, ParticleFileNumbersAreBoundedWhereTheFileIsRead) {
  // The last two fields are the values expected after reading, not what the file says.
  struct Case {
    const char* name;
    const char* entries;
    int maxParticles;
    float duration;
  };
  // Too large a number is cut to a limit (1e20 particles become 4000, 1e300 seconds become 86400,
  // one day), while nan and negative counts become 0. Entries without a duration key read as -1,
  // which is endless.
  const Case cases[] = {
      {"huge count", "<key>maxParticles</key><real>1e20</real>", 4000, -1},
      {"count not a number", "<key>maxParticles</key><real>nan</real>", 0, -1},
      {"negative count", "<key>maxParticles</key><integer>-7</integer>", 0, -1},
      {"tiny life",
       "<key>maxParticles</key><integer>50</integer>"
       "<key>particleLifespan</key><real>1e-30</real>",
       50, -1},
      {"endless life",
       "<key>maxParticles</key><integer>50</integer>"
       "<key>particleLifespan</key><real>inf</real>",
       50, -1},
      {"huge duration",
       "<key>duration</key><real>1e300</real>"
       "<key>maxParticles</key><integer>5</integer>"
       "<key>particleLifespan</key><real>1</real>",
       5, 86400},
      {"huge sizes and speeds",
       "<key>maxParticles</key><integer>5</integer>"
       "<key>particleLifespan</key><real>1</real>"
       "<key>speed</key><real>1e300</real>"
       "<key>startParticleSize</key><real>-inf</real>",
       5, -1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own file, hostile0.plist to hostile6.plist, so no case can read the
    // settings of another.
    const std::string file = "hostile" + std::to_string(n++) + ".plist";
    writeFile(file, std::string("<plist><dict>") + c.entries + "</dict></plist>");
    auto effect = ParticleSystemQuad::create(file);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->getTotalParticles(), c.maxParticles);
    EXPECT_FLOAT_EQ(effect->getDuration(), c.duration);
    EXPECT_TRUE(std::isfinite(effect->getMaxParticleLife()));
    std::vector<ParticleState> states;
    // 1e9 seconds is over 30 years, far past even the longest duration allowed, so work or numbers
    // that grew with elapsed time would show up here.
    for (double at : {0.0, 0.5, 1e9}) {
      effect->particlesAt(at, states);
      EXPECT_LE(states.size(), 2u * ParticleSettings::kMaxParticles);
      for (const ParticleState& p : states) {
        EXPECT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.y));
        EXPECT_TRUE(std::isfinite(p.size));
      }
    }
  }
}

// What a renderer draws at a moment depends on that moment alone: the same seed gives the same
// particles however often and in whatever order they are asked for, emission stops at the stop
// time the effect reports, and the last particle dies a lifetime later.
TEST_F(NodesTest, ParticlesAtAMomentArePureAndEndALifetimeAfterTheStop) {
  // The longest life is 0.5 + 0.25 = 0.75 seconds. No duration is given, so emission goes on until
  // it is stopped.
  writeFile("steady.plist", R"(<plist><dict>
  <key>maxParticles</key><integer>100</integer>
  <key>particleLifespan</key><real>0.5</real>
  <key>particleLifespanVariance</key><real>0.25</real>
  <key>speed</key><real>80</real><key>speedVariance</key><real>20</real>
  <key>angleVariance</key><real>180</real>
  <key>startParticleSize</key><real>10</real>
</dict></plist>)");
  auto a = ParticleSystemQuad::create("steady.plist");
  auto b = ParticleSystemQuad::create("steady.plist");
  EXPECT_NE(a->getSeed(), b->getSeed()) << "two effects do not draw the same particles";
  // With the seed copied, the two effects share every input, so any difference between them would
  // have to come from hidden state.
  b->setSeed(a->getSeed());
  // Compares with exact equality, without a tolerance, since the same inputs must give the same
  // numbers. Order counts too: particle i is compared with particle i.
  auto same = [](const std::vector<ParticleState>& x, const std::vector<ParticleState>& y) {
    if (x.size() != y.size())
      return false;
    for (size_t i = 0; i < x.size(); ++i) {
      if (x[i].position.x != y[i].position.x || x[i].position.y != y[i].position.y ||
          x[i].size != y[i].size || x[i].color[3] != y[i].color[3])
        return false;
    }
    return true;
  };
  std::vector<ParticleState> late, early, lateAgain, fromB;
  // The early moment is asked for between the two late ones, so state left over from one call
  // would change the repeat. At 2.0 the effect is well past one full life of 0.75; at 0.1 it is
  // still filling.
  a->particlesAt(2.0, late);
  a->particlesAt(0.1, early);
  a->particlesAt(2.0, lateAgain);
  b->particlesAt(2.0, fromB);
  EXPECT_TRUE(same(late, lateAgain));
  EXPECT_TRUE(same(late, fromB));
  // Steady state: the pool is about full.
  EXPECT_GT(late.size(), 60u);
  EXPECT_LE(late.size(), 150u);
  EXPECT_LT(early.size(), late.size());

  // -1 means that the effect has not been stopped.
  EXPECT_EQ(a->getStopElapsed(), -1);
  // The effect is not in the scene, yet its elapsed time follows the engine clock: one second
  // passes and the stop is reported at 1.0.
  advanceSeconds(1.0);
  a->stopSystem();
  EXPECT_DOUBLE_EQ(a->getStopElapsed(), 1.0);
  // Asking about a moment before the stop gives what was there then.
  std::vector<ParticleState> beforeStop;
  a->particlesAt(0.1, beforeStop);
  EXPECT_TRUE(same(beforeStop, early));
  std::vector<ParticleState> states;
  // 0.2 seconds after the stop, particles born shortly before it are still alive. The call
  // replaces the contents of the vector, which the check for emptiness below relies on.
  a->particlesAt(1.2, states);
  EXPECT_FALSE(states.empty());
  // 1.0 + 0.75 = 1.75 is the exact end: a particle whose life is just used up is already gone.
  a->particlesAt(1.0 + a->getMaxParticleLife(), states);
  EXPECT_TRUE(states.empty());
}

TEST_F(NodesTest, AButtonClicksOnlyForATouchThatBeginsAndEndsOnItWhileEnabled) {
  ASSERT_TRUE(testing_support::writePng(writableDir + "/btn.png", 100, 40));
  ASSERT_TRUE(testing_support::writePng(writableDir + "/btn_down.png", 100, 40));
  // Sits on the scene behind the button and claims any touch that reaches it, so its count tells
  // whether the button kept a touch to itself.
  auto behind = EventListenerTouchOneByOne::create();
  int behindGot = 0;
  behind->onTouchBegan = [&](Touch*, Event*) {
    ++behindGot;
    return true;
  };
  scene->addTouchListener(behind.get());
  auto button = Button::create("btn.png", "btn_down.png");
  button->setPosition(200, 200);
  scene->addChild(button.get());
  int clicks = 0;
  button->addClickEventListener([&](Ref* sender) {
    EXPECT_EQ(sender, button.get());
    ++clicks;
  });
  EXPECT_EQ(button->getContentSize(), Size(100, 40));

  touchBegan(Vec2(210, 205));
  EXPECT_TRUE(button->isHighlighted());
  EXPECT_EQ(button->getCurrentPicture(), "btn_down.png");
  // The release is at a different point from the press but still on the button, which is enough
  // for a click.
  touchEnded(Vec2(240, 215));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(button->getCurrentPicture(), "btn.png");

  // Sliding off drops the highlight and the release gives no click. The button still owns that
  // touch to its end, so the listener behind has heard nothing so far.
  touchBegan(Vec2(210, 205));
  touchMoved(Vec2(400, 400));
  EXPECT_FALSE(button->isHighlighted());
  touchEnded(Vec2(400, 400));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(behindGot, 0);

  button->setEnabled(false);
  // The first tap is on the disabled button and the second on empty scene. Both reach the listener
  // behind, hence 2.
  tap(Vec2(210, 205));
  tap(Vec2(20, 20));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(behindGot, 2) << "a disabled button lets the touch through";
}

TEST_F(NodesTest, ATextBoxOpensOnATapAndTakesTypingUpToItsLength) {
  ASSERT_TRUE(testing_support::writePng(writableDir + "/textBox.png", 30, 30));
  auto box = TextBox::create(Size(216, 53), "textBox.png");
  box->setPosition(300, 300);
  box->setMaxLength(5);
  box->setPlaceHolder("Name");
  box->setFont("Arial", 24);
  scene->addChild(box.get());
  std::vector<std::string> heard;
  box->onEditingBegan = [&](TextBox*) { heard.push_back("began"); };
  box->onTextChanged = [&](TextBox*, const std::string& text) { heard.push_back(text); };
  box->onReturn = [&](TextBox*) { heard.push_back("return"); };
  EXPECT_EQ(box->getDisplayLabel()->getString(), "Name");
  EXPECT_EQ(box->getBackground()->getContentSize(), Size(216, 53));

  // Typing is dropped while the keyboard is closed.
  box->insertText("ignored");
  EXPECT_EQ(box->getText(), "");
  tap(Vec2(300, 300));
  ASSERT_TRUE(box->isKeyboardOpen());
  // The limit counts characters, not bytes: "héllo" is 5 characters but 6 bytes in UTF-8. The
  // insertion is cut there and reported once, as a whole.
  box->insertText("héllo wörld");
  box->deleteBackward();
  // The line break is not stored: it closes the keyboard and fires onReturn after the "!" has been
  // reported.
  box->insertText("!\n");
  EXPECT_EQ(heard, (std::vector<std::string>{"began", "héllo", "héll", "héll!", "return"}));
  EXPECT_FALSE(box->isKeyboardOpen());
  EXPECT_EQ(box->getDisplayLabel()->getString(), "héll!");

  // Text set from code is held to the same 5 characters, keyboard or not.
  box->setText("Player 1 with a long name");
  EXPECT_EQ(box->getText(), "Playe");
}

TEST_F(NodesTest, AScrollViewDragsItsContainerWithinBounds) {
  auto view = ScrollView::create(Size(100, 100));
  view->setPosition(50, 50);
  view->setInnerContainerSize(Size(100, 300));
  view->setDirection(ScrollView::Direction::VERTICAL);
  scene->addChild(view.get());
  // The lowest offset is view height minus container height: 100 - 300 = -200.
  EXPECT_EQ(view->minContainerOffset(), Vec2(0, -200));

  touchBegan(Vec2(100, 120));
  // The finger moves by (30, -50), but a vertical view takes just the -50.
  touchMoved(Vec2(130, 70));
  EXPECT_EQ(view->getContentOffset(), Vec2(0, -50));
  // The total drag is now -400 - 120 = -520, which is held at -200.
  touchMoved(Vec2(130, -400));
  EXPECT_EQ(view->getContentOffset(), Vec2(0, -200));
  touchEnded(Vec2(130, -400));
  // Offsets set from code are bounded as well: x has no room because both widths are 100, and y
  // may not exceed 0.
  view->setContentOffset(Vec2(-30, 10));
  EXPECT_EQ(view->getContentOffset(), Vec2(0, 0));
}

TEST_F(NodesTest, ANineSliceKeepsItsCornersWhenStretched) {
  ASSERT_TRUE(testing_support::writePng(writableDir + "/panel.png", 30, 30));
  auto panel = Scale9Sprite::create("panel.png");
  // The 30 by 30 picture is cut into thirds, so the corners stay 10 by 10 and the middle becomes
  // 100 - 20 = 80 by 50 - 20 = 30.
  panel->setPreferredSize(Size(100, 50));
  auto slices = panel->slices();
  ASSERT_EQ(slices.size(), 9u);
  // Row 0 is the picture's top row, drawn at the top of the node.
  EXPECT_EQ(slices[0].source.origin, Vec2(0, 0));
  // Source rows count down from the top while node y points up, so the top row is drawn at y = 50
  // - 10 = 40 and the bottom row at 0.
  EXPECT_EQ(slices[0].dest.origin, Vec2(0, 40));
  EXPECT_EQ(slices[0].dest.size, Size(10, 10));
  EXPECT_EQ(slices[4].dest.size, Size(80, 30));
  EXPECT_EQ(slices[8].source.origin, Vec2(20, 20));
  EXPECT_EQ(slices[8].dest.origin, Vec2(90, 0));
}

TEST_F(NodesTest, AClippingMaskLivesAndEndsWithItsNode) {
  auto mask = Sprite::create();
  auto clip = ClippingNode::create(mask.get());
  clip->setAlphaThreshold(0);
  scene->addChild(clip.get());
  EXPECT_TRUE(mask->isRunning());
  // This action has no end of its own, so the zero count below can come just from the mask leaving
  // the scene with its node. The test's own pointer keeps the mask alive for those checks.
  mask->runAction(RepeatForever::create(RotateBy::create(1, 90)));
  clip->removeFromParent();
  EXPECT_FALSE(mask->isRunning());
  EXPECT_EQ(mask->getNumberOfRunningActions(), 0);
  EXPECT_EQ(clip->getAlphaThreshold(), 0);
}

}  // namespace
}  // namespace engine_tests
