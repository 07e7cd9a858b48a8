#include "game/bridges/Ludo.h"

#include <utility>
#include <vector>

#include "platform/engine/base/Log.h"
#include "platform/engine/services/TaskQueue.h"
#include "platform/host/HostCalls.h"
#include "platform/host/NativeMethods.h"

namespace {

constexpr const char* kTextArgVoid = "(Ljava/lang/String;)V";

using TextOperation = void (LudoDelegate::*)(const char*);
using PlainOperation = void (LudoDelegate::*)();

// The host's thread only copies the text and queues; the listener is read when the task runs,
// so a message goes to the screen registered at delivery, not at arrival.
void deliverText(const char* logFormat, TextOperation operation, const char* message) {
  engine::TaskQueue::shared().post([logFormat, operation, text = host::fromHostString(message)] {
    engine::log(logFormat, text.c_str());
    Ludo::getInstance()->deliver(
        [operation, text](LudoDelegate& listener) { (listener.*operation)(text.c_str()); });
  });
}

void deliverPlain(PlainOperation operation) {
  engine::TaskQueue::shared().post([operation] {
    Ludo::getInstance()->deliver([operation](LudoDelegate& listener) { (listener.*operation)(); });
  });
}

}  // namespace

Ludo* Ludo::getInstance() {
  static Ludo* instance = new Ludo();
  return instance;
}

void Ludo::setListener(LudoDelegate* listener) {
  listener_ = listener;
  holding_ = false;
  // The new listener is still being built: it takes what was kept once the frame's tasks run.
  if (!held_.empty())
    engine::TaskQueue::shared().post([] { Ludo::getInstance()->deliverHeld(); });
}

void Ludo::holdUntilNextListener() {
  listener_ = nullptr;
  holding_ = true;
}

void Ludo::deliver(std::function<void(LudoDelegate&)> message) {
  // While kept messages wait for their listener, later ones queue up behind them.
  if (holding_ || !held_.empty()) {
    held_.push_back(std::move(message));
    return;
  }
  if (listener_)
    message(*listener_);
}

void Ludo::deliverHeld() {
  while (!held_.empty() && listener_) {
    auto message = std::move(held_.front());
    held_.pop_front();
    message(*listener_);
  }
  held_.clear();
}

LudoDelegate::~LudoDelegate() {
  Ludo* ludo = Ludo::getInstance();
  if (ludo->getListener() == this)
    ludo->removeListener();
}

void Ludo::removeListener() {
  listener_ = nullptr;
  holding_ = false;
  held_.clear();
}

void Ludo::SocketConnection() {
  host::callStaticVoid("SocketConnection", "()V");
}

void Ludo::NewUserJoin(const std::string& userId, const std::string& userName, int tableLimit,
                       int entryFee) {
  host::callStaticVoid("NewUserJoin", "(Ljava/lang/String;Ljava/lang/String;II)V", userId, userName,
                       tableLimit, entryFee);
}

void Ludo::CreateRoom(const std::string& userId, const std::string& userName,
                      const std::string& roomCode, int tableLimit, int entryFee) {
  host::callStaticVoid("CreateRoom", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;II)V",
                       userId, userName, roomCode, tableLimit, entryFee);
}

void Ludo::JoinRoom(const std::string& userId, const std::string& userName,
                    const std::string& roomCode, int tableLimit, int entryFee) {
  host::callStaticVoid("JoinRoom", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;II)V",
                       userId, userName, roomCode, tableLimit, entryFee);
}

void Ludo::SocketDisconnect() {
  host::callStaticVoid("SocketDisconnect", "()V");
}

void Ludo::LeftGame() {
  host::callStaticVoid("LeftGame", "()V");
}

void Ludo::sendDiceValue(int value) {
  host::callStaticVoid("sendDiceValue", "(I)V", value);
}

void Ludo::sendUserMoves(const char* tokenName, int diceValue) {
  host::callStaticVoid("sendUserMoves", "(Ljava/lang/String;I)V", tokenName, diceValue);
}

