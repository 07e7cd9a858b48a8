// The helpers every screen is built from.
#include <gtest/gtest.h>

#include "game/app/SceneHelpers.h"

#include <fstream>

#include "platform/engine/nodes/ParticleSystemQuad.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/scene/Layer.h"
#include "platform/engine/services/Audio.h"
#include "platform/engine/services/FileUtils.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TestImages.h"

namespace {

class SceneHelpersTest : public testing_support::EngineFixture {
 protected:
  // The visible area of a portrait 1080 x 2340 screen is 768 x 1664 design points.
  engine::Size frameSize() const override { return {1080, 2340}; }

  // The pictures are written to the test's own folder, which then joins the search path, so the
  // tests can name them without a directory. Their sizes are what the expected content sizes and
  // scales below are worked out from. A failed ASSERT here also keeps the test body from running.
  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_TRUE(testing_support::writePng(writableDir + "/design.png", 768, 1024));
    ASSERT_TRUE(testing_support::writePng(writableDir + "/wide.png", 2000, 500));
    ASSERT_TRUE(testing_support::writePng(writableDir + "/button.png", 120, 60));
    engine::FileUtils::shared().addSearchPath(writableDir, true);
    scene = engine::Scene::create();
    layer = engine::Layer::create();
    scene->addChild(layer.get());
    // The scene has to be running for the pulses and particles on its layer to advance with the
    // frames.
    runScene(scene.get());
  }

  engine::RefPtr<engine::Scene> scene;
  engine::RefPtr<engine::Layer> layer;
};

// The last two arguments are the tag and then the z-order, both plain integers and easy to swap,
// hence the different values 7 and 3. The sprite keeps its picture's 120 x 60 size at scale 1.
TEST_F(SceneHelpersTest, CreateSpritePlacesTagsAndAttaches) {
  engine::Sprite* sprite = createSprite(layer.get(), "button.png", {100, 200}, 7, 3);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->getParent(), layer.get());
  EXPECT_EQ(sprite->getPosition(), engine::Vec2(100, 200));
  EXPECT_EQ(sprite->getTag(), 7);
  EXPECT_EQ(sprite->getLocalZOrder(), 3);
  EXPECT_EQ(sprite->getContentSize(), engine::Size(120, 60));
  EXPECT_EQ(sprite->getScaleX(), 1.0f);
  EXPECT_EQ(sprite->getScaleY(), 1.0f);

  // The two failures differ: without a parent there is no sprite at all, while an unreadable
  // picture still yields one that carries its tag.
  EXPECT_EQ(createSprite(nullptr, "button.png", {}, 0, 0), nullptr);
  engine::Sprite* missing = createSprite(layer.get(), "no-such.png", {1, 1}, 8, 0);
  ASSERT_NE(missing, nullptr) << "a missing picture still gives a node to place";
  EXPECT_EQ(missing->getTag(), 8);
}

// One factor is used for both axes, so the picture keeps its proportions and may overhang the
// screen. At 1.625 design.png becomes 1248 x 1664, filling the height and running 240 points past
// each side of the 768-wide area.
TEST_F(SceneHelpersTest, BackgroundsCoverTheWholeVisibleArea) {
  ASSERT_EQ(engine::Director::getInstance()->getVisibleSize(), engine::Size(768, 1664));
  const struct {
    const char* file;
    float scale;
  } cases[] = {
      {"design.png", 1.625f},  // the larger of 768/768 and 1664/1024
      {"wide.png", 3.328f},    // height decides: 1664/500
      {"no-such.png", 1.0f},   // nothing to cover with: left alone, never infinite
  };
  for (const auto& c : cases) {
    // (384, 832) is the middle of the 768 x 1664 visible area, so the overhang is shared equally.
    engine::Sprite* background = createBackgroundSprite(layer.get(), c.file, {384, 832}, 0, -1);
    ASSERT_NE(background, nullptr) << c.file;
    EXPECT_FLOAT_EQ(background->getScaleX(), c.scale) << c.file;
    EXPECT_FLOAT_EQ(background->getScaleY(), c.scale) << c.file;
    EXPECT_EQ(background->getPosition(), engine::Vec2(384, 832));
  }
}

TEST_F(SceneHelpersTest, LabelsAreLeftTopAlignedWithoutABox) {
  engine::Label* label = createLabelWithTTF(layer.get(), "Player 1", "phagspab_4.ttf", {50, 60}, 32,
                                            engine::Color3B{10, 20, 30}, 4, 2);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->getParent(), layer.get());
  EXPECT_EQ(label->getString(), "Player 1");
  EXPECT_EQ(label->getFontFile(), "phagspab_4.ttf");
  EXPECT_EQ(label->getFontSize(), 32);
  EXPECT_EQ(label->getHorizontalAlignment(), engine::TextHAlignment::LEFT);
  EXPECT_EQ(label->getVerticalAlignment(), engine::TextVAlignment::TOP);
  EXPECT_EQ(label->getPosition(), engine::Vec2(50, 60));
  EXPECT_EQ(label->getColor(), (engine::Color3B{10, 20, 30}));
  // As in createSprite, the tag comes before the z-order.
  EXPECT_EQ(label->getTag(), 4);
  EXPECT_EQ(label->getLocalZOrder(), 2);
}

