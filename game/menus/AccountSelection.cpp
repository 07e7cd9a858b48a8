/*
 * Lets the player pick one of two accounts, sends the choice to the game server and stores the
 * account that comes back. The caller fills in both sides through setNameCoin; the two ticks then
 * hold the choice, exactly one of them visible at a time. Continue posts a request built from that
 * choice, and taps are ignored until the answer arrives. Only an answer that yields an account, or
 * the back button, closes the popup; after any other answer it stays open for another try.
 */
#include "game/menus/AccountSelection.h"

#include <charconv>
#include <optional>

#include "game/app/SceneHelpers.h"
#include "game/bridges/GameServerApi.h"
#include "game/bridges/HttpRequests.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/services/SettingsStore.h"

using engine::Vec2;

namespace {

constexpr const char* kFont = "phagspab_4.ttf";
constexpr float kFontSize = 30;
constexpr int kLabelZ = 1;
constexpr float kBackInset = 70;

constexpr Vec2 kPanelPos{384, 493.5f};
constexpr Vec2 kLeftTickPos{246, 382.951f};
constexpr Vec2 kRightTickPos{522, 382.951f};
constexpr Vec2 kLeftNamePos{251.894f, 503.083f};
constexpr Vec2 kRightNamePos{529.894f, 503.083f};
constexpr Vec2 kLeftCoinsPos{266.135f, 449.338f};
constexpr Vec2 kRightCoinsPos{544.135f, 449.338f};
constexpr Vec2 kContinuePos{384.066f, 276.609f};

// The number a coin label shows; 0 for a text that is not one whole number.
int labelNumber(const engine::Label* label) {
  const std::string& text = label->getString();
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "250" gives 250, while "250 coins" stops early and gives 0.
  // An empty text or a number too large for int reports an error and also gives 0.
  if (error != std::errc() || end != text.data() + text.size())
    return 0;
  return value;
}

}  // namespace

engine::RefPtr<AccountSelection> AccountSelection::create() {
  return engine::createNode<AccountSelection>();
}

bool AccountSelection::init() {
  if (!PopupLayer::init())
    return false;
  const float w = winSize.width;
  const float h = winSize.height;

  createBackgroundSprite(this, "overlay2.png", Vec2(w / 2, h / 2), 0, 0);
  panel = createSprite(this, "accoutSelectionPopup.png", design(kPanelPos), engine::kInvalidTag, 0);
  // Placed from the window's top left corner, 70 in from both edges, and not through design() like
  // the panel's own parts.
  backButton =
      createSprite(this, "btn_back.png", Vec2(kBackInset, h - kBackInset), engine::kInvalidTag, 0);
  leftTick = createSprite(this, "btn_select_1.png", design(kLeftTickPos), engine::kInvalidTag, 0);
  rightTick = createSprite(this, "btn_select_1.png", design(kRightTickPos), engine::kInvalidTag, 0);
  auto label = [this](Vec2 at) {
    return createLabelWithTTF(this, "", kFont, design(at), kFontSize, engine::Color3B::WHITE,
                              engine::kInvalidTag, kLabelZ);
  };
  leftName = label(kLeftNamePos);
  rightName = label(kRightNamePos);
  leftCoins = label(kLeftCoinsPos);
  rightCoins = label(kRightCoinsPos);
  continueButton =
      createSprite(this, "btn_continue.png", design(kContinuePos), engine::kInvalidTag, 0);
  if (!panel || !backButton || !leftTick || !rightTick || !leftName || !rightName || !leftCoins ||
      !rightCoins || !continueButton)
    return false;
  // The left account starts out chosen; choose() then keeps just one tick visible.
  rightTick->setVisible(false);
  return true;
}

// The labels are the only place the names and coin counts are kept: sendChoice reads the left pair
// back from them, so changing how they are displayed changes what is sent.
void AccountSelection::setNameCoin(const std::string& fbId, const std::string& left,
                                   const std::string& right, int leftCoinCount,
                                   int rightCoinCount) {
  facebookId_ = fbId;
  leftName->setString(left);
  rightName->setString(right);
  leftCoins->setString(std::to_string(leftCoinCount));
  rightCoins->setString(std::to_string(rightCoinCount));
}

void AccountSelection::onTap(Vec2 point) {
  // While a request is under way even the back button is ignored, so the popup is not left and no
  // second choice is sent before the answer.
  if (waiting_)
    return;
  if (buttonHit(backButton, point)) {
    TapSound();
    leave();
    return;
  }
  if (buttonHit(leftTick, point)) {
    choose(leftTick, rightTick);
    return;
  }
  if (buttonHit(rightTick, point)) {
    choose(rightTick, leftTick);
    return;
  }
  if (buttonHit(continueButton, point)) {
    TapSound();
    sendChoice();
  }
}

// Tapping the tick that is already visible does nothing, not even a sound. Otherwise both ticks
// change together, which keeps exactly one visible.
void AccountSelection::choose(engine::Sprite* shown, engine::Sprite* hidden) {
  if (shown->isVisible())
    return;
  TapSound();
  ScaleInOutEffectOnce(shown);
  shown->setVisible(true);
  hidden->setVisible(false);
}

void AccountSelection::sendChoice() {
  const std::string userId =
      engine::SettingsStore::shared().getStringForKey(GameServer::kUserIdKey);
  // Since one tick is always visible, the right one alone decides between the two requests.
  GameServer::Request request =
      rightTick->isVisible()
          ? GameServer::replaceAddNew(labelNumber(leftCoins), leftName->getString(), 0, userId,
                                      facebookId_, GameServer::socialAccessToken())
          : GameServer::replaceAddOld(userId, facebookId_, GameServer::socialAccessToken());
  engine::log("%s", bodyForLog(request.body).c_str());
  // Set before posting, so that the completion handler, whenever it runs, is the last to write the
  // flag.
  waiting_ = true;
  GameServer::post(this, &AccountSelection::onHttpRequestCompleted, request);
}

void AccountSelection::onHttpRequestCompleted(engine::HttpClient*, engine::HttpResponse* response) {
  // Cleared before any of the early returns below, so that a failed or unexpected answer leaves
  // the buttons working.
  waiting_ = false;
  HttpAnswer answer = HttpAnswer::read(response);
  if (answer.isUnusable()) {
    showConnectionFailedMessage();
    return;
  }
  if (!answer.isUsable() || answer.tag() != GameServer::kReplace)
    return;
  std::optional<GameServer::Account> account = GameServer::readReplace(answer.object());
  if (!account)
    return;
  // Stored first, so that the name read back below comes from the settings after the update.
  GameServer::storeFacebookAccount(*account);
  const std::string stored =
      engine::SettingsStore::shared().getStringForKey(GameServer::kUserNameKey);
  // The profile screen sets onNameStored to put the name into its edit box.
  if (onNameStored)
    onNameStored(stored);
  else
    engine::log("r-> account choice stored with no name box to show it");
  leave();
}

// Does nothing when the popup has no parent to be closed from.
void AccountSelection::leave() {
  // PopupLayer::close takes the screen's overlay too when there is one.
  if (getParent())
    close();
}
