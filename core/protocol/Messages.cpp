#include "core/protocol/Messages.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/protocol/Json.h"

namespace ludo::protocol {

namespace {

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
  const int k = tokenIndex(viewOf(*v));
  out = k < 0 ? std::nullopt : std::optional<int>(k);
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
  out.matchId = readText(message.root(), "matchId").value_or("");
  out.seedHash = readText(message.root(), "seedHash").value_or("");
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

namespace {

void writePlayers(ObjectWriter& w, const std::vector<Player>& players) {
  auto& raw = w.raw();
  raw.Key("details");
  raw.StartArray();
  for (const Player& p : players) {
    raw.StartObject();
    raw.Key("userId");
    raw.String(p.userId.c_str(), static_cast<rapidjson::SizeType>(p.userId.size()));
    raw.Key("userName");
    raw.String(p.userName.c_str(), static_cast<rapidjson::SizeType>(p.userName.size()));
    raw.Key("fbId");
    raw.String(p.fbId.c_str(), static_cast<rapidjson::SizeType>(p.fbId.size()));
    raw.Key("image");
    raw.Int(p.image);
    raw.EndObject();
  }
  raw.EndArray();
}

std::string writeUser(const UserMessage& message) {
  return ObjectWriter().text("userId", message.userId).done();
}

}  // namespace

std::string writeSocketMessage(const SocketMessage& message) {
  return ObjectWriter().flag("connected", message.connected).done();
}

std::string writeJoinMessage(const JoinMessage& message) {
  ObjectWriter w;
  w.number("limit", message.limit);
  writePlayers(w, message.details);
  return w.text("userId", message.userId).number("time", message.time).done();
}

std::string writeStartMessage(const StartMessage& message) {
  ObjectWriter w;
  writePlayers(w, message.details);
  if (!message.matchId.empty())
    w.text("matchId", message.matchId);
  if (!message.seedHash.empty())
    w.text("seedHash", message.seedHash);
  return w.done();
}

std::string writeNoUserMessage(const NoSeatMessage& message) {
  ObjectWriter w;
  if (message.coin)
    w.number("coin", *message.coin);
  if (!message.reason.empty())
    w.text("reason", message.reason);
  return w.done();
}

std::string writeTurnMessage(const UserMessage& message) {
  return writeUser(message);
}

std::string writeDiceMessage(const DiceMessage& message) {
  ObjectWriter w;
  w.text("userId", message.userId)
      .number("val", message.value)
      .number("NoOfMoveableCoockie", message.movableCount);
  auto& raw = w.raw();
  raw.Key("moveAbleCoockie");
  raw.StartObject();
  for (int k = 0; k < kTokensPerSeat; ++k) {
    raw.Key(kTokenNames[k]);
    raw.Bool(message.movable[k]);
  }
  raw.EndObject();
  return w.done();
}

std::string writeMoveMessage(const MoveMessage& message) {
  ObjectWriter w;
  w.text("userId", message.userId);
  if (const char* name = message.token ? tokenName(*message.token) : nullptr)
    w.text("move", name);
  return w.number("coockieChange", message.squares).flag("isFirst", message.isFirst).done();
}

std::string writeKillMessage(const KillMessage& message) {
  ObjectWriter w;
  w.text("userId", message.userId);
  if (const char* name = message.token ? tokenName(*message.token) : nullptr)
    w.text("Coockie", name);
  return w.done();
}

std::string writeLeftMessage(const UserMessage& message) {
  return writeUser(message);
}

std::string writeWinMessage(const WinMessage& message) {
  ObjectWriter w;
  w.text("userId", message.userId);
  auto& raw = w.raw();
  raw.Key("allWinner");
  raw.StartArray();
  for (const std::string& id : message.winners)
    raw.String(id.c_str(), static_cast<rapidjson::SizeType>(id.size()));
  raw.EndArray();
  return w.number("winAmount", message.winAmount).done();
}

std::string writeGameOverMessage(const GameOverMessage& message) {
  return ObjectWriter().text("looser", message.loserId).done();
}

std::string writeTimeOverMessage(const UserMessage& message) {
  return writeUser(message);
}

std::string writeMatchStateMessage(const MatchStateMessage& message) {
  ObjectWriter w;
  if (!message.matchId.empty())
    w.text("matchId", message.matchId).text("seedHash", message.seedHash);
  w.number("limit", message.limit);
  writePlayers(w, message.details);
  w.text("phase", message.phase);
  if (message.running) {
    if (message.turn)
      w.text("turn", *message.turn);
    w.number("val", message.value);
    auto& raw = w.raw();
    raw.Key("tokens");
    raw.StartArray();
    for (const SeatState& seat : message.seats) {
      raw.StartObject();
      raw.Key("userId");
      raw.String(seat.userId.c_str(), static_cast<rapidjson::SizeType>(seat.userId.size()));
      raw.Key("left");
      raw.Bool(seat.left);
      raw.Key("coockies");
      raw.StartArray();
      for (int k = 0; k < kTokensPerSeat; ++k) {
        raw.StartObject();
        raw.Key("name");
        raw.String(kTokenNames[k]);
        raw.Key("state");
        raw.String(stateName(seat.tokens[k].place));
        raw.Key("tag");
        raw.Int(seat.tokens[k].square);
        raw.EndObject();
      }
      raw.EndArray();
      raw.EndObject();
    }
    raw.EndArray();
    raw.Key("allWinner");
    raw.StartArray();
    for (const std::string& id : message.winners)
      raw.String(id.c_str(), static_cast<rapidjson::SizeType>(id.size()));
    raw.EndArray();
  }
  return w.done();
}

std::optional<EventFrame> readEventFrame(std::string_view text) {
  const std::shared_ptr<rapidjson::Document> document = parseJsonObject(text);
  if (!document)
    return std::nullopt;
  EventFrame frame;
  std::optional<std::string> event = readText(*document, "event");
  if (!event)
    return std::nullopt;
  frame.event = std::move(*event);
  frame.data = readText(*document, "data");
  frame.token = readText(*document, "token").value_or("");
  frame.error = readText(*document, "error").value_or("");
  frame.matchId = readText(*document, "matchId").value_or("");
  frame.seed = readText(*document, "seed").value_or("");
  return frame;
}

std::string writeEventFrame(const EventFrame& frame) {
  ObjectWriter w;
  w.text("event", frame.event);
  if (frame.data)
    w.text("data", *frame.data);
  if (!frame.token.empty())
    w.text("token", frame.token);
  if (!frame.error.empty())
    w.text("error", frame.error);
  if (!frame.matchId.empty())
    w.text("matchId", frame.matchId);
  if (!frame.seed.empty())
    w.text("seed", frame.seed);
  return w.done();
}

bool isNodeName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxNodeName &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
         });
}

