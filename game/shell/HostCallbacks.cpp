/*
 * Hands registration on to NativeInterface first and then to Ludo.
 */
#include "game/shell/HostCallbacks.h"

#include "game/bridges/Ludo.h"
#include "game/bridges/NativeInterface.h"

void registerHostCallbacks() {
  NativeInterface::registerNativeCallbacks();
  Ludo::registerNativeCallbacks();
}
