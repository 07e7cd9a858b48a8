// Reading the match server's messages into typed values, and the values the game announces back.
//
// Every text comes from the server through the host and is treated as untrusted: a reader never
// crashes, never hands out an index outside its range and keeps at most a table's worth of
// players. A reader returns nothing when the text does not parse as one JSON object, is larger
// than kMaxMessageBytes, or lacks (or mistypes) a text field that the message must carry; the
// listener then skips everything that reads the message. Number and flag fields never reject a
// message: a missing or mistyped one takes its default (0 or false), and a value outside its
// meaningful range reads as that default too, unless the field says otherwise.
//
// The readers write no log lines: the listeners log the raw texts themselves.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace online {

inline constexpr int kTokensPerSeat = 4;
inline constexpr int kMaxPlayers = 4;
// Far more entries than a match can have finishers, and a bound on what a message can make us keep.
inline constexpr std::size_t kMaxWinnerEntries = 64;
// Real messages are a few hundred bytes; anything past this is not read at all.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;
// Settings key of the last dice message's text, read back when the turn timer runs out.
inline constexpr const char* kStoredDiceKey = "tempSendDiceData";

// "first", "secound", "third", "four" for tokens 0 to 3; nullptr for any other index.
const char* tokenName(int token);
// The index of a token name; nothing for any text that is not exactly one of the four names.
std::optional<int> tokenIndex(std::string_view name);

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

// Keeps the dice message's text under kStoredDiceKey and flushes the store at once. The text is
// kept unchanged, whether or not it parses; one longer than kMaxMessageBytes is kept as "" (which
// reads as no message), so the server cannot fill the settings file.
void rememberDiceText(const char* text);
// The kept dice text ("" when none); read it with readDiceMessage.
std::string rememberedDiceText();

// Announces the local roll: 1 to 6, or 0 for a turn that ran out before the roll. Any other value
// is a fault of the caller and is not sent.
void sendDiceValue(int value);
// Announces the chosen token (0 to 3) with the current roll's value (0 to 6). An index or value
// out of range is not sent.
void sendTokenMove(int token, int diceValue);

}  // namespace online
