#include "game/bridges/MatchMessages.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "game/app/JsonReading.h"
#include "game/bridges/Ludo.h"
#include "platform/engine/services/SettingsStore.h"

namespace online {

namespace {

constexpr const char* kTokenNames[kTokensPerSeat] = {"first", "secound", "third", "four"};
constexpr int kMaxDieValue = 6;
constexpr int kMaxCountdownElapsed = 9;

using Value = rapidjson::Value;

// The text's length, or nothing when it is null or longer than kMaxMessageBytes. Never reads
// more than one byte past the limit.
std::optional<std::size_t> boundedLength(const char* text) {
  if (!text)
    return std::nullopt;
  std::size_t length = strnlen(text, kMaxMessageBytes + 1);
  if (length > kMaxMessageBytes)
    return std::nullopt;
  return length;
}

// A parsed message whose top level is an object.
class Message {
 public:
  explicit Message(const char* text) {
    std::optional<std::size_t> length = boundedLength(text);
    if (!length)
      return;
    document_ = parseJsonObject(std::string_view(text, *length));
  }
  bool ok() const { return document_ != nullptr; }
  const Value& root() const { return *document_; }

 private:
  std::shared_ptr<rapidjson::Document> document_;
};

const Value* member(const Value& object, const char* key) {
  return jsonMember(object, key);
}

int integerOf(const Value& object, const char* key) {
  const Value* v = member(object, key);
  return v && v->IsInt() ? v->GetInt() : 0;
}

bool flagOf(const Value& object, const char* key) {
  const Value* v = member(object, key);
  return v && v->IsTrue();
}

// Members of a missing or mistyped array read as none.
const Value* arrayOf(const Value& object, const char* key) {
  const Value* v = member(object, key);
  return v && v->IsArray() ? v : nullptr;
}

std::string_view viewOf(const Value& string) {
  return std::string_view(string.GetString(), string.GetStringLength());
}

// False when the key is missing or not a string: the message then has no reading.
bool textOf(const Value& object, const char* key, std::string& out) {
  const Value* v = member(object, key);
  if (!v || !v->IsString())
    return false;
  out.assign(v->GetString(), v->GetStringLength());
  return true;
}

// False when the token name is missing or not a string; a name that is none of the four reads
// as no token.
bool tokenOf(const Value& object, const char* key, std::optional<int>& out) {
  const Value* v = member(object, key);
  if (!v || !v->IsString())
    return false;
  out = tokenIndex(viewOf(*v));
  return true;
}

int inRangeOr0(int value, int low, int high) {
  return value >= low && value <= high ? value : 0;
}

// Every entry must be a player object with its three texts; only the first kMaxPlayers are kept.
bool readPlayers(const Value& object, std::vector<Player>& out) {
  const Value* list = arrayOf(object, "details");
  if (!list)
    return true;
  for (const Value& entry : list->GetArray()) {
    if (!entry.IsObject())
      return false;
    Player player;
    if (!textOf(entry, "userId", player.userId) || !textOf(entry, "userName", player.userName) ||
        !textOf(entry, "fbId", player.fbId))
      return false;
    player.image = integerOf(entry, "image");
    if (out.size() < static_cast<std::size_t>(kMaxPlayers))
      out.push_back(std::move(player));
  }
  return true;
}

std::optional<UserMessage> readUserMessage(const char* text) {
  Message message(text);
  UserMessage out;
  if (!message.ok() || !textOf(message.root(), "userId", out.userId))
    return std::nullopt;
  return out;
}

}  // namespace

const char* tokenName(int token) {
  return token >= 0 && token < kTokensPerSeat ? kTokenNames[token] : nullptr;
}

std::optional<int> tokenIndex(std::string_view name) {
  for (int k = 0; k < kTokensPerSeat; ++k) {
    if (name == kTokenNames[k])
      return k;
  }
  return std::nullopt;
}

bool sameUser(std::string_view a, std::string_view b) {
  return !a.empty() && a == b;
}

NoSeatMessage readNoSeatMessage(const char* text) {
  constexpr std::size_t kMaxReason = 200;
  NoSeatMessage m;
  Message message(text);
  if (!message.ok())
    return m;
  const Value* coin = member(message.root(), "coin");
  if (coin && coin->IsInt() && coin->GetInt() >= 0)
    m.coin = coin->GetInt();
  else if (coin && coin->IsInt64() && coin->GetInt64() > 0)
    m.coin = 2147483647;  // the server's figure is larger than the wallet holds
  if (textOf(message.root(), "reason", m.reason) && m.reason.size() > kMaxReason)
    m.reason.resize(kMaxReason);
  return m;
}

std::optional<SocketMessage> readSocketMessage(const char* text) {
  Message message(text);
  if (!message.ok())
    return std::nullopt;
  return SocketMessage{flagOf(message.root(), "connected")};
}

std::optional<JoinMessage> readJoinMessage(const char* text) {
  Message message(text);
  if (!message.ok())
    return std::nullopt;
  const Value& root = message.root();
  JoinMessage out;
  out.limit = inRangeOr0(integerOf(root, "limit"), 2, kMaxPlayers);
  if (!readPlayers(root, out.details) || !textOf(root, "userId", out.userId))
    return std::nullopt;
  // Beyond 0..9 the countdown would start below zero and run for as many steps as the server
  // says; hold it to the countdown's own length.
  out.time = std::clamp(integerOf(root, "time"), 0, kMaxCountdownElapsed);
  return out;
}

std::optional<StartMessage> readStartMessage(const char* text) {
  Message message(text);
  StartMessage out;
  if (!message.ok() || !readPlayers(message.root(), out.details))
    return std::nullopt;
  return out;
}

std::optional<UserMessage> readTurnMessage(const char* text) {
  return readUserMessage(text);
}

std::optional<DiceMessage> readDiceMessage(const char* text) {
  Message message(text);
  if (!message.ok())
    return std::nullopt;
  const Value& root = message.root();
  DiceMessage out;
  out.value = inRangeOr0(integerOf(root, "val"), 1, kMaxDieValue);
  if (!textOf(root, "userId", out.userId))
    return std::nullopt;
  const Value* movable = member(root, "moveAbleCoockie");
  if (movable && movable->IsObject()) {
    for (int k = 0; k < kTokensPerSeat; ++k)
      out.movable[k] = flagOf(*movable, kTokenNames[k]);
  }
  out.movableCount = integerOf(root, "NoOfMoveableCoockie");
  return out;
}

std::optional<MoveMessage> readMoveMessage(const char* text) {
  Message message(text);
  if (!message.ok())
    return std::nullopt;
  const Value& root = message.root();
  MoveMessage out;
  if (!textOf(root, "userId", out.userId) || !tokenOf(root, "move", out.token))
    return std::nullopt;
  out.squares = std::max(integerOf(root, "coockieChange"), 0);
  out.isFirst = flagOf(root, "isFirst");
  return out;
}

std::optional<KillMessage> readKillMessage(const char* text) {
  Message message(text);
  if (!message.ok())
    return std::nullopt;
  KillMessage out;
  if (!textOf(message.root(), "userId", out.userId) ||
      !tokenOf(message.root(), "Coockie", out.token))
    return std::nullopt;
  return out;
}

std::optional<UserMessage> readLeftMessage(const char* text) {
  return readUserMessage(text);
}

std::optional<WinMessage> readWinMessage(const char* text) {
  Message message(text);
  if (!message.ok())
    return std::nullopt;
  const Value& root = message.root();
  WinMessage out;
  if (const Value* list = arrayOf(root, "allWinner")) {
    for (const Value& entry : list->GetArray()) {
      if (!entry.IsString())
        return std::nullopt;
      if (out.winners.size() < kMaxWinnerEntries)
        out.winners.emplace_back(viewOf(entry));
    }
  }
  if (!textOf(root, "userId", out.userId))
    return std::nullopt;
  // A negative prize would take coins away on a win.
  out.winAmount = std::max(integerOf(root, "winAmount"), 0);
  return out;
}

std::optional<GameOverMessage> readGameOverMessage(const char* text) {
  Message message(text);
  GameOverMessage out;
  if (!message.ok() || !textOf(message.root(), "looser", out.loserId))
    return std::nullopt;
  return out;
}

std::optional<UserMessage> readTimeOverMessage(const char* text) {
  return readUserMessage(text);
}

void rememberDiceText(const char* text) {
  engine::SettingsStore& store = engine::SettingsStore::shared();
  store.setStringForKey(kStoredDiceKey, boundedLength(text) ? std::string(text) : std::string());
  store.flush();
}

std::string rememberedDiceText() {
  return engine::SettingsStore::shared().getStringForKey(kStoredDiceKey);
}

void sendDiceValue(int value) {
  if (value < 0 || value > kMaxDieValue)
    return;
  Ludo::getInstance()->sendDiceValue(value);
}

void sendTokenMove(int token, int diceValue) {
  const char* name = tokenName(token);
  if (!name || diceValue < 0 || diceValue > kMaxDieValue)
    return;
  Ludo::getInstance()->sendUserMoves(name, diceValue);
}

}  // namespace online
