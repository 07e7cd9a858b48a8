// Game server answers through the answer handler of every screen that asks the server
// something, with the status and the operation tag taken from the input; then time runs on,
// since several answers start animations.
#include <functional>
#include <string>
#include <vector>

#include "game/app/GameGlobals.h"
#include "game/bridges/GameServerApi.h"
#include "game/lobby/PrivateRoom.h"
#include "game/menus/AccountSelection.h"
#include "game/menus/MainScreen.h"
#include "game/menus/ProfileScreen.h"
#include "game/menus/StartScreen.h"
#include "game/online/GameOverMultiplayer.h"
#include "game/services/FourtuneWheel.h"
#include "platform/engine/services/HttpRequest.h"
#include "platform/engine/services/HttpResponse.h"
#include "platform/engine/services/SettingsStore.h"
#include "tests/fuzz/FuzzSession.h"

namespace {

using Handler = std::function<void(engine::HttpResponse*)>;

// Puts a fresh screen on a running scene and returns its answer handler.
template <typename Screen>
Handler onScreen(fuzzing::Session& s) {
  auto scene = engine::Scene::create();
  engine::RefPtr<Screen> screen = Screen::create();
  // A screen that could not be created gives an empty handler. The answer loop tests the handler
  // before each round, so such an input sends no answers and only lets time run.
  if (!screen)
    return nullptr;
  scene->addChild(screen);
  s.runScene(scene.get());
  // The lambda holds its own reference to the screen, so a later answer can still be delivered
  // after an earlier one has replaced the scene.
  return [screen](engine::HttpResponse* r) { screen->onHttpRequestCompleted(nullptr, r); };
}

const std::vector<std::string> kTags = {GameServer::kGuestJoin,
                                        GameServer::kFacebookJoin,
                                        GameServer::kReplace,
                                        GameServer::kUpdateInfo,
                                        GameServer::kBonus,
                                        GameServer::kCreateRoomCode,
                                        GameServer::kUpdateWinLossInfo,
                                        "",
                                        "unknown"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  fuzzing::Session& s = fuzzing::session();
  s.begin();
  auto& store = engine::SettingsStore::shared();
  // Only half of the inputs write a user id here, so screens are built both with and without this
  // write.
  if (in.ConsumeBool())
    store.setStringForKey("userId", "u-1");
  store.setStringForKey("userName", "Pat");
  // The amount is either 0 or 400. These globals are set before the screen is created, so that its
  // creation can already read them.
  multiWinAmount = in.ConsumeIntegralInRange(0, 1) * 400;
  winnerStack = {"u-1"};
  Handler handler;
  // Seven values for seven screens: 6 has no case of its own and falls to the default.
  switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0:
      handler = onScreen<StartScreen>(s);
      break;
    case 1:
      handler = onScreen<MainScreen>(s);
      break;
    case 2:
      handler = onScreen<ProfileScreen>(s);
      break;
    case 3:
      handler = onScreen<AccountSelection>(s);
      break;
    case 4:
      handler = onScreen<FourtuneWheel>(s);
      break;
    case 5:
      handler = onScreen<PrivateRoom>(s);
      break;
    default:
      handler = onScreen<GameOverMultiplayer>(s);
      break;
  }
  // One to three answers go to the same screen. Counting down lets the body below recognise the
  // last answer, when the counter is 1.
  for (int answers = in.ConsumeIntegralInRange(1, 3); handler && answers > 0; --answers) {
    auto request = engine::HttpRequest::create();
    request->setTag(fuzzing::pick(in, kTags));
    // One value in eight, 0, makes the request count as failed, whatever status goes with it.
    const bool succeeded = in.ConsumeIntegralInRange(0, 7) != 0;
    const long status = in.ConsumeBool() ? 200 : in.ConsumeIntegralInRange(0, 599);
    // Earlier bodies stop at 2048 bytes; the last takes all the input that is left.
    std::string body =
        answers > 1 ? in.ConsumeRandomLengthString(2048) : in.ConsumeRemainingBytesAsString();
    auto response =
        engine::makeRef<engine::HttpResponse>(request, succeeded, status, std::move(body), "");
    handler(response.get());
    // Tenths of a second, so 25 waits 2.5 seconds. After the last body the input is used up and
    // the wait is 0, which leaves the time after the final answer to the fixed two seconds below.
    s.advanceSeconds(in.ConsumeIntegralInRange(0, 40) / 10.0);
  }
  s.advanceSeconds(2);
  s.end();
  return 0;
}
