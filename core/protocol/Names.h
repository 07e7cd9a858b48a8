// Every name the two ends of a match share, spelled once: the server's events (which are the
// host's native callbacks), the calls the game makes (which are the host's static methods, with
// their signatures), the protocol's own events and calls, the names of a seat's four tokens and
// the names of a token's states.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/rules/Rules.h"

namespace ludo::protocol {

// A host method or native callback: its name and its signature as the host bridge looks it up.
struct Method {
  const char* name;
  const char* signature;
};

inline constexpr const char* kTextArgVoid = "(Ljava/lang/String;)V";
inline constexpr const char* kNoArgVoid = "()V";

// Server events, each delivered through the native callback of the same name.
inline constexpr Method kSocketResponse{"SocketResponse", kTextArgVoid};
inline constexpr Method kJoinResponse{"JoinResponse", kTextArgVoid};
inline constexpr Method kStartResponse{"StartResponse", kTextArgVoid};
inline constexpr Method kNoUserResponse{"NoUserResponse", kTextArgVoid};
inline constexpr Method kTurnResponse{"TurnResponse", kTextArgVoid};
inline constexpr Method kDiceResponse{"DiceResponse", kTextArgVoid};
inline constexpr Method kMoveResponse{"MoveResponse", kTextArgVoid};
inline constexpr Method kKillResponse{"KillResponse", kTextArgVoid};
inline constexpr Method kLeftResponse{"LeftResponse", kTextArgVoid};
inline constexpr Method kWinResponse{"WinResponse", kTextArgVoid};
inline constexpr Method kGameOverResponse{"GameOverResponse", kTextArgVoid};
inline constexpr Method kTimeOverResponse{"TimeOverResponse", kTextArgVoid};
inline constexpr Method kMoveMissResponse{"MoveMissResponse", kNoArgVoid};
// Raised by the host itself when the connection is lost for good; never sent by the server.
inline constexpr Method kSocketDisConnect{"SocketDisConnect", kNoArgVoid};

// The events that carry a message text, in the order of the listener's operations.
inline constexpr std::array<Method, 12> kTextEvents = {
    kSocketResponse, kJoinResponse, kStartResponse,    kNoUserResponse,
    kTurnResponse,   kDiceResponse, kMoveResponse,     kKillResponse,
    kLeftResponse,   kWinResponse,  kGameOverResponse, kTimeOverResponse};

// Whether `event` is one of kTextEvents.
bool isTextEvent(std::string_view event);

// The game's calls to the host; all but the first and the fifth are also the frames the host
// sends to the match server, under the same names.
inline constexpr Method kSocketConnection{"SocketConnection", "()V"};
inline constexpr Method kNewUserJoin{"NewUserJoin", "(Ljava/lang/String;Ljava/lang/String;II)V"};
inline constexpr Method kCreateRoom{"CreateRoom",
                                    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;II)V"};
inline constexpr Method kJoinRoom{"JoinRoom",
                                  "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;II)V"};
inline constexpr Method kSocketDisconnect{"SocketDisconnect", "()V"};
inline constexpr Method kLeftGame{"LeftGame", "()V"};
inline constexpr Method kSendDiceValue{"sendDiceValue", "(I)V"};
inline constexpr Method kSendUserMoves{"sendUserMoves", "(Ljava/lang/String;I)V"};
// The host's full match state as text.
inline constexpr Method kFullUpdate{"FullUpdate", "()Ljava/lang/String;"};

// The protocol's own events and calls, which reach no callback.
inline constexpr const char* kSessionEvent = "Session";
inline constexpr const char* kResumedEvent = "Resumed";
inline constexpr const char* kFullUpdateEvent = "FullUpdate";
inline constexpr const char* kMatchEndEvent = "MatchEnd";
inline constexpr const char* kErrorEvent = "Error";
// The seat lives on another match-server process: the client reconnects with the query
// parameter kNodeParameter naming it and resumes there (see readRedirectFrame).
inline constexpr const char* kRedirectEvent = "Redirect";
inline constexpr const char* kNodeParameter = "node";
inline constexpr const char* kResumeCall = "Resume";
inline constexpr const char* kFullUpdateCall = "FullUpdate";

// Token names in index order, as every match message writes them (spelled so).
inline constexpr std::array<const char*, rules::kTokens> kTokenNames = {"first", "secound", "third",
                                                                        "four"};
// The name of token 0 to 3; nullptr for any other index.
const char* tokenName(int token);
// The token index of a name, or -1 for anything that is not exactly one of the four names.
int tokenIndex(std::string_view name);

// Token states, as a token's node name on the boards and in the full match state.
inline constexpr const char* kInHouse = "inhouse";
inline constexpr const char* kOutHouse = "outhouse";
inline constexpr const char* kInOwnPath = "inowenpath";
inline constexpr const char* kReached = "reached";

const char* stateName(rules::Place place);
// The place a state name stands for; nothing for a text that is none of the four.
std::optional<rules::Place> placeOf(std::string_view state);

}  // namespace ludo::protocol
