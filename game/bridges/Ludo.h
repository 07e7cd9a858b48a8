// The bridge to the host's match connection: host calls that open and close it and send the
// player's moves, and the native callbacks through which the host delivers the server's messages.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "game/bridges/LudoDelegate.h"

class Ludo {
 public:
  // Created on first use, never destroyed.
  static Ludo* getInstance();

  // Engine thread only. The bridge does not own the listener: a screen removes itself before
  // it leaves, so no message reaches a destroyed screen.
  // Registering a listener hands it, on the next frame and in arrival order, the messages kept
  // since holdUntilNextListener().
  void setListener(LudoDelegate* listener);
  // Also drops any messages kept for the next listener.
  void removeListener();
  LudoDelegate* getListener() const { return listener_; }
  // Removes the listener and keeps the messages that arrive from now on for the next one: a
  // screen that hands over to another one built a moment later (the waiting room to the board)
  // loses none in between.
  void holdUntilNextListener();
  // A message for the listener: delivered at once, or kept while messages are held.
  void deliver(std::function<void(LudoDelegate&)> message);

  // Host calls, made from the engine thread; each is a no-op when the host lacks the method.
  void SocketConnection();
  void NewUserJoin(const std::string& userId, const std::string& userName, int tableLimit,
                   int entryFee);
  void CreateRoom(const std::string& userId, const std::string& userName,
                  const std::string& roomCode, int tableLimit, int entryFee);
  void JoinRoom(const std::string& userId, const std::string& userName, const std::string& roomCode,
                int tableLimit, int entryFee);
  void SocketDisconnect();
  void LeftGame();
  void sendDiceValue(int value);
  void sendUserMoves(const char* tokenName, int diceValue);
  // The host's full match state as text; "" when the method is missing or answers null.
  std::string getGameUpdate();

  // Registers the fourteen callbacks below as native methods of the host class, under their
  // host-side names and JNI signatures.
  static void registerNativeCallbacks();

 private:
  Ludo() = default;

  void deliverHeld();

  LudoDelegate* listener_ = nullptr;
  bool holding_ = false;
  std::deque<std::function<void(LudoDelegate&)>> held_;
};

// Native callbacks, called by the host on any of its threads. Each copies its text (null reads
// as empty) and queues it on the engine's task queue; during the next frame, in arrival order,
// the task logs the message and hands it to whichever listener is registered at that moment, or
// drops it when there is none.
void Ludo_SocketResponse(const char* message);
void Ludo_JoinResponse(const char* message);
void Ludo_StartResponse(const char* message);
void Ludo_NoUserResponse(const char* message);
void Ludo_TurnResponse(const char* message);
void Ludo_DiceResponse(const char* message);
void Ludo_MoveResponse(const char* message);
void Ludo_KillResponse(const char* message);
void Ludo_LeftResponse(const char* message);
void Ludo_WinResponse(const char* message);
void Ludo_GameOverResponse(const char* message);
void Ludo_TimeOverResponse(const char* message);
void Ludo_MoveMissResponse();
void Ludo_SocketDisConnect();
