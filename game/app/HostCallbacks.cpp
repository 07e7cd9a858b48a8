/*
 * Forwards the registration to NativeInterface and to Ludo, one call each.
 */
#include "game/app/HostCallbacks.h"

#include "game/lobby/Ludo.h"
#include "game/services/NativeInterface.h"

void registerHostCallbacks() {
  NativeInterface::registerNativeCallbacks();
  Ludo::registerNativeCallbacks();
}
