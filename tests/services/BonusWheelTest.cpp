// The daily bonus wheel over a stand-in menu: where the spin lands for a drawn start speed, what
// goes to the game server and what each kind of answer does, the back button during and after
// the spin, and the once-a-day key.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "game/app/ScreenLayer.h"
#include "game/bridges/NativeInterface.h"
#include "game/services/FourtuneWheel.h"
#include "platform/engine/nodes/ParticleSystemQuad.h"
#include "platform/engine/services/Calendar.h"
#include "platform/engine/services/HttpClient.h"
#include "platform/engine/services/Random.h"
#include "platform/engine/services/SettingsStore.h"
#include "tests/bridges/HttpFixture.h"
#include "tests/support/GameFixture.h"

namespace {

using menus_test::Reply;
using menus_test::Wire;
using testing_support::drainHttpAnswers;
using testing_support::LoopbackHttpServer;
namespace NI = NativeInterface;

engine::SettingsStore& store() {
  return engine::SettingsStore::shared();
}

using MenuStub = testing_support::ScreenStandIn;

// A seed whose first draw of the shared generator gives a start speed u within [lo, hi].
std::pair<unsigned, double> seedFor(double lo, double hi) {
  for (unsigned seed = 1;; ++seed) {
    std::mt19937 probe(seed);
    const double u = static_cast<double>(probe()) / 4294967295.0;
    if (u >= lo && u <= hi)
      return {seed, u};
  }
}

// The number of 36° steps the wheel makes, worked out from the timeline alone: the first step
// lasts d0; the slow-down adds 0.1 s every 0.8 s, every 0.15 s once past 1.0 s, and ends the
// spin at the tick that finds it past 1.1 s; each step lasts what was current when it began,
// and the step under way at the end still finishes.
int stepsFor(double d0) {
  std::vector<std::pair<double, double>> changes;
  double t = 0, d = d0, interval = 0.8, end = 0;
  for (;;) {
    t += interval;
    if (d > 1.1) {
      end = t;
      break;
    }
    d += 0.1;
    changes.emplace_back(t, d);
    if (d > 1.0)
      interval = 0.15;
  }
  int steps = 0;
  for (double s = 0; s < end; ++steps) {
    double current = d0;
    for (auto [at, value] : changes)
      if (at <= s)
        current = value;
    s += current;
  }
  return steps;
}

class BonusWheelTest : public menus_test::HttpFixture {
 protected:
  void SetUp() override {
    HttpFixture::SetUp();
    auto scene = engine::Scene::create();
    auto menu = MenuStub::create();
    menu_ = menu.get();
    scene->addChild(menu.get());
    runScene(scene.get());
    store().setStringForKey("userId", "acct-7");
    store().setStringForKey("userName", "Pat");
    store().setIntegerForKey("avatarImage", 7);
    store().flush();
    NI::SetCoins(300);
  }

  void serve(LoopbackHttpServer& server) { GameServer::setUrl(server.url("/")); }

  FourtuneWheel* open() {
    FourtuneWheel* wheel = FourtuneWheel::openOver(menu_);
    EXPECT_NE(wheel, nullptr);
    return wheel;
  }
  FourtuneWheel* wheelShown() const {
    return dynamic_cast<FourtuneWheel*>(menu_->getChildByTag(kPopupTag));
  }
  // Well past the end of any spin (8.3 s and the last step of at most 1.16 s).
  void spinOut(float dt = 1.0f / 60) { advanceSeconds(10, dt); }
  static int sentCount() {
    return static_cast<int>(engine::HttpClient::shared().sentRequests().size());
  }
  static std::string bonusBody(const std::string& userId, int coin) {
    return "{\"flag\":\"bonus\",\"userId\":\"" + userId + "\",\"coin\":" + std::to_string(coin) +
           "}";
  }
  template <typename T>
  static T* childOf(engine::Node* parent, const std::function<bool(T*)>& match) {
    for (const auto& child : parent->getChildren()) {
      auto* node = dynamic_cast<T*>(child.get());
      if (node && match(node))
        return node;
    }
    return nullptr;
  }
  static engine::Label* paidLabel(FourtuneWheel* wheel) {
    return childOf<engine::Label>(
        wheel, [](engine::Label* l) { return l->getString().rfind("+ ", 0) == 0; });
  }
  static bool bursting(FourtuneWheel* wheel) {
    return childOf<engine::ParticleSystemQuad>(
               wheel, [](engine::ParticleSystemQuad*) { return true; }) != nullptr;
  }
  // Takes the popup and its overlay away at once, ready for the next case.
  void closeWheel() {
    menu_->removeChildByTag(kPopupTag);
    menu_->removeChildByName("overlay");
    advanceFrames(1);
  }

