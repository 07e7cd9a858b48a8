// The frame loop's clock, the window's pause on minimise, and the sound effects of the pack.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/desktop/FrameClock.h"
#include "platform/desktop/SdlAudio.h"
#include "platform/desktop/Window.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/FileUtils.h"
#include "platform/engine/services/MessageBox.h"
#include "tests/desktop/DesktopFixture.h"
#include "tests/support/TestPaths.h"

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

TEST_F(DesktopSdlTest, EverySoundOfThePackIsARealMp3ThatDecodesAndOtherFilesAreRefused) {
  std::string error;
  auto audio = desktop::SdlAudio::open(&error);
  ASSERT_NE(audio, nullptr) << error;
  int sounds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(testing_support::resourceDir())) {
    if (entry.path().extension() != ".mp3")
      continue;
    ++sounds;
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    std::ifstream in(path, std::ios::binary);
    unsigned char head[4] = {};
    in.read(reinterpret_cast<char*>(head), 4);
    // An ID3 tag or an MPEG audio frame's sync word, not a WAVE file under another name.
    const bool mp3 = (head[0] == 'I' && head[1] == 'D' && head[2] == '3') ||
                     (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0);
    EXPECT_TRUE(mp3);
    const Mix_Chunk* chunk = audio->load(path);
    ASSERT_NE(chunk, nullptr);
    EXPECT_GT(chunk->alen, 4000u);  // at least a short click at the output rate
  }
  EXPECT_EQ(sounds, 9);
  EXPECT_EQ(audio->load(writableDir + "/nothing.mp3"), nullptr);
  EXPECT_EQ(audio->load(engine::FileUtils::shared().fullPathForFilename("BonusParticle.plist")),
            nullptr);
}

}  // namespace
