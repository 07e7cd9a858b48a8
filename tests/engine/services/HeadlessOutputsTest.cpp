/*
 * Checks what the engine's sound, message box and random number services do when no real device is
 * attached. Effects and boxes are read back both from the services' own records and from a backend
 * the test plugs in, while random draws are compared between equal and different seeds. The
 * services are shared objects that outlive a test, so the tests clear or reseed them before use,
 * and the sound test puts back volume, search paths and log recording at its end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/engine/base/Log.h"
#include "platform/engine/services/Audio.h"
#include "platform/engine/services/FileUtils.h"
#include "platform/engine/services/MessageBox.h"
#include "platform/engine/services/Random.h"
#include "tests/support/TestPaths.h"

namespace {

namespace fs = std::filesystem;
using engine::Audio;
using engine::Random;

struct RecordingBackend : engine::AudioBackend {
  std::vector<std::string> paths;
  std::vector<float> volumes;
  void playEffect(const std::string& fullPath, bool, float, float, float, float volume) override {
    paths.push_back(fullPath);
    volumes.push_back(volume);
  }
};

TEST(HeadlessOutputsTest, EffectsAreRecordedAsAskedAndOnlyFoundFilesAreHeard) {
  std::string dir = testing_support::makeTempDir("audio");
  std::ofstream(dir + "/btn.mp3") << "sound";
  engine::FileUtils::shared().setSearchPaths({dir});
  engine::setLogRecording(true);
  engine::clearRecordedLog();
  RecordingBackend backend;
  Audio& audio = Audio::shared();
  audio.clearPlayed();
  audio.setBackend(&backend);
  // 1.7 is expected to be recorded as 1.0 and the later -1 as 0.0, which covers both ends of the 0
  // to 1 range.
  audio.setEffectsVolume(1.7f);

  EXPECT_NE(audio.playEffect("btn.mp3"), 0u);
  audio.setEffectsVolume(-1);
  // An effect whose file is not found returns 0, stays away from the backend and logs one line,
  // yet it is still recorded with its arguments.
  EXPECT_EQ(audio.playEffect("missing.mp3", true, 1.2f, -0.5f, 0.8f), 0u);
  audio.setEffectsVolume(0.25f);
  // Two plays of the same file must get different ids. That makes four records in all, but three
  // sounds reaching the backend.
  EXPECT_NE(audio.playEffect("btn.mp3"), audio.playEffect("btn.mp3"));

  ASSERT_EQ(audio.played().size(), 4u);
  EXPECT_EQ(audio.played()[0].file, "btn.mp3");
  EXPECT_EQ(audio.played()[0].volume, 1.0f);
  const Audio::Played& missing = audio.played()[1];
  EXPECT_EQ(missing.file, "missing.mp3");
  EXPECT_TRUE(missing.loop);
  EXPECT_EQ(missing.pitch, 1.2f);
  EXPECT_EQ(missing.pan, -0.5f);
  EXPECT_EQ(missing.gain, 0.8f);
  EXPECT_EQ(missing.volume, 0.0f);
  EXPECT_EQ(backend.paths, std::vector<std::string>(3, dir + "/btn.mp3"));
  EXPECT_EQ(backend.volumes, (std::vector<float>{1.0f, 0.25f, 0.25f}));
  ASSERT_EQ(engine::recordedLogLines().size(), 1u);
  EXPECT_NE(engine::recordedLogLines()[0].find("missing.mp3"), std::string::npos);

  // The backend lives on this test's stack, so the shared Audio has to let go of it before the
  // function returns.
  audio.setBackend(nullptr);
  audio.clearPlayed();
  audio.setEffectsVolume(1);
  engine::setLogRecording(false);
  engine::FileUtils::shared().setSearchPaths({});
  fs::remove_all(dir);
}

TEST(HeadlessOutputsTest, MessageBoxesAreRecordedInOrderAndReachTheBackend) {
  engine::MessageBoxLog& boxes = engine::MessageBoxLog::shared();
  boxes.clear();
  std::vector<std::string> shownByBackend;
  boxes.setBackend([&](const std::string& text, const std::string& title) {
    shownByBackend.push_back(title + "|" + text);
  });
  engine::messageBox("Connection failed", "Error");
  boxes.setBackend(nullptr);
  engine::messageBox("There is some problem", "");

  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[0].text, "Connection failed");
  EXPECT_EQ(boxes.shown()[0].title, "Error");
  EXPECT_EQ(boxes.shown()[1].title, "");
  EXPECT_EQ(shownByBackend, std::vector<std::string>{"Error|Connection failed"});
  boxes.clear();
}

TEST(HeadlessOutputsTest, SeededRandomRepeatsAndScriptedValuesComeFirst) {
  Random& random = Random::shared();
  // Alternates the two sources, so first[1] is the first systemRandom value after seeding.
  auto draw = [&] {
    std::vector<int> v;
    for (int i = 0; i < 20; ++i) {
      v.push_back(random.uniformInt(1, 6));
      v.push_back(random.systemRandom());
    }
    return v;
  };
  random.seed(7);
  std::vector<int> first = draw();
  random.seed(7);
  EXPECT_EQ(draw(), first);
  random.seed(8);
  EXPECT_NE(draw(), first);

  random.seed(7);
  random.scriptSystemRandom({5, 0, 3});
  random.scriptSystemRandom({2});
  EXPECT_EQ(random.scriptedRemaining(), 4u);
  std::vector<int> scripted;
  for (int i = 0; i < 4; ++i)
    scripted.push_back(random.systemRandom());
  EXPECT_EQ(scripted, (std::vector<int>{5, 0, 3, 2}));
  EXPECT_EQ(random.scriptedRemaining(), 0u);
  // Here no uniformInt came before, yet the value must equal first[1]: neither the other source
  // nor the scripted values may advance this one.
  EXPECT_EQ(random.systemRandom(), first[1]) << "falls back to the seeded source";

  random.scriptSystemRandom({9});
  random.seed(1);
  EXPECT_EQ(random.scriptedRemaining(), 0u) << "seeding starts clean";

  bool sawLow = false, sawHigh = false;
  for (int i = 0; i < 2000; ++i) {
    // The bounds are swapped on purpose and must still give 1 to 6. With 2000 rolls, missing a 1
    // or a 6 by chance is practically impossible.
    int die = random.uniformInt(6, 1);
    ASSERT_GE(die, 1);
    ASSERT_LE(die, 6);
    sawLow |= die == 1;
    sawHigh |= die == 6;
    float u = random.uniform01();
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
    ASSERT_GE(random.systemRandom(), 0);
  }
  EXPECT_TRUE(sawLow && sawHigh);
}

}  // namespace