  MenuStub* menu_ = nullptr;
  FourtuneWheel* last_ = nullptr;
};

TEST_F(BonusWheelTest, TheDrawnStartSpeedDecidesWhereTheWheelRestsAtAnyFrameRate) {
  LoopbackHttpServer server([](const Wire&) { return Reply{200, "{\"coin\":900}"}; });
  serve(server);
  const std::pair<double, double> ranges[] = {{0, 0.02}, {0.45, 0.55}, {0.98, 1}};
  for (auto [lo, hi] : ranges) {
    auto [seed, u] = seedFor(lo, hi);
    const double d0 = 0.03 + 0.03 * u;
    float rested = -1;
    for (float dt : {1.0f / 60, 1.0f / 13}) {
      SCOPED_TRACE("u=" + std::to_string(u) + " dt=" + std::to_string(dt));
      engine::Random::shared().generator().seed(seed);
      engine::HttpClient::shared().clearSentRequests();
      FourtuneWheel* wheel = open();
      ASSERT_NE(wheel, nullptr);
      EXPECT_NEAR(wheel->stepDuration, d0, 1e-6);

      // The first steps go at the drawn speed, back to back.
      advanceSeconds(5 * d0, dt);
      EXPECT_NEAR(wheel->wheel->getRotation(), 180, 0.5);
      // Still turning just before the slow-down ends; nothing asked yet.
      advanceSeconds(8.2 - 5 * d0, dt);
      EXPECT_GT(wheel->wheel->getNumberOfRunningActions(), 0);
      EXPECT_EQ(sentCount(), 0);

      spinOut(dt);
      const float rotation = wheel->wheel->getRotation();
      EXPECT_FLOAT_EQ(rotation, 36.0f * static_cast<float>(stepsFor(d0)));
      const int prize = FourtuneWheel::prizeForRotation(rotation);
      EXPECT_EQ(wheel->prizeLabel->getString(), std::to_string(prize));
      auto sent = engine::HttpClient::shared().sentRequests();
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].tag, "bonus");
      EXPECT_EQ(sent[0].body, bonusBody("acct-7", prize));
      if (rested >= 0) {
        EXPECT_EQ(rotation, rested) << "the frame rate changed where the wheel rests";
      }
      rested = rotation;

      ASSERT_TRUE(drainHttpAnswers());
      closeWheel();
    }
  }
}

TEST_F(BonusWheelTest, EachSegmentPaysItsPrize) {
  const std::pair<float, int>
      cases[] =
          {
              {0, 600},   {36, 500},   {72, 400},      {108, 300}, {144, 200},
              {180, 100}, {216, 1000}, {252, 900},     {288, 800}, {324, 700},
              {720, 600}, {756, 500},  {35.999f, 500},  // a hair short of a step still shows that
                                                        // step's segment
          };
  for (auto [rotation, prize] : cases)
    EXPECT_EQ(FourtuneWheel::prizeForRotation(rotation), prize) << rotation;
}