std::optional<RedirectFrame> readRedirectFrame(std::string_view text) {
  const std::shared_ptr<rapidjson::Document> document = parseJsonObject(text);
  if (!document || readText(*document, "event") != std::optional<std::string>(kRedirectEvent))
    return std::nullopt;
  RedirectFrame frame;
  frame.node = readText(*document, kNodeParameter).value_or("");
  frame.token = readText(*document, "token").value_or("");
  if (!isNodeName(frame.node) || frame.token.empty() || frame.token.size() > kMaxRedirectToken)
    return std::nullopt;
  return frame;
}

std::string writeRedirectFrame(const RedirectFrame& frame) {
  return ObjectWriter()
      .text("event", kRedirectEvent)
      .text(kNodeParameter, frame.node)
      .text("token", frame.token)
      .done();
}

namespace {

bool isSeatCall(std::string_view call) {
  return call == kNewUserJoin.name || call == kCreateRoom.name || call == kJoinRoom.name;
}

bool withRoom(std::string_view call) {
  return call == kCreateRoom.name || call == kJoinRoom.name;
}

// A number the call carries: 0, and the frame marked incomplete, when it is missing or mistyped.
int numberOf(const rapidjson::Value& object, const char* key, CallFrame& frame) {
  const rapidjson::Value* v = jsonMember(object, key);
  if (!v || !v->IsInt()) {
    frame.numbersComplete = false;
    return 0;
  }
  return v->GetInt();
}

}  // namespace

std::optional<CallFrame> readCallFrame(std::string_view text) {
  const std::shared_ptr<rapidjson::Document> document = parseJsonObject(text);
  if (!document)
    return std::nullopt;
  const rapidjson::Value& root = *document;
  CallFrame frame;
  frame.call = readText(root, "call").value_or("");
  frame.userId = readText(root, "userId").value_or("");
  frame.userName = readText(root, "userName").value_or("");
  frame.roomCode = readText(root, "roomCode").value_or("");
  frame.token = readText(root, "token").value_or("");
  if (isSeatCall(frame.call)) {
    frame.tableLimit = numberOf(root, "tableLimit", frame);
    frame.entryFee = numberOf(root, "entryFee", frame);
  } else if (frame.call == kSendDiceValue.name || frame.call == kSendUserMoves.name) {
    frame.value = numberOf(root, "value", frame);
  }
  return frame;
}

std::string writeCallFrame(const CallFrame& frame) {
  ObjectWriter w;
  w.text("call", frame.call);
  if (isSeatCall(frame.call)) {
    w.text("userId", frame.userId).text("userName", frame.userName);
    if (withRoom(frame.call))
      w.text("roomCode", frame.roomCode);
    w.number("tableLimit", frame.tableLimit).number("entryFee", frame.entryFee);
  } else if (frame.call == kSendDiceValue.name) {
    w.number("value", frame.value);
  } else if (frame.call == kSendUserMoves.name) {
    w.text("token", frame.token).number("value", frame.value);
  } else if (frame.call == kResumeCall) {
    w.text("token", frame.token);
  }
  return w.done();
}

}  // namespace ludo::protocol
