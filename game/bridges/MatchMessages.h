// The match server's messages as the game reads them, and the values the game announces back.
// The messages, their readers and the names are the match core's (core/protocol); this adds what
// only the device does: keeping the last dice text and announcing through the host.
//
// The readers write no log lines: the listeners log the raw texts themselves.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/protocol/Messages.h"

namespace online {

using ludo::protocol::kMaxMessageBytes;
using ludo::protocol::kMaxPlayers;
using ludo::protocol::kMaxWinnerEntries;
using ludo::protocol::kTokensPerSeat;

using ludo::protocol::DiceMessage;
using ludo::protocol::GameOverMessage;
using ludo::protocol::JoinMessage;
using ludo::protocol::KillMessage;
using ludo::protocol::MoveMessage;
using ludo::protocol::Player;
using ludo::protocol::SocketMessage;
using ludo::protocol::StartMessage;
using ludo::protocol::UserMessage;
using ludo::protocol::WinMessage;

using ludo::protocol::readDiceMessage;
using ludo::protocol::readGameOverMessage;
using ludo::protocol::readJoinMessage;
using ludo::protocol::readKillMessage;
using ludo::protocol::readLeftMessage;
using ludo::protocol::readMoveMessage;
using ludo::protocol::readSocketMessage;
using ludo::protocol::readStartMessage;
using ludo::protocol::readTimeOverMessage;
using ludo::protocol::readTurnMessage;
using ludo::protocol::readWinMessage;
using ludo::protocol::sameUser;
using ludo::protocol::tokenName;

// Settings key of the last dice message's text, read back when the turn timer runs out.
inline constexpr const char* kStoredDiceKey = "tempSendDiceData";

// The index of a token name; nothing for any text that is not exactly one of the four names.
std::optional<int> tokenIndex(std::string_view name);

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
