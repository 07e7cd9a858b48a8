// The answer to a socket connection a lobby popup asked for, read the same way by each of them.
#pragma once

#include "game/app/ScreenLayer.h"

// True when the connection the popup asked for (`connecting`, cleared here) is open; the popup
// then stops listening and goes on. An answer nobody asked for is logged and left alone; a refusal,
// or an answer that says nothing usable, stops the listening, shows "Connection failed" and gives
// the popup back to the player. `screen` names the popup in the log.
bool acceptSocketConnection(ScreenLayer& popup, const char* message, bool& connecting,
                            const char* screen);
