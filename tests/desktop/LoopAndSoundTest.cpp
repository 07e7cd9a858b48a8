// The frame loop's clock, the window's pause on minimise, and the sound effects' mixing.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <vector>

#include "platform/desktop/FrameClock.h"
#include "platform/desktop/Mixer.h"
#include "platform/desktop/SdlAudio.h"
#include "platform/desktop/Window.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/FileUtils.h"
#include "platform/engine/services/MessageBox.h"
#include "tests/desktop/DesktopFixture.h"

namespace {

TEST(FrameClockTest, GivesWholeStepsAndDropsAStallInsteadOfReplayingIt) {
  struct Case {
    std::vector<double> elapsed;
    std::vector<int> steps;
  };
  const double f = 1.0 / 60;
  const Case cases[] = {
      {{0.010, 0.010, 0.010}, {0, 1, 0}},  // time gathers until a step is due
      {{f, f, f}, {1, 1, 1}},              // exactly one step per frame, no drift
      {{2.5 * f, 0.5 * f}, {2, 1}},        // the remainder carries over
      {{3.0, f}, {5, 1}},                  // a 3 s stall runs at most 5 steps, then on as usual
      {{-1.0, 0.0}, {0, 0}},               // a clock that went backwards does nothing
  };
  for (const Case& c : cases) {
    desktop::FrameClock clock(f, 5);
    std::vector<int> got;
    for (double e : c.elapsed)
      got.push_back(clock.advance(e));
    EXPECT_EQ(got, c.steps);
  }
}

TEST(MixerTest, AppliesGainAndPanEndsOneShotsAndKeepsLoops) {
  auto sound = std::make_shared<desktop::Mixer::Sound>(std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f});
  desktop::Mixer mixer;
  mixer.play(sound, false, 1, 1, 0.5f);  // panned hard right at half volume
  mixer.play(sound, true, 1, 0, 1.0f);
  mixer.play(sound, false, 1, 0, 0.0f);  // muted: never becomes a voice
  EXPECT_EQ(mixer.activeVoices(), 2u);

  std::vector<float> out(2 * 3);
  mixer.mix(out.data(), 3);
  // Frames 0-1: both voices (left 0.5, right 0.5 + 0.25); frame 2: the loop alone.
  EXPECT_EQ(out, (std::vector<float>{0.5f, 0.75f, 0.5f, 0.75f, 0.5f, 0.5f}));
  EXPECT_EQ(mixer.activeVoices(), 1u);

  for (int i = 0; i < 3; ++i)
    mixer.play(sound, true, 1, 0, 1.0f);
  mixer.mix(out.data(), 1);
  EXPECT_EQ(out[0], 1.0f);  // four loud voices are clipped, not wrapped
}

using DesktopSdlTest = desktop_test::SdlFixture;

TEST_F(DesktopSdlTest, MinimisingStopsTheFrameLoopAndRestoringStartsIt) {
  desktop::WindowOptions options;  // interactive boxes asked for, but there is no display
  std::string error;
  auto window = desktop::Window::open(options, &error);
  ASSERT_NE(window, nullptr) << error;
  engine::Director* director = engine::Director::getInstance();

  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_MINIMIZED;
  window->handleEvent(e);
  EXPECT_FALSE(director->isAnimating());
  const double before = director->getTime();
  director->tick(1.0f / 60);
  EXPECT_EQ(director->getTime(), before);
  e.window.event = SDL_WINDOWEVENT_RESTORED;
  window->handleEvent(e);
  EXPECT_TRUE(director->isAnimating());

  // Without a display a message box is printed and recorded, never left waiting for a click.
  engine::messageBox("Connection failed", "Error");
  ASSERT_EQ(messageBoxes().size(), 1u);
  EXPECT_EQ(messageBoxes()[0].title, "Error");
}

TEST_F(DesktopSdlTest, EffectsFromThePackDecodeAndAMissingFileIsRefused) {
  std::string error;
  auto audio = desktop::SdlAudio::open(&error);
  ASSERT_NE(audio, nullptr) << error;
  std::string path = engine::FileUtils::shared().fullPathForFilename("btn.mp3");
  ASSERT_FALSE(path.empty());
  auto sound = audio->load(path);
  ASSERT_NE(sound, nullptr);
  EXPECT_GT(sound->size(), 2000u);  // a short click, as stereo frames at the device rate
  EXPECT_EQ(audio->load(writableDir + "/nothing.wav"), nullptr);
  EXPECT_EQ(audio->load(engine::FileUtils::shared().fullPathForFilename("BonusParticle.plist")),
            nullptr);
}

}  // namespace
