// The account choice after a Facebook sign-in on the profile screen: the server holds another
// account for this Facebook identity than the one on the device. The left column shows the
// server's account, the right one the device's; exactly one of the two ticks is visible, and
// Continue sends the choice ("replace"). The server's answer becomes the stored account.
#pragma once

#include <functional>
#include <string>

#include "game/app/PopupLayer.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Sprite.h"

namespace engine {
class HttpClient;
class HttpResponse;
}  // namespace engine

class AccountSelection : public PopupLayer {
 public:
  static engine::RefPtr<AccountSelection> create();
  bool init() override;

  // The Facebook id the choice is for, then the two columns: names and coin balances.
  void setNameCoin(const std::string& fbId, const std::string& leftName,
                   const std::string& rightName, int leftCoins, int rightCoins);

  // The answer to "replace".
  void onHttpRequestCompleted(engine::HttpClient* client, engine::HttpResponse* response);

  // Called with the stored name once the server's answer has been stored, before the popup
  // closes: the screen below shows it in its name box.
  std::function<void(const std::string& userName)> onNameStored;

  const std::string& facebookId() const { return facebookId_; }

  engine::Sprite* panel = nullptr;
  engine::Sprite* backButton = nullptr;
  engine::Sprite* leftTick = nullptr;
  engine::Sprite* rightTick = nullptr;
  engine::Label* leftName = nullptr;
  engine::Label* rightName = nullptr;
  engine::Label* leftCoins = nullptr;
  engine::Label* rightCoins = nullptr;
  engine::Sprite* continueButton = nullptr;

 protected:
  void onTap(engine::Vec2 point) override;

 private:
  void choose(engine::Sprite* shown, engine::Sprite* hidden);
  void sendChoice();
  void leave();

  std::string facebookId_;
  // A choice is on its way to the server: taps wait for its answer.
  bool waiting_ = false;
};
