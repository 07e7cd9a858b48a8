// The daily bonus wheel: a popup whose wheel starts turning as soon as it is shown, slows down
// over about eight seconds and comes to rest on one of ten 36° segments. The segment is the
// prize, which the game server credits ("bonus") and answers with the new balance; a player the
// server does not know yet is registered as a guest first ("guestJoin").
//
// The main menu offers the wheel once per calendar day: wasOpenedToday() tells whether today's
// key is spent, and openOver() (or create() plus the menu's own popup steps and
// markOpenedToday()) opens it.
#pragma once

#include <string>

#include "game/app/PopupLayer.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Sprite.h"
#include "platform/engine/services/HttpClient.h"
#include "platform/engine/services/HttpResponse.h"

class FourtuneWheel : public PopupLayer {
 public:
  static engine::RefPtr<engine::Scene> createScene();
  static engine::RefPtr<FourtuneWheel> create();
  bool init() override;
  void onEnter() override;

  // Opens a new wheel over `screen`: the dimming overlay, the popup (z-order 1000, tag 5000)
  // growing from scale 0 to 1 in 0.2 s with a back-out curve, and today's key spent. Returns the
  // popup, or null when it could not be built (the day is then not spent).
  static FourtuneWheel* openOver(ScreenLayer* screen);

  // The per-frame step: a new 36° step whenever the wheel stands still while it should turn.
  void update(float dt) override;
  // The slow-down, every 0.8 s and later every 0.15 s.
  void ChangeRotateSpeed(float dt);
  // The stop detector, every 0.1 s: once the wheel rests, every timer ends and the prize is
  // requested.
  void TitleDropSound(float dt);
  // Answers of "bonus" and "guestJoin".
  void onHttpRequestCompleted(engine::HttpClient* client, engine::HttpResponse* response);

  // The prize of the segment the wheel rests on, from its rotation in degrees (clockwise). The
  // rotation is taken to the nearest whole step, so a rotation a hair off a step boundary still
  // names the segment it shows.
  static int prizeForRotation(float degrees);

  // The day key "1day<year><month><day>" (no separators, no leading zeros).
  static std::string dayKey(int year, int month, int day);
  // Whether the wheel was opened on that day. The key alone is ambiguous (11 January and
  // 1 November share "1day<year>111"), so the key holds the date it was spent on; a key that
  // holds another date does not count for this one. A key written as a plain true counts.
  static bool wasOpenedOn(int year, int month, int day);
  // Spends the day's key and flushes the store.
  static void markOpenedOn(int year, int month, int day);
  // The same for today in local time.
  static bool wasOpenedToday();
  static void markOpenedToday();

  engine::Sprite* wheel = nullptr;  // the only element that turns
  engine::Label* prizeLabel = nullptr;
  engine::Sprite* backButton = nullptr;
  // Seconds the wheel takes for its next 36° step.
  float stepDuration = 0;

 protected:
  void onTap(engine::Vec2 point) override;

 private:
  void startStep();
  // The wheel has come to rest: end every timer and claim the prize (once).
  void settle();
  // The prize label, its blink and the "bonus" request for the stored account.
  void claimPrize();

  bool turning_ = true;  // the per-frame step and the slow-down still run
  bool settled_ = false;
};
