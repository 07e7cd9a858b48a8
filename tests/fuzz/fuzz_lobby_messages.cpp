// The waiting room under a stream of match messages, game time and taps: players joining and
// leaving the table, the start, the countdown, a dropped connection. Join messages are built
// from the input with the keys the room reads; some texts are raw.
#include <string>
#include <vector>

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/lobby/WaitingRoom.h"
#include "platform/engine/services/SettingsStore.h"
#include "tests/fuzz/FuzzSession.h"

namespace {

using fuzzing::fuzzValue;
using fuzzing::pick;

const std::vector<std::string> kIds = {"me", "a", "b", "c", "d"};
const std::vector<std::string> kCallbacks = {"JoinResponse",     "StartResponse", "NoUserResponse",
                                             "WinResponse",      "TurnResponse",  "SocketResponse",
                                             "GameOverResponse", "LeftResponse"};

std::string jsonText(const std::string& text) {
  return "\"" + text + "\"";
}
// An empty value drops the key altogether, which is how fuzzValue()'s empty result becomes a
// missing member. Otherwise the text ends in a comma that object() removes: "limit" and "4" give
// "limit":4, with the comma.
std::string member(const std::string& key, const std::string& value) {
  return value.empty() ? "" : "\"" + key + "\":" + value + ",";
}
// Expects members made by member(), whose last character is a comma. With nothing left in the list
// the result is {}.
std::string object(std::string members) {
  if (!members.empty())
    members.pop_back();
  return "{" + members + "}";
}

std::string players(FuzzedDataProvider& in) {
  std::string list;
  // Up to five entries, one more than the largest table limit set below. Ids are drawn
  // independently, so the same player can appear twice in a list.
  for (int n = in.ConsumeIntegralInRange(0, 5); n > 0; --n) {
    const std::string id = pick(in, kIds);
    // An empty id is still sent as a present but empty string, which differs from the missing key
    // that fuzzValue() can cause.
    std::string fbId = in.ConsumeBool() ? "" : "1234";
    list += (list.empty() ? "" : ",") +
            object(member("userId", fuzzValue(in, 's', jsonText(id))) +
                   member("userName", fuzzValue(in, 's', jsonText("N-" + id))) +
                   member("fbId", fuzzValue(in, 's', jsonText(fbId))) +
                   member("image",
                          fuzzValue(in, 'i', std::to_string(in.ConsumeIntegralInRange(-1, 9)))));
  }
  return "[" + list + "]";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  fuzzing::Session& s = fuzzing::session();
  s.begin();
  engine::SettingsStore::shared().setStringForKey("userId", "me");
  engine::SettingsStore::shared().setStringForKey("userName", "Mia");
  selectedType = in.ConsumeBool() ? 3 : 4;
  isRoomCreate = in.ConsumeBool();
  roomCode = "R42";
  tableLimit = in.ConsumeIntegralInRange(2, 4);
  entryFeeAmount = 100;
  // Leaving the room by either way leads to an empty scene, so the input stays with the waiting
  // room and does not start the menu or a board.
  for (Destination d : {Destination::MainMenu, Destination::OnlineGame})
    setDestinationScene(d, [] { return engine::Scene::create(); });
  auto scene = WaitingRoom::createScene();
  s.runScene(scene.get());
  // The room is taken from the scene's last child, and another type gives null, which skips the
  // loop. The counted reference keeps the room valid for the taps on its button even after the
  // scene has been left.
  engine::RefPtr<WaitingRoom> room(dynamic_cast<WaitingRoom*>(scene->getChildren().back().get()));
  for (int steps = 0; room && steps < 48 && in.remaining_bytes() > 0; ++steps) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
      case 0:
        s.hostSends(
            "JoinResponse",
            object(member("limit",
                          fuzzValue(in, 'i', std::to_string(in.ConsumeIntegralInRange(0, 5)))) +
                   member("details", fuzzValue(in, 'a', players(in))) +
                   member("userId", fuzzValue(in, 's', jsonText(pick(in, kIds)))) +
                   member("time",
                          fuzzValue(in, 'i', std::to_string(in.ConsumeIntegralInRange(-1, 40))))));
        break;
      case 1:
        s.hostSends("StartResponse", object(member("details", fuzzValue(in, 'a', players(in)))));
        break;
      case 2:
        // Raw text goes to a callback of the list, so a reader meets broken JSON as well as valid
        // JSON with odd members.
        s.hostSends(pick(in, kCallbacks), in.ConsumeRandomLengthString(512));
        break;
      case 3:
        s.hostSendsPlain(in.ConsumeBool() ? "SocketDisConnect" : "MoveMissResponse");
        break;
      case 4:
        // Draws of 0 to 400 become 0 to 20 seconds in steps of 0.05, so timers are met before, at
        // and after their end.
        s.advanceSeconds(in.ConsumeIntegralInRange(0, 400) / 20.0, fuzzing::frameLength(in));
        break;
      case 5:
        s.tapNode(room->backButton);
        break;
      case 6:
        s.tap({static_cast<float>(in.ConsumeIntegralInRange(0, 768)),
               static_cast<float>(in.ConsumeIntegralInRange(0, 1024))});
        break;
      default:
        s.advanceFrames(in.ConsumeIntegralInRange(1, 8));
        break;
    }
    // Callbacks only queue their work, so a frame has to run for the message to take effect before
    // the next step.
    s.advanceFrames(1);
  }
  // Both references go before end() tears the engine down, so the room and its scene do not
  // outlive what they were built on.
  room = nullptr;
  scene = nullptr;
  // The destinations outlive this input, and the next one in the same process must not inherit
  // them.
  setDestinationScene(Destination::MainMenu, nullptr);
  setDestinationScene(Destination::OnlineGame, nullptr);
  s.end();
  return 0;
}
