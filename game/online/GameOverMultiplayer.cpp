#include "game/online/GameOverMultiplayer.h"

#include <optional>
#include <string>

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/SceneHelpers.h"
#include "game/bridges/GameServerApi.h"
#include "game/bridges/HttpRequests.h"
#include "game/bridges/Ludo.h"
#include "game/bridges/NativeInterface.h"
#include "platform/engine/actions/Action.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/services/SettingsStore.h"

using engine::Vec2;

namespace {

constexpr Vec2 kPanelPos{384.058f, 493.523f};
constexpr Vec2 kMenuPos{287.026f, 323.073f};
constexpr Vec2 kSharePos{480.637f, 323.073f};
constexpr Vec2 kWinsPos{286.687f, 414.304f};
constexpr Vec2 kLossesPos{479.02f, 414.304f};
constexpr Vec2 kResultPos{384.12f, 595.553f};
constexpr Vec2 kCoinsPos{414.6f, 544.826f};
constexpr const char* kFont = "phagspab_4.ttf";
constexpr float kCountFontSize = 30;
constexpr float kResultFontSize = 21;
constexpr int kButtonZ = 1;
constexpr int kLabelZ = 2;
constexpr float kShowDelay = 1.0f;
constexpr float kGrowTime = 0.2f;

// A total the server reports is taken only when it is there and is a count: a member left out
// must not wipe the player's record, and a negative count is no count at all.
bool hasCount(const rapidjson::Value& answer, const char* name) {
  auto member = answer.FindMember(name);
  return member != answer.MemberEnd() && member->value.IsInt() && member->value.GetInt() >= 0;
}

}  // namespace

engine::RefPtr<engine::Scene> GameOverMultiplayer::createScene() {
  return createSceneWith<GameOverMultiplayer>();
}

engine::RefPtr<GameOverMultiplayer> GameOverMultiplayer::create() {
  return engine::createNode<GameOverMultiplayer>();
}

bool GameOverMultiplayer::init() {
  if (!PopupLayer::init())
    return false;

  // The same celebration whether the match was won or lost.
  celebrate();

  panel =
      createSprite(this, "game_over_multiplayer.png", design(kPanelPos), engine::kInvalidTag, 0);
  menuButton = createSprite(this, "btn_menu.png", design(kMenuPos), engine::kInvalidTag, kButtonZ);
  shareButton =
      createSprite(this, "btn_share.png", design(kSharePos), engine::kInvalidTag, kButtonZ);

  const engine::Color3B white = engine::Color3B::WHITE;
  winsLabel = createLabelWithTTF(this, "", kFont, design(kWinsPos), kCountFontSize, white,
                                 engine::kInvalidTag, kLabelZ);
  lossesLabel = createLabelWithTTF(this, "", kFont, design(kLossesPos), kCountFontSize, white,
                                   engine::kInvalidTag, kLabelZ);
  resultLabel = createLabelWithTTF(this, multiResponse, kFont, design(kResultPos), kResultFontSize,
                                   white, engine::kInvalidTag, kLabelZ);
  coinsLabel = createLabelWithTTF(this, std::to_string(multiWinAmount), kFont, design(kCoinsPos),
                                  kCountFontSize, white, engine::kInvalidTag, kLabelZ);

  // The wallet already counts this match.
  const GameServer::Request request = GameServer::updateWinLossInfo(
      engine::SettingsStore::shared().getStringForKey(GameServer::kUserIdKey),
      NativeInterface::GetWinGame(), NativeInterface::GetLoosGame());
  engine::log("r-> %s", bodyForLog(request.body).c_str());
  GameServer::post(this, &GameOverMultiplayer::onHttpRequestCompleted, request);
  return true;
}

GameOverMultiplayer* GameOverMultiplayer::showOver(ScreenLayer* screen) {
  if (!screen)
    return nullptr;
  engine::RefPtr<GameOverMultiplayer> layer = create();
  if (!layer)
    return nullptr;
  screen->addOverlay();
  screen->addPopup(layer.get());
  growIn(layer.get(), kGrowTime, kShowDelay, true);
  return layer.get();
}

void GameOverMultiplayer::onHttpRequestCompleted(engine::HttpClient*,
                                                 engine::HttpResponse* response) {
  const HttpAnswer answer = HttpAnswer::read(response);
  // Once the player has gone to the menu, or the screen below has left the match some other
  // way, the connection is no longer this layer's: a late answer may still bring the server's
  // totals, but it must not report anything nor close a connection a new match may be using.
  const bool shown = isRunning() && !menuChosen_;
  if (answer.isUnusable()) {
    if (shown)
      showConnectionFailedMessage();
    return;
  }
  if (!answer.isUsable())
    return;

  if (answer.tag() == GameServer::kUpdateWinLossInfo) {
    const rapidjson::Value& object = answer.object();
    const std::optional<GameServer::WinLossAnswer> totals =
        GameServer::readUpdateWinLossInfo(object);
    if (totals && hasCount(object, "wins") && hasCount(object, "loss"))
      GameServer::storeWinLoss(*totals);
    // Whatever the server said, the totals the device now holds.
    winsLabel->setString(std::to_string(NativeInterface::GetWinGame()));
    lossesLabel->setString(std::to_string(NativeInterface::GetLoosGame()));
  }
  if (shown)
    leaveMatch();
}

void GameOverMultiplayer::onTap(Vec2 point) {
  if (menuChosen_)
    return;
  if (hits(menuButton, point)) {
    TapSound();
    // Without the server's answer the match is still open and the game screen still listens;
    // neither may outlive the screen.
    leaveMatch();
    menuChosen_ = goTo(Destination::MainMenu);
  } else if (hits(shareButton, point)) {
    press(shareButton);
    NativeInterface::ShareImageLudo("");
  }
}

void GameOverMultiplayer::leaveMatch() {
  if (matchLeft_)
    return;
  matchLeft_ = true;
  Ludo::getInstance()->SocketDisconnect();
  Ludo::getInstance()->removeListener();
}
