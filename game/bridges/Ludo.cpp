/*
 * Carries messages both ways between the host application and the screen registered as listener.
 * Outgoing methods call a static host method by name and signature at once. Incoming callbacks
 * copy their text and queue a task, and that task hands the message to Ludo::deliver, which passes
 * it to the listener, keeps it, or drops it. Between two screens, holdUntilNextListener makes
 * messages wait until setListener names the next one, and they are then replayed in arrival order.
 * registerNativeCallbacks ties the host's event names to the callbacks.
 */
#include "game/bridges/Ludo.h"

#include <iterator>
#include <utility>
#include <vector>

#include "core/protocol/Names.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/services/TaskQueue.h"
#include "platform/host/HostCalls.h"
#include "platform/host/NativeMethods.h"

namespace {

namespace names = ludo::protocol;

using TextOperation = void (LudoDelegate::*)(const char*);
using PlainOperation = void (LudoDelegate::*)();

// The host's thread only copies the text and queues; the listener is read when the task runs,
// so a message goes to the screen registered at delivery, not at arrival.
// `label` names the message in the log line "ludoImpl <label> <text>".
void deliverText(const char* label, TextOperation operation, const char* message) {
  // The text is copied while the capture is built, before this function returns, so the host's
  // pointer need not outlive the call. `label` is kept as a bare pointer and must therefore
  // outlive the task, as literals and the protocol names do.
  engine::TaskQueue::shared().post([label, operation, text = host::fromHostString(message)] {
    engine::log("ludoImpl %s %s", label, text.c_str());
    // The inner closure owns a second copy of the text, because deliver may keep it long after
    // this task has ended.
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

// The instance is never deleted, so a LudoDelegate destroyed during program exit can still reach
// it.
Ludo* Ludo::getInstance() {
  static Ludo* instance = new Ludo();
  return instance;
}

void Ludo::setListener(LudoDelegate* listener) {
  listener_ = listener;
  // Ends the holding, but messages already kept still block direct delivery until deliverHeld has
  // run. With A and B kept and C arriving before that task, C joins the queue and the screen sees
  // A, B, C.
  holding_ = false;
  // The new listener is still being built: it takes what was kept once the frame's tasks run.
  if (!held_.empty())
    engine::TaskQueue::shared().post([] { Ludo::getInstance()->deliverHeld(); });
}

// Clearing the listener also protects the kept messages: when the outgoing screen is destroyed it
// no longer matches the listener, so its destructor does not call removeListener, which would
// empty the queue.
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
  // With no listener and no holding in force, the message is dropped.
  if (listener_)
    message(*listener_);
}

// Checks the listener again before each message, since handling one may remove or replace it; the
// remaining messages then go to the replacement.
void Ludo::deliverHeld() {
  while (!held_.empty() && listener_) {
    // Moved out and popped before the call, because the handler may change the queue, for instance
    // by clearing it through removeListener, while the message is still running.
    auto message = std::move(held_.front());
    held_.pop_front();
    message(*listener_);
  }
  // Leftovers exist only if the listener went away. They are dropped, since a queue that is not
  // empty would make deliver keep storing every later message.
  held_.clear();
}

LudoDelegate::~LudoDelegate() {
  Ludo* ludo = Ludo::getInstance();
  // A new screen may register before the old one is destroyed. This check keeps the old screen's
  // destructor from unregistering its successor.
  if (ludo->getListener() == this)
    ludo->removeListener();
}

// Unlike holdUntilNextListener, this discards kept messages and lets later ones be dropped until a
// listener is set.
void Ludo::removeListener() {
  listener_ = nullptr;
  holding_ = false;
  held_.clear();
}

void Ludo::SocketConnection() {
  host::callStaticVoid(names::kSocketConnection.name, names::kSocketConnection.signature);
}

// Arguments are passed by position and have to agree in order and type with the signature stored
// beside the name, so the two must change together. The same holds for the other outgoing calls.
void Ludo::NewUserJoin(const std::string& userId, const std::string& userName, int tableLimit,
                       int entryFee) {
  host::callStaticVoid(names::kNewUserJoin.name, names::kNewUserJoin.signature, userId, userName,
                       tableLimit, entryFee);
}

void Ludo::CreateRoom(const std::string& userId, const std::string& userName,
                      const std::string& roomCode, int tableLimit, int entryFee) {
  host::callStaticVoid(names::kCreateRoom.name, names::kCreateRoom.signature, userId, userName,
                       roomCode, tableLimit, entryFee);
}

void Ludo::JoinRoom(const std::string& userId, const std::string& userName,
                    const std::string& roomCode, int tableLimit, int entryFee) {
  host::callStaticVoid(names::kJoinRoom.name, names::kJoinRoom.signature, userId, userName,
                       roomCode, tableLimit, entryFee);
}

void Ludo::SocketDisconnect() {
  host::callStaticVoid(names::kSocketDisconnect.name, names::kSocketDisconnect.signature);
}

void Ludo::LeftGame() {
  host::callStaticVoid(names::kLeftGame.name, names::kLeftGame.signature);
}

void Ludo::sendDiceValue(int value) {
  host::callStaticVoid(names::kSendDiceValue.name, names::kSendDiceValue.signature, value);
}

void Ludo::sendUserMoves(const char* tokenName, int diceValue) {
  host::callStaticVoid(names::kSendUserMoves.name, names::kSendUserMoves.signature, tokenName,
                       diceValue);
}

// The host's text comes back directly as the return value, without passing through the task queue
// or the listener.
std::string Ludo::getGameUpdate() {
  return host::callStaticString(names::kFullUpdate.name, names::kFullUpdate.signature);
}

void Ludo_SocketResponse(const char* message) {
  deliverText(names::kSocketResponse.name, &LudoDelegate::onSocketConnection, message);
}

// The log label is the name of the outgoing NewUserJoin call, so request and answer share one
// name.
void Ludo_JoinResponse(const char* message) {
  deliverText(names::kNewUserJoin.name, &LudoDelegate::onNewUserJoin, message);
}

void Ludo_StartResponse(const char* message) {
  deliverText("GameStart", &LudoDelegate::onGameStart, message);
}

void Ludo_NoUserResponse(const char* message) {
  // Logged at once, on the calling thread, under the host's name for the event. deliverText logs
  // the text again as "NoUser" when the task runs, so one event gives two log lines.
  engine::log("ludoImpl %s %s", names::kNoUserResponse.name, host::fromHostString(message).c_str());
  deliverText("NoUser", &LudoDelegate::onNoUserFound, message);
}

void Ludo_TurnResponse(const char* message) {
  deliverText(names::kTurnResponse.name, &LudoDelegate::onTurnStart, message);
}

void Ludo_DiceResponse(const char* message) {
  deliverText(names::kDiceResponse.name, &LudoDelegate::onDiceValue, message);
}

void Ludo_MoveResponse(const char* message) {
  deliverText(names::kMoveResponse.name, &LudoDelegate::onMoveResponce, message);
}

void Ludo_KillResponse(const char* message) {
  deliverText(names::kKillResponse.name, &LudoDelegate::onKillResponse, message);
}

void Ludo_LeftResponse(const char* message) {
  deliverText(names::kLeftResponse.name, &LudoDelegate::onLeftResponse, message);
}

void Ludo_WinResponse(const char* message) {
  deliverText(names::kWinResponse.name, &LudoDelegate::onWinResponse, message);
}

void Ludo_GameOverResponse(const char* message) {
  deliverText(names::kGameOverResponse.name, &LudoDelegate::onGameOverResponse, message);
}

void Ludo_TimeOverResponse(const char* message) {
  deliverText(names::kTimeOverResponse.name, &LudoDelegate::onTimeOverResponse, message);
}

void Ludo_MoveMissResponse() {
  // Logged here because deliverPlain writes no log line of its own.
  engine::log("ludoImpl %s", names::kMoveMissResponse.name);
  deliverPlain(&LudoDelegate::onMoveMissResponse);
}

void Ludo_SocketDisConnect() {
  deliverPlain(&LudoDelegate::onSocketDisConnect);
}

void Ludo::registerNativeCallbacks() {
  using host::HostValue;
  using Args = std::vector<HostValue>;
  // In the order of names::kTextEvents.
  static constexpr void (*kTextCallbacks[])(const char*) = {
      Ludo_SocketResponse, Ludo_JoinResponse, Ludo_StartResponse,    Ludo_NoUserResponse,
      Ludo_TurnResponse,   Ludo_DiceResponse, Ludo_MoveResponse,     Ludo_KillResponse,
      Ludo_LeftResponse,   Ludo_WinResponse,  Ludo_GameOverResponse, Ludo_TimeOverResponse,
  };
  // Compares only the counts. Two callbacks in swapped places would still compile and send each
  // text to the other's handler, so a new event needs the same position in both tables.
  static_assert(std::size(kTextCallbacks) == names::kTextEvents.size());
  for (std::size_t i = 0; i < names::kTextEvents.size(); ++i) {
    auto entry = kTextCallbacks[i];
    const names::Method event = names::kTextEvents[i];
    // `entry` is captured by value, as the loop variable is gone by the time the host calls.
    // Position 5, for example, binds the sixth text event to Ludo_DiceResponse.
    host::registerNativeMethod(event.name, event.signature, [entry](const Args& a) {
      // Reads the first argument without checking the count, so every text event's signature must
      // declare one. The text need only last for this call, since deliverText copies it.
      entry(host::hostText(a[0]));
      return HostValue{};
    });
  }
  host::registerNativeMethod(names::kMoveMissResponse.name, names::kMoveMissResponse.signature,
                             [](const Args&) {
                               Ludo_MoveMissResponse();
                               return HostValue{};
                             });
  // The incoming kSocketDisConnect differs from the outgoing kSocketDisconnect only by the capital
  // C; mixing them up would register this callback under the wrong name.
  host::registerNativeMethod(names::kSocketDisConnect.name, names::kSocketDisConnect.signature,
                             [](const Args&) {
                               Ludo_SocketDisConnect();
                               return HostValue{};
                             });
}