std::string Ludo::getGameUpdate() {
  return host::callStaticString("FullUpdate", "()Ljava/lang/String;");
}

void Ludo_SocketResponse(const char* message) {
  deliverText("ludoImpl SocketResponse %s", &LudoDelegate::onSocketConnection, message);
}

void Ludo_JoinResponse(const char* message) {
  deliverText("ludoImpl NewUserJoin %s", &LudoDelegate::onNewUserJoin, message);
}

void Ludo_StartResponse(const char* message) {
  deliverText("ludoImpl GameStart %s", &LudoDelegate::onGameStart, message);
}

void Ludo_NoUserResponse(const char* message) {
  engine::log("ludoImpl NoUserResponse %s", host::fromHostString(message).c_str());
  deliverText("ludoImpl NoUser %s", &LudoDelegate::onNoUserFound, message);
}

void Ludo_TurnResponse(const char* message) {
  deliverText("ludoImpl TurnResponse %s", &LudoDelegate::onTurnStart, message);
}

void Ludo_DiceResponse(const char* message) {
  deliverText("ludoImpl DiceResponse %s", &LudoDelegate::onDiceValue, message);
}

void Ludo_MoveResponse(const char* message) {
  deliverText("ludoImpl MoveResponse %s", &LudoDelegate::onMoveResponce, message);
}

void Ludo_KillResponse(const char* message) {
  deliverText("ludoImpl KillResponse %s", &LudoDelegate::onKillResponse, message);
}

void Ludo_LeftResponse(const char* message) {
  deliverText("ludoImpl LeftResponse %s", &LudoDelegate::onLeftResponse, message);
}

void Ludo_WinResponse(const char* message) {
  deliverText("ludoImpl WinResponse %s", &LudoDelegate::onWinResponse, message);
}

void Ludo_GameOverResponse(const char* message) {
  deliverText("ludoImpl GameOverResponse %s", &LudoDelegate::onGameOverResponse, message);
}

void Ludo_TimeOverResponse(const char* message) {
  deliverText("ludoImpl TimeOverResponse %s", &LudoDelegate::onTimeOverResponse, message);
}

void Ludo_MoveMissResponse() {
  engine::log("ludoImpl MoveMissResponse");
  deliverPlain(&LudoDelegate::onMoveMissResponse);
}

void Ludo_SocketDisConnect() {
  deliverPlain(&LudoDelegate::onSocketDisConnect);
}

void Ludo::registerNativeCallbacks() {
  using host::HostValue;
  using Args = std::vector<HostValue>;
  struct TextCallback {
    const char* name;
    void (*entry)(const char*);
  };
  static constexpr TextCallback kTextCallbacks[] = {
      {"SocketResponse", Ludo_SocketResponse},     {"JoinResponse", Ludo_JoinResponse},
      {"StartResponse", Ludo_StartResponse},       {"NoUserResponse", Ludo_NoUserResponse},
      {"TurnResponse", Ludo_TurnResponse},         {"DiceResponse", Ludo_DiceResponse},
      {"MoveResponse", Ludo_MoveResponse},         {"KillResponse", Ludo_KillResponse},
      {"LeftResponse", Ludo_LeftResponse},         {"WinResponse", Ludo_WinResponse},
      {"GameOverResponse", Ludo_GameOverResponse}, {"TimeOverResponse", Ludo_TimeOverResponse},
  };
  for (const TextCallback& callback : kTextCallbacks) {
    auto entry = callback.entry;
    host::registerNativeMethod(callback.name, kTextArgVoid, [entry](const Args& a) {
      entry(host::hostText(a[0]));
      return HostValue{};
    });
  }
  host::registerNativeMethod("MoveMissResponse", "()V", [](const Args&) {
    Ludo_MoveMissResponse();
    return HostValue{};
  });
  host::registerNativeMethod("SocketDisConnect", "()V", [](const Args&) {
    Ludo_SocketDisConnect();
    return HostValue{};
  });
}
