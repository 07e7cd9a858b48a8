// The match listener: the one screen that currently receives the match server's messages.
// Texts belong to the bridge and live only for the duration of the call; keep a copy if needed.
#pragma once

class LudoDelegate {
 public:
  virtual void onNewUserJoin(const char* message) = 0;
  virtual void onSocketConnection(const char* message) = 0;
  virtual void onGameStart(const char* message) = 0;
  virtual void onNoUserFound(const char* message) = 0;
  virtual void onTurnStart(const char* message) = 0;
  virtual void onDiceValue(const char* message) = 0;
  virtual void onMoveResponce(const char* message) = 0;
  virtual void onKillResponse(const char* message) = 0;
  virtual void onLeftResponse(const char* message) = 0;
  virtual void onWinResponse(const char* message) = 0;
  virtual void onGameOverResponse(const char* message) = 0;
  virtual void onTimeOverResponse(const char* message) = 0;
  virtual void onMoveMissResponse() = 0;
  virtual void onSocketDisConnect() = 0;
  // A listener that dies while still registered takes itself out, so no message reaches it.
  virtual ~LudoDelegate();
};
