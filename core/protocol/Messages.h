// The match's messages as typed values, with one reader and one writer for each: the texts the
// server's events carry, the frames around them on the match server's WebSocket, and the frames
// of the calls a client sends. Both ends go through these.
//
// Every text a reader gets comes from the other end and is treated as untrusted: a reader never
// crashes, never hands out an index outside its range and keeps at most a table's worth of
// players. A reader returns nothing when the text does not parse as one JSON object, is larger
// than kMaxMessageBytes, or lacks (or mistypes) a text field that the message must carry; the
// listener then skips everything that reads the message. Number and flag fields never reject a
// message: a missing or mistyped one takes its default (0 or false), and a value outside its
// meaningful range reads as that default too, unless the field says otherwise.
//
// Writers write the members in the order the readers list them, compactly.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocol/Names.h"

namespace ludo::protocol {

inline constexpr int kTokensPerSeat = rules::kTokens;
inline constexpr int kMaxPlayers = rules::kSeats;
// Far more entries than a match can have finishers, and a bound on what a message can make us keep.
inline constexpr std::size_t kMaxWinnerEntries = 64;
// Real messages are a few hundred bytes; anything past this is not read at all.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;

// Whether two user ids name the same player. The empty id names nobody: it is what an empty or
// vacated seat holds, so a message carrying "" must not act on such a seat.
bool sameUser(std::string_view a, std::string_view b);

// One entry of a "details" list.
struct Player {
  std::string userId;    // "userId"
  std::string userName;  // "userName"
  std::string fbId;      // "fbId": social account id, empty for players without one
  int image = 0;         // "image": built-in avatar number; 0 with a non-empty fbId: the account
                         // picture. Passed on as given (it only names a picture file).
};

// SocketResponse: whether the match connection is open.
struct SocketMessage {
  bool connected = false;  // "connected"
};

// JoinResponse: a player took a seat.
struct JoinMessage {
  int limit = 0;                // "limit": table size 2 to 4; 0 when missing or out of range
  std::vector<Player> details;  // "details": seated players in seat order, at most kMaxPlayers
  std::string userId;           // "userId": the player who just joined
  int time = 0;                 // "time": countdown seconds already elapsed, held to 0..9
};

// StartResponse: the players of the match, in seat order.
struct StartMessage {
  std::vector<Player> details;  // "details", at most kMaxPlayers
  std::string matchId;          // "matchId": written when not empty; "" when missing
  std::string seedHash;         // "seedHash": likewise
};

// TurnResponse, LeftResponse and TimeOverResponse carry only the player concerned.
struct UserMessage {
  std::string userId;  // "userId"
};

// DiceResponse: a roll and which of the roller's tokens may move.
struct DiceMessage {
  std::string userId;    // "userId": who rolled
  int value = 0;         // "val": 1 to 6; 0 when missing or out of range
  int movableCount = 0;  // "NoOfMoveableCoockie", as the server gives it
  // "moveAbleCoockie": its members "first", "secound", "third", "four", in token order.
  std::array<bool, kTokensPerSeat> movable{};
};

// MoveResponse: a token of a player moves.
struct MoveMessage {
  std::string userId;        // "userId"
  std::optional<int> token;  // "move": nothing when the name is none of the four
  int squares = 0;           // "coockieChange": never negative
  bool isFirst = false;      // "isFirst": the token leaves its yard with this move
};

// KillResponse: a captured token goes back to its owner's yard.
struct KillMessage {
  std::string userId;        // "userId": the captured token's owner
  std::optional<int> token;  // "Coockie": nothing when the name is none of the four
};

// WinResponse: finishing order and the addressed player's prize.
struct WinMessage {
  std::string userId;  // "userId": the player the message is addressed to
  // "allWinner": user ids in finishing order, as the server lists them (a place is the index of
  // a player's first entry; the screen pays that place once), at most kMaxWinnerEntries.
  std::vector<std::string> winners;
  int winAmount = 0;  // "winAmount": coins won, never negative
};

// GameOverResponse: who lost.
struct GameOverMessage {
  std::string loserId;  // "looser"
};

// NoUserResponse: no seat, or no seat any more. A server may add what the device needs to follow
// it (an older one sends "{}").
struct NoSeatMessage {
  std::optional<int> coin;  // "coin": the balance the server now holds for the player, when given
  std::string reason;       // "reason": why a seat request was refused (at most 200 bytes); empty
                            // when nobody came
};

std::optional<SocketMessage> readSocketMessage(const char* text);
// Every text has a reading: one that does not parse, or lacks a member, reads as no member.
NoSeatMessage readNoSeatMessage(const char* text);
std::optional<JoinMessage> readJoinMessage(const char* text);
std::optional<StartMessage> readStartMessage(const char* text);
std::optional<UserMessage> readTurnMessage(const char* text);
std::optional<DiceMessage> readDiceMessage(const char* text);
std::optional<MoveMessage> readMoveMessage(const char* text);
std::optional<KillMessage> readKillMessage(const char* text);
std::optional<UserMessage> readLeftMessage(const char* text);
std::optional<WinMessage> readWinMessage(const char* text);
std::optional<GameOverMessage> readGameOverMessage(const char* text);
std::optional<UserMessage> readTimeOverMessage(const char* text);

std::string writeSocketMessage(const SocketMessage& message);
std::string writeJoinMessage(const JoinMessage& message);
std::string writeStartMessage(const StartMessage& message);
// Writes only the members that are given: "{}" when neither is.
std::string writeNoUserMessage(const NoSeatMessage& message = {});
std::string writeTurnMessage(const UserMessage& message);
std::string writeDiceMessage(const DiceMessage& message);
// A move without a token writes no "move" member (and reads back as no message).
std::string writeMoveMessage(const MoveMessage& message);
std::string writeKillMessage(const KillMessage& message);
std::string writeLeftMessage(const UserMessage& message);
std::string writeWinMessage(const WinMessage& message);
std::string writeGameOverMessage(const GameOverMessage& message);
std::string writeTimeOverMessage(const UserMessage& message);

// The full match state, as the match server gives it on "FullUpdate" and "Resumed".
struct TokenState {
  rules::Place place = rules::Place::Yard;  // "state", by its state name
  int square = 0;                           // "tag"
};
struct SeatState {
  std::string userId;  // "userId"
  bool left = false;   // "left"
  // "coockies": {"name", "state", "tag"} of each token, in token order.
  std::array<TokenState, kTokensPerSeat> tokens{};
};
struct MatchStateMessage {
  std::string matchId;  // "matchId" and "seedHash": written when matchId is not empty
  std::string seedHash;
  int limit = 0;                // "limit"
  std::vector<Player> details;  // "details"
  std::string phase;            // "phase": waiting, starting, roll, move, between or over
  // Once the match runs, "turn" (when given), "val", "tokens" and "allWinner".
  bool running = false;
  std::optional<std::string> turn;
  int value = 0;
  std::vector<SeatState> seats;
  std::vector<std::string> winners;
};
std::string writeMatchStateMessage(const MatchStateMessage& message);

// A frame from the match server: {"event": name, then "data", "token", "error" or "matchId" and
// "seed" as the event carries them}.
struct EventFrame {
  std::string event;
  std::optional<std::string> data;  // the message text of a callback event, the full state
  std::string token;                // "Session": the resume token
  std::string error;                // "Error": the reason
  std::string matchId;              // "MatchEnd": the match's id
  std::string seed;                 // "MatchEnd": the seed its dice were drawn from
};
// Nothing when the text is no JSON object or has no "event" text.
std::optional<EventFrame> readEventFrame(std::string_view text);
std::string writeEventFrame(const EventFrame& frame);

// "Redirect": {"event":"Redirect","node":name,"token":text}. The seat the connection holds or
// asked for lives on the match-server process `node`; the server closes the connection after it
// and the client resumes there with `token` (a secret, like a resume token).
struct RedirectFrame {
  std::string node;
  std::string token;
};
inline constexpr std::size_t kMaxNodeName = 64;
inline constexpr std::size_t kMaxRedirectToken = 256;
// A plain short name: 1 to kMaxNodeName of A-Z, a-z, 0-9, '_' and '-'.
bool isNodeName(std::string_view name);
// Nothing unless the text is a "Redirect" frame whose node is a node name and whose token is 1 to
// kMaxRedirectToken bytes.
std::optional<RedirectFrame> readRedirectFrame(std::string_view text);
std::string writeRedirectFrame(const RedirectFrame& frame);

// A frame from a client: {"call": name, then the call's values}.
struct CallFrame {
  std::string call;
  // NewUserJoin, CreateRoom, JoinRoom.
  std::string userId;
  std::string userName;
  std::string roomCode;  // CreateRoom and JoinRoom only
  int tableLimit = 0;
  int entryFee = 0;
  // sendDiceValue and sendUserMoves: "value"; sendUserMoves and Resume: "token".
  int value = 0;
  std::string token;
  // Read: every number the call carries ("tableLimit" and "entryFee" of a seat call, "value" of
  // a roll or a move) was there as a 32-bit integer.
  bool numbersComplete = true;
};
// Nothing when the text is no JSON object. A missing or mistyped "call" reads as "" (a call
// nobody knows); a missing text as "", a missing or mistyped number as 0 and numbersComplete
// false.
std::optional<CallFrame> readCallFrame(std::string_view text);
// The members `frame.call` carries, in the order of the protocol: seat calls their five (four
// without a room), sendDiceValue "value", sendUserMoves "token" and "value", Resume "token",
// any other call none.
std::string writeCallFrame(const CallFrame& frame);

}  // namespace ludo::protocol
