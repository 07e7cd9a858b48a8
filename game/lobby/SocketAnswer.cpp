/*
 * Checks first that an answer is expected, then clears the flag and the listener, and only then
 * judges the text, so a refusal leaves the popup ready for another attempt.
 */
#include "game/lobby/SocketAnswer.h"

#include <string>

#include "game/app/JsonReading.h"
#include "game/bridges/Ludo.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/services/MessageBox.h"

bool acceptSocketConnection(ScreenLayer& popup, const char* message, bool& connecting,
                            const char* screen) {
  // A std::string must not be built from a null pointer.
  const std::string text = message ? message : "";
  engine::log("r-> %s: connection %s", screen, text.c_str());
  if (!connecting) {
    engine::log("r-> %s: no connection was asked for", screen);
    return false;
  }
  connecting = false;
  auto document = parseJsonObject(text);
  Ludo::getInstance()->removeListener();
  if (!document || !readBool(*document, "connected")) {
    engine::messageBox("Connection failed", "Error");
    popup.Touch_Enable();
    return false;
  }
  return true;
}
