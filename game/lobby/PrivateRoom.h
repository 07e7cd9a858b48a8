// Creating a private room: asks the game server for a new code, shows it, shares it and leads
// the creator on to the player count and the colour.
#pragma once

#include <string>

#include "game/app/PopupLayer.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Sprite.h"
#include "platform/engine/services/HttpClient.h"
#include "platform/engine/services/HttpResponse.h"

class PrivateRoom : public PopupLayer {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<PrivateRoom> create();
  bool init() override;

  // The answer to the code request.
  void onHttpRequestCompleted(engine::HttpClient* client, engine::HttpResponse* response);

  engine::Sprite* panel = nullptr;
  engine::Label* codeLabel = nullptr;
  engine::Sprite* shareButton = nullptr;
  engine::Sprite* playButton = nullptr;
  engine::Sprite* backButton = nullptr;

 protected:
  void onTap(engine::Vec2 point) override;

 private:
  void play();
  void share();
};

// What the private-room popups share.
namespace privateRooms {

// The back button at the top left: grows in after the popup has opened.
engine::Sprite* addBackButton(ScreenLayer* popup);
// Opens `next` over `popup` (dimming overlay, then the popup) with a scale-in of `seconds`,
// eased with a back-out curve when asked.
void openOver(ScreenLayer* popup, const engine::RefPtr<ScreenLayer>& next, float seconds,
              bool backOut);
// A room code as it will be sent: without surrounding blanks; empty when nothing is left.
std::string usableCode(const std::string& text);
void showInvalidRoomCode();

}  // namespace privateRooms
