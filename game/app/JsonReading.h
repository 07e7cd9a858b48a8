// Reading the JSON objects that come from outside (match messages, game server answers): the
// match core's reading, under the names the game has always used.
#pragma once

#include "core/protocol/Json.h"

using ludo::protocol::jsonMember;
using ludo::protocol::parseJsonObject;
using ludo::protocol::readBool;
using ludo::protocol::readInt;
using ludo::protocol::readText;