TEST_F(SceneHelpersTest, ThePulseEndsAtScaleOneWhateverTheStartingScale) {
  engine::Sprite* button = createSprite(layer.get(), "button.png", {100, 100}, 1, 0);
  // A start away from 1 tells absolute targets from relative ones: a pulse that multiplied the
  // current scale would peak at 0.682 here instead of 1.1, and would settle at 0.62.
  button->setScale(0.62f);
  ScaleInOutEffectOnce(button);
  // The peak is at 0.2 s. The second sample, 0.45 s in, falls after the pulse has ended and its
  // action has been removed.
  advanceSeconds(0.2);
  EXPECT_NEAR(button->getScale(), 1.1f, 1e-4);
  advanceSeconds(0.25);
  EXPECT_NEAR(button->getScale(), 1.0f, 1e-4);
  EXPECT_EQ(button->getNumberOfRunningActions(), 0);
}

TEST_F(SceneHelpersTest, TheRepeatedPulseKeepsGoing) {
  engine::Sprite* button = createSprite(layer.get(), "button.png", {100, 100}, 1, 0);
  ScaleInOutEffect(button);
  // The sample is taken 0.2 s after the 4 s mark, the offset at which a single pulse peaks, so it
  // reads 1.1 again only if the pulses keep their rhythm and do not drift.
  advanceSeconds(4.0 + 0.2);
  EXPECT_NEAR(button->getScale(), 1.1f, 1e-4);
  // The whole repetition counts as one action, so repeating does not pile up new ones on the
  // button.
  EXPECT_EQ(button->getNumberOfRunningActions(), 1);
}

TEST_F(SceneHelpersTest, ParticlesStartWhereAskedAndRemoveThemselvesWhenDone) {
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // AddParticle reads it. Emission lasts 0.5 s and a particle lives 0.25 s, so an undisturbed
  // system is finished at about 0.75 s.
  std::ofstream(writableDir + "/burst.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
         "<key>duration</key><real>0.5</real><key>particleLifespan</key><real>0.25</real>"
         "<key>maxParticles</key><integer>20</integer></dict></plist>";
  // The first flag stops the system at once and the second makes it remove itself when done. The
  // RefPtr matters: removal drops the parent's reference, and without one held here the later
  // getParent calls would touch a destroyed node.
  engine::RefPtr<engine::ParticleSystemQuad> kept =
      AddParticle(layer.get(), "burst.plist", {30, 40}, false, true, 5);
  ASSERT_TRUE(kept);
  engine::RefPtr<engine::ParticleSystemQuad> stopped =
      AddParticle(layer.get(), "burst.plist", {0, 0}, true, true, 0);
  engine::RefPtr<engine::ParticleSystemQuad> staying =
      AddParticle(layer.get(), "burst.plist", {0, 0}, false, false, 0);
  EXPECT_EQ(kept->getParent(), layer.get());
  EXPECT_EQ(kept->getPosition(), engine::Vec2(30, 40));
  EXPECT_EQ(kept->getLocalZOrder(), 5);
  EXPECT_TRUE(kept->isActive());
  EXPECT_FALSE(stopped->isActive()) << "stopped at once";

  advanceSeconds(0.3);
  EXPECT_EQ(stopped->getParent(), nullptr) << "its last particles died 0.25 s after the stop";
  EXPECT_EQ(kept->getParent(), layer.get());
  // Now 0.8 s in, past the 0.75 s that both unstopped systems need. The staying one has run out as
  // well, so its flag alone keeps it attached.
  advanceSeconds(0.5);
  EXPECT_EQ(kept->getParent(), nullptr);
  EXPECT_EQ(staying->getParent(), layer.get()) << "not asked to remove itself";
}

TEST_F(SceneHelpersTest, EffectsPlayOnceAtPitchOnePanZeroGainOne) {
  TapSound();
  playEffect("dice.mp3");
  const auto& played = engine::Audio::shared().played();
  // Needs a play record that starts empty. Being fatal, it also guards the two indexed reads
  // below.
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].file, "btn.mp3");
  EXPECT_EQ(played[1].file, "dice.mp3");
  for (const auto& p : played) {
    EXPECT_FALSE(p.loop);
    EXPECT_EQ(p.pitch, 1.0f);
    EXPECT_EQ(p.pan, 0.0f);
    EXPECT_EQ(p.gain, 1.0f);
  }
}

}  // namespace
