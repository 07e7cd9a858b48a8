/*
 * Fills in protocol structs, has the protocol core write them as text, and puts the text behind a
 * shared pointer so that connections can share one copy. eventText stops short of that last step
 * and returns the plain string.
 */
#include "server/match/Frames.h"

#include <algorithm>
#include <limits>

namespace ludo::match {

Message frame(const protocol::EventFrame& frame) {
  return std::make_shared<std::string>(protocol::writeEventFrame(frame));
}

Message eventFrame(const char* event, std::optional<std::string> data) {
  protocol::EventFrame f;
  f.event = event;
  f.data = std::move(data);
  return frame(f);
}

std::string eventText(const protocol::Method& event, std::string message) {
  protocol::EventFrame f;
  f.event = event.name;
  f.data = std::move(message);
  return protocol::writeEventFrame(f);
}

Message errorFrame(const std::string& reason) {
  protocol::EventFrame error;
  error.event = protocol::kErrorEvent;
  error.error = reason;
  return frame(error);
}

// The clamp works in 64 bits before the cast, so 3,000,000,000 becomes 2,147,483,647 and a
// negative balance 0. With no balance, coin keeps its default.
Message noSeatFrame(std::optional<std::int64_t> balance, const std::string& reason) {
  protocol::NoSeatMessage message;
  // A device's wallet holds no more than this; it reads any larger figure as this too.
  if (balance)
    message.coin =
        static_cast<int>(std::clamp<std::int64_t>(*balance, 0, std::numeric_limits<int>::max()));
  message.reason = reason;
  return std::make_shared<std::string>(
      eventText(protocol::kNoUserResponse, protocol::writeNoUserMessage(message)));
}

// seatWithTicket passes a limit of 0 when the ticket's table is already gone.
std::vector<Message> redirectedSeatFrames(const std::string& token, int limit) {
  protocol::EventFrame session;
  session.event = protocol::kSessionEvent;
  session.token = token;
  protocol::MatchStateMessage waiting;
  waiting.limit = limit;
  waiting.phase = "waiting";
  return {frame(session),
          eventFrame(protocol::kResumedEvent, protocol::writeMatchStateMessage(waiting))};
}

}  // namespace ludo::match
