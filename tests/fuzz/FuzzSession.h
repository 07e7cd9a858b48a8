// What the fuzz targets share: the test harness's headless engine (director, fresh writable
// folder and settings store, generated resources, recording host) made once per process and
// reset between inputs, quiet logging, and the host's native callbacks called as the host calls
// them.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "platform/host/HostValue.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TestHost.h"

namespace fuzzing {

class Session : public testing_support::EngineFixture {
 public:
  // The engine as a test starts it, with the game's native callbacks registered, logging
  // silenced and nothing recorded that would grow from input to input.
  void begin();
  // Lets every HTTP answer still owed arrive, then tears the engine down as a test does.
  void end();

  // A text callback as the host makes it (the game copies the text and queues the work).
  void hostSends(const std::string& callback, const std::string& text);
  void hostSendsPlain(const std::string& callback);

  void TestBody() override {}
  using EngineFixture::advanceFrames;
  using EngineFixture::advanceSeconds;
  using EngineFixture::director;
  using EngineFixture::findByName;
  using EngineFixture::findByPicture;
  using EngineFixture::runScene;
  using EngineFixture::tap;
  using EngineFixture::tapNode;

  testing_support::TestHost host;
};

Session& session();

// A key from a short list, so that structured inputs name what the game reads.
inline std::string pick(FuzzedDataProvider& in, const std::vector<std::string>& from) {
  return from[in.ConsumeIntegralInRange<size_t>(0, from.size() - 1)];
}

// A frame length for a stretch of game time: the usual 1/60 s, or the long frames of a slow
// device, which the engine must split at every timer and action boundary.
inline float frameLength(FuzzedDataProvider& in) {
  const float lengths[] = {1.0f / 60, 1.0f / 60, 0.1f, 0.5f};
  return lengths[in.ConsumeIntegralInRange(0, 3)];
}

// A JSON value for a key whose reader expects `kind`: usually of that kind, sometimes of
// another, sometimes missing (empty result: leave the key out).
std::string fuzzValue(FuzzedDataProvider& in, char kind, const std::string& usual);

}  // namespace fuzzing
