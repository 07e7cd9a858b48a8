/*
 * Prepares one headless game session per process and resets it around each fuzz input. A target
 * calls session(), then begin(), sends host callbacks and game time, and finishes with end().
 * fuzzValue() supplies the JSON values for the messages in between.
 */
#include "tests/fuzz/FuzzSession.h"

#include "game/app/GameConfig.h"
#include "game/bridges/GameServerApi.h"
#include "game/bridges/Ludo.h"
#include "game/menus/MainScreen.h"
#include "game/shell/HostCallbacks.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/services/HttpClient.h"
#include "platform/host/NativeMethods.h"
#include "tests/support/LoopbackHttpServer.h"

namespace fuzzing {

Session& session() {
  // Made on the first call and deliberately never deleted, so no destructor of the session runs at
  // process exit.
  static Session* s = [] {
    auto* made = new Session;
    engine::setLogQuiet(true);
    registerHostCallbacks();
    return made;
  }();
  return *s;
}

void Session::begin() {
  SetUp();
  engine::setLogRecording(false);
  host.clearCalls();
  Ludo::getInstance()->removeListener();
  // Requests fail at once, on loopback: the port stays bound and never listens.
  static const std::string refused =
      "http://127.0.0.1:" + std::to_string(testing_support::unusedLoopbackPort());
  GameServer::setUrl(refused + "/");
  GameConfig::setPictureHost(refused);
}

void Session::end() {
  // Answers still owed are delivered while the engine is up, because after TearDown() they would
  // arrive in a dismantled game.
  testing_support::drainHttpAnswers();
  Ludo::getInstance()->removeListener();
  TearDown();
}

void Session::hostSends(const std::string& callback, const std::string& text) {
  host::callNativeMethod(callback, "(Ljava/lang/String;)V", {host::HostValue(text)});
}

void Session::hostSendsPlain(const std::string& callback) {
  host::callNativeMethod(callback, "()V", {});
}

std::string fuzzValue(FuzzedDataProvider& in, char kind, const std::string& usual) {
  // Draws 4 to 9, six in ten, keep the usual value. Exhausted input yields the lowest draw, 0, and
  // so an empty result.
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:
      return "";
    case 1:
      // The wrong type on purpose: a bare number where a string is expected, and a quoted one for
      // the other kinds.
      return kind == 's' ? "7" : "\"7\"";
    case 2:
      return "null";
    case 3:
      // The number is one below the smallest 32-bit integer, so a reader that expects an int
      // cannot hold it.
      return in.ConsumeBool() ? "true" : "-2147483649";
    default:
      return usual;
  }
}

}  // namespace fuzzing
