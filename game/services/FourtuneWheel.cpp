#include "game/services/FourtuneWheel.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "game/app/GameGlobals.h"
#include "game/app/SceneHelpers.h"
#include "game/bridges/GameServerApi.h"
#include "game/bridges/HttpRequests.h"
#include "game/bridges/NativeInterface.h"
#include "platform/engine/actions/Action.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/services/Calendar.h"
#include "platform/engine/services/Random.h"
#include "platform/engine/services/SettingsStore.h"

using engine::Vec2;

namespace {

constexpr int kReferenceZ = -28999;
constexpr Vec2 kPanelPos{384, 497};
constexpr Vec2 kWheelPos{384, 512};
constexpr Vec2 kPointerPos{384.248f, 601};
constexpr Vec2 kPrizeLabelPos{450, 239};
constexpr Vec2 kPaidPos{450, 174};
constexpr Vec2 kCoinBarPos{651.18f, 978.243f};
constexpr float kBackInset = 70;
constexpr const char* kFont = "phagspab_4.ttf";
constexpr float kFontSize = 50;
constexpr float kPrizeLabelScale = 0.7f;
constexpr int kLabelZ = 100;

constexpr float kStepDegrees = 36;
constexpr float kFirstStepMin = 0.03f;  // plus up to the same again, drawn at random
constexpr float kSlowDownInterval = 0.8f;
constexpr float kLateSlowDownInterval = 0.15f;
constexpr float kSlowDownStep = 0.1f;
constexpr float kLateSlowDownFrom = 1.0f;
constexpr float kRestFrom = 1.1f;
constexpr float kStopCheckInterval = 0.1f;
constexpr float kFlyTime = 0.7f;

constexpr const char* kSlowDownKey = "ChangeRotateSpeed";
constexpr const char* kStopCheckKey = "TitleDropSound";

// Prizes by segment, the segment being the rotation / 36 (mod 10).
constexpr int kPrizes[10] = {600, 500, 400, 300, 200, 100, 1000, 900, 800, 700};

engine::SettingsStore& settings() {
  return engine::SettingsStore::shared();
}

int dayStamp(int year, int month, int day) {
  return year * 10000 + month * 100 + day;
}

}  // namespace

engine::RefPtr<engine::Scene> FourtuneWheel::createScene() {
  return createSceneWith<FourtuneWheel>();
}

engine::RefPtr<FourtuneWheel> FourtuneWheel::create() {
  return engine::createNode<FourtuneWheel>();
}

bool FourtuneWheel::init() {
  if (!PopupLayer::init())
    return false;
  if (referenceNode)
    referenceNode->setLocalZOrder(kReferenceZ);

  createSprite(this, "try_luck_screen.png", design(kPanelPos), engine::kInvalidTag, 0);
  createSprite(this, "magic_wheel_3.png", design(kWheelPos), engine::kInvalidTag, 0);
  wheel = createSprite(this, "magic_wheel_2.png", design(kWheelPos), engine::kInvalidTag, 0);
  createSprite(this, "magic_wheel_1.png", design(kPointerPos), engine::kInvalidTag, 0);
  prizeLabel = createLabelWithTTF(this, "", kFont, design(kPrizeLabelPos), kFontSize,
                                  engine::Color3B::WHITE, engine::kInvalidTag, kLabelZ);
  if (prizeLabel)
    prizeLabel->setScale(kPrizeLabelScale);
  backButton =
      createSprite(this, "btn_back.png", Vec2(kBackInset, winSize.height - kBackInset + I5Height),
                   engine::kInvalidTag, 0);
  if (!wheel || !prizeLabel || !backButton)
    return false;

  // A whole 32-bit draw over its largest value: u runs from 0 to 1, both ends included.
  const uint32_t draw = static_cast<uint32_t>(engine::Random::shared().generator()());
  const double u = static_cast<double>(draw) / 4294967295.0;
  stepDuration = kFirstStepMin + kFirstStepMin * static_cast<float>(u);

  scheduleUpdate();
  schedule([this](float dt) { TitleDropSound(dt); }, kStopCheckKey, kStopCheckInterval);
  schedule([this](float dt) { ChangeRotateSpeed(dt); }, kSlowDownKey, kSlowDownInterval);
  return true;
}

void FourtuneWheel::onEnter() {
  PopupLayer::onEnter();
  // The wheel turns from the moment the popup is shown, not from its first frame.
  update(0);
}

FourtuneWheel* FourtuneWheel::openOver(ScreenLayer* screen) {
  if (!screen)
    return nullptr;
  engine::RefPtr<FourtuneWheel> popup = create();
  if (!popup)
    return nullptr;
  screen->openGrowingPopup(popup.get());
  markOpenedToday();
  return popup.get();
}

void FourtuneWheel::update(float) {
  if (turning_ && wheel && wheel->getNumberOfRunningActions() == 0)
    startStep();
}

void FourtuneWheel::startStep() {
  // Each step starts the next one at the very moment it ends, so the wheel never stands still
  // between steps: a stop check or a tap that falls between the end of one step and the next
  // frame would otherwise take a turning wheel for one at rest.
  wheel->runAction(engine::Sequence::create({
      engine::RotateBy::create(stepDuration, kStepDegrees),
      engine::CallFunc::create([this] {
        if (turning_)
          startStep();
      }),
  }));
}