TEST_F(BonusWheelTest, WhatEachAnswerToTheBonusDoes) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    bool refused;
    int coinsAfter;
    bool failureShown;
    const char* paid;  // the flying label, or null
  };
  const Case cases[] = {
      {"credited", 200, "{\"coin\":1750}", false, 1750, false, "+ 1750 "},
      {"server error", 500, "{\"coin\":1750}", false, 300, true, nullptr},
      {"refused", 0, "", true, 300, true, nullptr},
      {"not json", 200, "coin=1750", false, 300, false, nullptr},
      {"coin not a number", 200, "{\"coin\":\"1750\"}", false, 300, false, nullptr},
      {"coin missing changes nothing", 200, "{}", false, 300, false, nullptr},
      {"an answer that only says it worked", 200, "{\"result\":true}", false, 300, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NI::SetCoins(300);
    host.clearCalls();
    engine::MessageBoxLog::shared().clear();
    LoopbackHttpServer server([&](const Wire&) { return Reply{c.status, c.body}; });
    if (c.refused)
      GameServer::setUrl(refusedUrl());
    else
      serve(server);
    // The answer comes once the wheel has rested, not while game time runs on without it.
    server.holdReplies();

    last_ = open();
    ASSERT_NE(last_, nullptr);
    spinOut();
    server.releaseReplies();
    ASSERT_TRUE(drainHttpAnswers());
    advanceFrames(1);

    EXPECT_EQ(NI::GetCoins(), c.coinsAfter);
    EXPECT_EQ(hostCallCount("ShowLoadingScreen"), 1);
    EXPECT_EQ(hostCallCount("DismissLoadingScreen"), 1);
    std::vector<engine::MessageBoxLog::Shown> boxes = messageBoxes();
    if (c.failureShown) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "Connection failed");
      EXPECT_EQ(boxes[0].title, "Error");
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    engine::Label* paid = paidLabel(last_);
    if (c.paid) {
      ASSERT_NE(paid, nullptr);
      EXPECT_EQ(paid->getString(), c.paid);
      EXPECT_TRUE(bursting(last_));
      // It flies to the coin counter and goes.
      advanceSeconds(0.8);
      EXPECT_EQ(paidLabel(last_), nullptr);
    } else {
      EXPECT_EQ(paid, nullptr);
    }
    if (!c.refused) {
      EXPECT_EQ(server.requestCount(), 1u);
    }
    closeWheel();
  }
}

TEST_F(BonusWheelTest, AGuestIsRegisteredFirstAndPaidRightAfter) {
  struct Case {
    const char* name;
    Reply join;
    Reply bonus;
    int requests;
    std::string userIdAfter;
    int coinsAfter;
    bool failureShown;
  };
  const Reply joined{200,
                     "{\"userId\":\"new-9\",\"userName\":\"Guest 1\",\"image\":4,\"coin\":650}"};
  const Case cases[] = {
      {"both answer", joined, Reply{200, "{\"coin\":1150}"}, 2, "new-9", 1150, false},
      // The account is kept although the prize then fails.
      {"bonus fails", joined, Reply{503, "{}"}, 2, "new-9", 650, true},
      {"join lacks an id", Reply{200, "{\"userName\":\"G\",\"coin\":650}"}, Reply{}, 1, "", 300,
       false},
      {"join gives an empty id", Reply{200, "{\"userId\":\"\",\"userName\":\"G\",\"coin\":650}"},
       Reply{}, 1, "", 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store().setStringForKey("userId", "");
    store().setStringForKey("userName", "Pat");
    store().flush();
    NI::SetCoins(300);
    engine::MessageBoxLog::shared().clear();
    LoopbackHttpServer server([&](const Wire& wire) {
      return wire.body.find("guestJoin") != std::string::npos ? c.join : c.bonus;
    });
    serve(server);
    server.holdReplies();

    last_ = open();
    ASSERT_NE(last_, nullptr);
    spinOut();
    // The prize waits for the account.
    EXPECT_EQ(last_->prizeLabel->getString(), "");
    server.releaseReplies();
    ASSERT_TRUE(drainHttpAnswers());
    advanceFrames(1);

    std::vector<Wire> wire = server.requests();
    ASSERT_EQ(static_cast<int>(wire.size()), c.requests);
    EXPECT_EQ(wire[0].body,
              "{\"flag\":\"guestJoin\",\"userName\":\"Pat\",\"image\":7,\"coin\":300}");
    if (c.requests == 2) {
      const int prize = FourtuneWheel::prizeForRotation(last_->wheel->getRotation());
      EXPECT_EQ(wire[1].body, bonusBody("new-9", prize));
      EXPECT_EQ(last_->prizeLabel->getString(), std::to_string(prize));
      EXPECT_EQ(store().getStringForKey("userName"), "Guest 1");
      EXPECT_EQ(store().getIntegerForKey("avatarImage"), 4);
    } else {
      EXPECT_EQ(last_->prizeLabel->getString(), "");
    }
    EXPECT_EQ(store().getStringForKey("userId"), c.userIdAfter);
    EXPECT_EQ(NI::GetCoins(), c.coinsAfter);
    EXPECT_EQ(messageBoxes().size(), c.failureShown ? 1u : 0u);
    closeWheel();
    store().setIntegerForKey("avatarImage", 7);
  }
}

TEST_F(BonusWheelTest, BackDoesNothingWhileTheWheelTurnsAndClosesOnceItRests) {
  LoopbackHttpServer server([](const Wire&) { return Reply{200, "{\"coin\":800}"}; });
  serve(server);
  FourtuneWheel* wheel = open();
  ASSERT_NE(wheel, nullptr);
  for (double at : {0.5, 4.0, 8.25}) {
    advanceSeconds(at - director()->getTime());
    tapNode(wheel->backButton);
    advanceFrames(1);
    EXPECT_EQ(wheelShown(), wheel) << "at " << at;
    EXPECT_TRUE(playedEffects().empty());
  }
  // Taps elsewhere on the popup do nothing either, and the menu below never sees them.
  spinOut();
  tapNode(wheel->wheel);
  advanceFrames(1);
  EXPECT_EQ(wheelShown(), wheel);

  tapNode(wheel->backButton);
  advanceFrames(2);
  EXPECT_EQ(wheelShown(), nullptr);
  EXPECT_EQ(menu_->getChildByName("overlay"), nullptr);
  EXPECT_EQ(playedEffects(), std::vector<std::string>{"btn.mp3"});
  ASSERT_TRUE(drainHttpAnswers());
  // Closed before the answer came: the prize is still credited.
  EXPECT_EQ(NI::GetCoins(), 800);
}

TEST_F(BonusWheelTest, BackRightAfterTheWheelRestsStillClaimsThePrize) {
  LoopbackHttpServer server([](const Wire&) { return Reply{200, "{\"coin\":1300}"}; });
  serve(server);
  FourtuneWheel* wheel = open();
  ASSERT_NE(wheel, nullptr);
  advanceSeconds(8.2);
  // Short frames up to the moment the last step ends, before the next stop check.
  while (wheel->wheel->getNumberOfRunningActions() > 0)
    advanceFrames(1, 1.0f / 1000);
  ASSERT_EQ(sentCount(), 0) << "the stop check came first; this case needs another seed";

  tapNode(wheel->backButton);
  advanceFrames(2);
  EXPECT_EQ(wheelShown(), nullptr);
  auto sent = engine::HttpClient::shared().sentRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].tag, "bonus");
  ASSERT_TRUE(drainHttpAnswers());
  EXPECT_EQ(NI::GetCoins(), 1300);
}

