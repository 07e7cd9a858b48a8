// The frames the match server sends, written through the protocol core, each as one text that
// every connection it goes to shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/protocol/Messages.h"
#include "server/match/Net.h"

namespace ludo::match {

Message frame(const protocol::EventFrame& frame);
// {"event": name}, with "data" when given.
Message eventFrame(const char* event, std::optional<std::string> data = std::nullopt);
// {"event": the event's name, "data": its message text}.
std::string eventText(const protocol::Method& event, std::string message);
// {"event":"Error","error":reason}: the frame or request that caused it changed nothing.
Message errorFrame(const std::string& reason);
// "NoUserResponse" with the balance the server holds for the player (when known) and the reason
// a seat was refused (when there is one).
Message noSeatFrame(std::optional<std::int64_t> balance, const std::string& reason);

// What a seat request that another process of the cluster sent here is answered first: the
// connection's "Session" and a "Resumed" of a table still waiting for its players, which ends the
// host's resume; the seat's own answer ("JoinResponse" or "NoUserResponse") follows.
std::vector<Message> redirectedSeatFrames(const std::string& token, int limit);

}  // namespace ludo::match