void FourtuneWheel::ChangeRotateSpeed(float) {
  if (stepDuration > kRestFrom) {
    turning_ = false;
    unscheduleUpdate();
    unschedule(kSlowDownKey);
    return;
  }
  stepDuration += kSlowDownStep;
  if (stepDuration > kLateSlowDownFrom)
    schedule([this](float dt) { ChangeRotateSpeed(dt); }, kSlowDownKey, kLateSlowDownInterval);
}

void FourtuneWheel::TitleDropSound(float) {
  if (turning_ || wheel->getNumberOfRunningActions() > 0)
    return;
  settle();
}

void FourtuneWheel::settle() {
  if (settled_)
    return;
  settled_ = true;
  unscheduleAllCallbacks();
  unscheduleUpdate();

  if (!settings().getStringForKey(GameServer::kUserIdKey).empty()) {
    claimPrize();
    return;
  }
  // No server account yet: register the guest first; the prize follows its answer.
  engine::log("r-> bonus wheel registers a guest first");
  GameServer::post(this, &FourtuneWheel::onHttpRequestCompleted,
                   GameServer::guestJoin(settings().getStringForKey(GameServer::kUserNameKey),
                                         settings().getIntegerForKey(GameServer::kAvatarKey),
                                         NativeInterface::GetCoins()));
}

void FourtuneWheel::claimPrize() {
  const int prize = prizeForRotation(wheel->getRotation());
  engine::log("r-> bonus wheel prize %d", prize);
  prizeLabel->setString(std::to_string(prize));
  prizeLabel->runAction(engine::Blink::create(1, 5));
  GameServer::post(this, &FourtuneWheel::onHttpRequestCompleted,
                   GameServer::bonus(settings().getStringForKey(GameServer::kUserIdKey), prize));
}

void FourtuneWheel::onHttpRequestCompleted(engine::HttpClient*, engine::HttpResponse* response) {
  HttpAnswer answer = HttpAnswer::read(response);
  if (answer.isUnusable()) {
    showConnectionFailedMessage();
    return;
  }
  if (!answer.isUsable())
    return;

  if (answer.tag() == GameServer::kBonus) {
    std::optional<int> coin = GameServer::readBonus(answer.object());
    if (!coin)
      return;
    GameServer::storeBonus(*coin);
    char text[32];
    std::snprintf(text, sizeof text, "+ %d ", *coin);
    engine::Label* paid = createLabelWithTTF(this, text, kFont, design(kPaidPos), kFontSize,
                                             engine::Color3B::WHITE, engine::kInvalidTag, kLabelZ);
    if (paid) {
      paid->runAction(engine::Sequence::create({
          // The menu's coin bar hangs from the top of the window, so the label flies to where
          // it really is on a window of any height.
          engine::MoveTo::create(
              kFlyTime, Vec2(kCoinBarPos.x, winSize.height - (1024 - kCoinBarPos.y) + I5Height)),
          engine::RemoveSelf::create(),
      }));
    }
    AddParticle(this, "BonusParticle.plist", design(kPaidPos), false, true, kLabelZ);
  } else if (answer.tag() == GameServer::kGuestJoin) {
    std::optional<GameServer::Account> account = GameServer::readGuestJoin(answer.object());
    // An account without an id could not be credited: the answer is skipped like one that does
    // not parse, rather than stored and followed by a "bonus" nobody can be paid by.
    if (!account || account->userId.empty())
      return;
    GameServer::storeGuestAccount(*account);
    claimPrize();
  }
}

void FourtuneWheel::onTap(Vec2 point) {
  if (!backButton || !backButton->getBoundingBox().containsPoint(point))
    return;
  if (turning_ || wheel->getNumberOfRunningActions() > 0)
    return;
  TapSound();
  // The wheel may have come to rest since the last stop check: claim the prize before leaving,
  // so a quick tap does not throw it away. The request keeps this popup alive until it answers.
  settle();
  close();
}

int FourtuneWheel::prizeForRotation(float degrees) {
  if (!std::isfinite(degrees))
    return kPrizes[0];
  const long long steps = std::llround(static_cast<double>(degrees) / kStepDegrees);
  long long segment = steps % 10;
  if (segment < 0)
    segment += 10;
  return kPrizes[segment];
}

std::string FourtuneWheel::dayKey(int year, int month, int day) {
  char key[48];
  std::snprintf(key, sizeof key, "1day%d%d%d", year, month, day);
  return key;
}

bool FourtuneWheel::wasOpenedOn(int year, int month, int day) {
  // Read as an integer, a plain true gives 1 and a spent key its date.
  const int held = settings().getIntegerForKey(dayKey(year, month, day), 0);
  return held == 1 || held == dayStamp(year, month, day);
}

void FourtuneWheel::markOpenedOn(int year, int month, int day) {
  // Any reader that takes the key as a flag still sees it as set.
  settings().setIntegerForKey(dayKey(year, month, day), dayStamp(year, month, day));
  settings().flush();
}

bool FourtuneWheel::wasOpenedToday() {
  const std::optional<engine::Date> today = engine::Calendar::shared().today();
  return today && wasOpenedOn(today->year, today->month, today->day);
}

void FourtuneWheel::markOpenedToday() {
  if (const std::optional<engine::Date> today = engine::Calendar::shared().today())
    markOpenedOn(today->year, today->month, today->day);
}