TEST_F(BonusWheelTest, TheDayKeyIsSpentByOpeningAndCountsForThatDayOnly) {
  EXPECT_EQ(FourtuneWheel::dayKey(2024, 3, 7), "1day202437");
  EXPECT_EQ(FourtuneWheel::dayKey(2024, 12, 31), "1day20241231");

  // 11 January and 1 November share a key; spending one must not spend the other.
  FourtuneWheel::markOpenedOn(2024, 1, 11);
  EXPECT_TRUE(FourtuneWheel::wasOpenedOn(2024, 1, 11));
  EXPECT_FALSE(FourtuneWheel::wasOpenedOn(2024, 11, 1));
  EXPECT_FALSE(FourtuneWheel::wasOpenedOn(2024, 1, 12));
  EXPECT_FALSE(FourtuneWheel::wasOpenedOn(2025, 1, 11));
  // A reader that takes the key as a flag sees it set, and a key set as a flag counts.
  EXPECT_TRUE(store().getBoolForKey("1day2024111"));
  store().setBoolForKey("1day202455", true);
  EXPECT_TRUE(FourtuneWheel::wasOpenedOn(2024, 5, 5));

  // Today is the calendar's: on 11 January the key spent above counts, on 1 November it does not.
  engine::Calendar::shared().setToday({2024, 1, 11});
  EXPECT_TRUE(FourtuneWheel::wasOpenedToday());
  engine::Calendar::shared().setToday({2024, 11, 1});
  EXPECT_FALSE(FourtuneWheel::wasOpenedToday());

  // Opening spends today's key, whether or not anything is won; it outlives the store's file.
  ASSERT_NE(FourtuneWheel::openOver(menu_), nullptr);
  store().close();
  EXPECT_TRUE(FourtuneWheel::wasOpenedToday());
  // The popup grows in over the dimming overlay.
  EXPECT_NE(menu_->getChildByName("overlay"), nullptr);
  EXPECT_FLOAT_EQ(wheelShown()->getScale(), 0);
  advanceSeconds(0.25);
  EXPECT_FLOAT_EQ(wheelShown()->getScale(), 1);
}

}  // namespace
