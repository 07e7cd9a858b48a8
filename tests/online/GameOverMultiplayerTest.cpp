// The online result layer on a stand-in game screen: what it shows for each place, the totals it
// reports and what each answer does with them and with the match connection, and its buttons.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/ScreenLayer.h"
#include "game/bridges/Ludo.h"
#include "game/bridges/LudoDelegate.h"
#include "game/bridges/NativeInterface.h"
#include "game/online/GameOverMultiplayer.h"
#include "platform/engine/nodes/ParticleSystemQuad.h"
#include "platform/engine/services/Audio.h"
#include "platform/engine/services/SettingsStore.h"
#include "tests/bridges/HttpFixture.h"
#include "tests/support/GameFixture.h"

namespace {

using menus_test::Reply;
using menus_test::Wire;
using testing_support::drainHttpAnswers;
using testing_support::LoopbackHttpServer;
namespace NI = NativeInterface;

// Registering this object changes nothing by itself: each callback is empty. What the tests use is
// its address, which tells them whether the layer has left the listener registered or removed it.
struct SilentListener : LudoDelegate {
  void onNewUserJoin(const char*) override {}
  void onSocketConnection(const char*) override {}
  void onGameStart(const char*) override {}
  void onNoUserFound(const char*) override {}
  void onTurnStart(const char*) override {}
  void onDiceValue(const char*) override {}
  void onMoveResponce(const char*) override {}
  void onKillResponse(const char*) override {}
  void onLeftResponse(const char*) override {}
  void onWinResponse(const char*) override {}
  void onGameOverResponse(const char*) override {}
  void onTimeOverResponse(const char*) override {}
  void onMoveMissResponse() override {}
  void onSocketDisConnect() override {}
};

using GameStub = testing_support::ScreenStandIn;

// Each test starts from the same match: account acct-9 with 4 wins and 2 losses on record, first
// place worth 300, and a registered listener. The expected totals and bodies below are worked out
// from these numbers.
class GameOverMultiplayerTest : public menus_test::HttpFixture {
 protected:
  void SetUp() override {
    HttpFixture::SetUp();
    auto scene = engine::Scene::create();
    auto game = GameStub::create();
    // A plain pointer kept beside the scene graph. The stub belongs to the running scene, so game_
    // must not be used once the menu has replaced that scene.
    game_ = game.get();
    scene->addChild(game.get());
    runScene(scene.get());
    // The factory notes which scene it built, so that menuShown() can tell this very menu from any
    // other running scene.
    setDestinationScene(Destination::MainMenu, [this] {
      auto menu = engine::Scene::create();
      menu_ = menu.get();
      return menu;
    });
    engine::SettingsStore::shared().setStringForKey("userId", "acct-9");
    engine::SettingsStore::shared().flush();
    NI::SetWinGame(4);
    NI::SetLoosGame(2);
    multiResponse = "YOU ARE FIRST WINNER";
    multiWinAmount = 300;
    Ludo::getInstance()->setListener(&gameListener_);
  }
  // The listener is a member of the fixture and the menu factory captures `this`, so both are
  // unhooked before the fixture goes away; otherwise later tests would inherit dangling
  // references.
  void TearDown() override {
    Ludo::getInstance()->removeListener();
    setDestinationScene(Destination::MainMenu, nullptr);
    HttpFixture::TearDown();
  }

  // Shown over the stand-in screen and grown to full size, the answer not yet delivered.
  GameOverMultiplayer* show() {
    GameOverMultiplayer* layer = GameOverMultiplayer::showOver(game_);
    // An EXPECT, because gtest's ASSERT macros need a function returning void. Callers that go on
    // to use the layer check the pointer themselves.
    EXPECT_NE(layer, nullptr);
    // Long enough for the whole entrance: the last test of this file finds the layer still at
    // scale 0 after 0.5 s and at full size by 1.4 s.
    advanceSeconds(1.3);
    return layer;
  }
  // A failed ASSERT here leaves this helper and not the test that called it, so the caller's later
  // checks still run and may fail as a consequence.
  void answerAll() {
    ASSERT_TRUE(drainHttpAnswers());
    advanceFrames(1);
  }
  int disconnects() const { return hostCallCount("SocketDisconnect"); }
  // menu_ is null until the factory has run, so the first half keeps a test without a menu from
  // comparing against nothing.
  bool menuShown() const { return menu_ && director()->getRunningScene() == menu_; }

  GameStub* game_ = nullptr;
  engine::Scene* menu_ = nullptr;
  SilentListener gameListener_;
};

TEST_F(GameOverMultiplayerTest, ShowsTheResultAndCoinsOfEachPlaceWithTheSameCelebration) {
  // The server turns the report down, so no answer can bring new totals into the cases that
  // follow.
  LoopbackHttpServer server([](const Wire&) { return Reply{200, "{\"result\":false}"}; });
  GameServer::setUrl(server.url("/"));
  struct Case {
    const char* text;
    int amount;
    const char* shown;
  };
  const Case cases[] = {
      {"YOU ARE FIRST WINNER", 300, "300"},
      {"YOU ARE SECOND WINNER", 150, "150"},
      {"YOU ARE THIRD WINNER", 0, "0"},
      {"YOU ARE LOOSER", 0, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    multiResponse = c.text;
    multiWinAmount = c.amount;
    // Without this the sounds of earlier cases would add up, and the check for exactly one win.mp3
    // would fail from the second case on.
    engine::Audio::shared().clearPlayed();
    auto layer = GameOverMultiplayer::create();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->resultLabel->getString(), c.text);
    EXPECT_EQ(layer->coinsLabel->getString(), c.shown);
    // The totals are blank because the answer has not been delivered yet. The labels are filled
    // when it comes, so these two checks have to stand before the drain at the end of the loop.
    EXPECT_EQ(layer->winsLabel->getString(), "");
    EXPECT_EQ(layer->lossesLabel->getString(), "");
    EXPECT_NE(findByPicture("game_over_multiplayer.png", layer.get()), nullptr);
    bool burst = false;
    for (const auto& child : layer->getChildren())
      burst = burst || dynamic_cast<engine::ParticleSystemQuad*>(child.get()) != nullptr;
    EXPECT_TRUE(burst);
    // The last place gets the same burst and the same sound as the winners; the layer makes no
    // difference by result text.
    EXPECT_EQ(playedEffects(), std::vector<std::string>{"win.mp3"});
    // Creating a layer is enough to send a report. Collecting the answer inside the loop keeps it
    // from arriving during the next case.
    ASSERT_TRUE(drainHttpAnswers());
  }
}

TEST_F(GameOverMultiplayerTest, ReportsTheTotalsThatAlreadyCountThisMatch) {
  LoopbackHttpServer server;
  GameServer::setUrl(server.url("/"));
  // The record goes from 4 to 5 wins before the layer appears, as it would when the board has
  // already booked the win. A body with 5 shows that the layer sends the stored total as it is; a
  // 6 would mean the match was counted twice.
  NI::AddWinGame(1);
  show();
  answerAll();

  // An ASSERT, since the next line indexes the first request and would read past the end of an
  // empty list.
  ASSERT_EQ(server.requestCount(), 1u);
  const Wire wire = server.requests()[0];
  EXPECT_EQ(wire.method, "POST");
  EXPECT_EQ(wire.body,
            "{\"flag\":\"updateWinLossInfo\",\"userId\":\"acct-9\",\"wins\":5,\"loss\":2}");
  auto sent = engine::HttpClient::shared().sentRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].tag, "updateWinLossInfo");
  // The loading screen has to be taken down as often as it is put up, or the host would be left
  // covering the game.
  EXPECT_EQ(hostCallCount("ShowLoadingScreen"), 1);
  EXPECT_EQ(hostCallCount("DismissLoadingScreen"), 1);
  // The body goes to the log, the account id does not.
  EXPECT_TRUE(logContains("updateWinLossInfo"));
  EXPECT_FALSE(logContains("acct-9"));
}

// Three outcomes are told apart. A JSON object with status 200 closes the match, and replaces the
// totals when result is true and both counts are valid. A refused connection or an error status
// shows a box and leaves the match open. A 200 whose text is not a JSON object leaves the match
// open without a box.
TEST_F(GameOverMultiplayerTest, WhatEachAnswerDoesToTheTotalsAndTheMatchConnection) {
  struct Case {
    const char* name;
    int status;  // 0: the connection is refused
    const char* body;
    int winsAfter, lossAfter;
    const char* winsShown;  // "" while the labels stay empty
    const char* lossShown;
    bool failureShown;
    bool matchClosed;
  };
  const Case cases[] = {
      {"server totals", 200, R"({"result":true,"wins":12,"loss":7})", 12, 7, "12", "7", false,
       true},
      {"refused by the server", 200, R"({"result":false,"wins":12,"loss":7})", 4, 2, "4", "2",
       false, true},
      {"no result", 200, R"({"wins":12,"loss":7})", 4, 2, "4", "2", false, true},
      // Totals that are missing or no counts leave the record as it is.
      {"totals missing", 200, R"({"result":true})", 4, 2, "4", "2", false, true},
      {"one total missing", 200, R"({"result":true,"wins":12})", 4, 2, "4", "2", false, true},
      {"negative total", 200, R"({"result":true,"wins":-3,"loss":7})", 4, 2, "4", "2", false, true},
      {"total as text", 200, R"({"result":true,"wins":"12","loss":7})", 4, 2, "4", "2", false,
       true},
      {"server error", 500, R"({"result":true,"wins":12,"loss":7})", 4, 2, "", "", true, false},
      {"no connection", 0, "", 4, 2, "", "", true, false},
      {"not json", 200, "wins=12", 4, 2, "", "", false, false},
      {"json but no object", 200, "[12,7]", 4, 2, "", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case stores 12 and 7, so the record goes back to 4 and 2 before each one; a case
    // that should change nothing would otherwise start from the wrong numbers.
    NI::SetWinGame(4);
    NI::SetLoosGame(2);
    host.clearCalls();
    engine::MessageBoxLog::shared().clear();
    // Cases that close the match also remove the listener, so it is registered afresh for the next
    // one.
    Ludo::getInstance()->setListener(&gameListener_);
    LoopbackHttpServer server([&](const Wire&) { return Reply{c.status, c.body}; });
    GameServer::setUrl(c.status == 0 ? refusedUrl() : server.url("/"));

    GameOverMultiplayer* layer = show();
    ASSERT_NE(layer, nullptr);
    answerAll();

    EXPECT_EQ(NI::GetWinGame(), c.winsAfter);
    EXPECT_EQ(NI::GetLoosGame(), c.lossAfter);
    // Once an object has been answered the labels show the record as it stands afterwards: 12 and
    // 7 when accepted, 4 and 2 when turned down. With no usable answer they stay blank.
    EXPECT_EQ(layer->winsLabel->getString(), c.winsShown);
    EXPECT_EQ(layer->lossesLabel->getString(), c.lossShown);
    // Holds for all rows, the failed ones included: whatever comes back, the player is not left
    // behind the loading screen.
    EXPECT_EQ(hostCallCount("DismissLoadingScreen"), 1);
    const auto boxes = messageBoxes();
    if (c.failureShown) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "Connection failed");
      EXPECT_EQ(boxes[0].title, "Error");
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(disconnects(), c.matchClosed ? 1 : 0);
    // Connection and registration go together: a closed match has one disconnect and no listener,
    // an open one has no disconnect and keeps this listener.
    EXPECT_EQ(Ludo::getInstance()->getListener(), c.matchClosed ? nullptr : &gameListener_);

    game_->removeChildByTag(kPopupTag);
    game_->removeChildByName("overlay");
    advanceFrames(1);
  }
}

// Leaving and answering are forced into the order that is hard to get by chance: the server holds
// its reply until the menu is showing and another match has registered.
TEST_F(GameOverMultiplayerTest, MenuLeavesTheMatchOnceEvenWhenTheAnswerComesLate) {
  std::promise<void> release;
  // A shared_future can be copied into the handler together with the lambda, which a plain future
  // does not allow.
  std::shared_future<void> released = release.get_future().share();
  LoopbackHttpServer server([released](const Wire&) {
    released.wait();
    return Reply{200, R"({"result":true,"wins":12,"loss":7})"};
  });
  GameServer::setUrl(server.url("/"));
  GameOverMultiplayer* layer = show();
  ASSERT_NE(layer, nullptr);
  engine::Audio::shared().clearPlayed();

  tapNode(layer->menuButton);
  advanceFrames(1);
  EXPECT_TRUE(menuShown());
  EXPECT_EQ(playedEffects(), std::vector<std::string>{"btn.mp3"});
  // The game screen is gone, so its registration and its match go with it.
  EXPECT_EQ(disconnects(), 1);
  EXPECT_EQ(Ludo::getInstance()->getListener(), nullptr);

  // A new match has begun by the time the old answer arrives: it keeps its connection.
  SilentListener nextMatch;
  Ludo::getInstance()->setListener(&nextMatch);
  // Has to come before answerAll(): the handler is blocked on this promise, and the drain would be
  // waiting for a reply that cannot be sent.
  release.set_value();
  answerAll();
  // Still the one disconnect from the menu tap. A second would have cut off the match that began
  // in the meantime.
  EXPECT_EQ(disconnects(), 1);
  EXPECT_EQ(Ludo::getInstance()->getListener(), &nextMatch);
  EXPECT_TRUE(messageBoxes().empty());
  // Leaving the screen does not cancel the report: the late totals are still stored, though the
  // layer that asked for them is gone.
  EXPECT_EQ(NI::GetWinGame(), 12);
  // nextMatch is a local object, so it is unregistered before it goes out of scope.
  Ludo::getInstance()->removeListener();
}

TEST_F(GameOverMultiplayerTest, MenuAfterAFailedAnswerClosesTheMatchLeftOpen) {
  GameServer::setUrl(refusedUrl());
  GameOverMultiplayer* layer = show();
  ASSERT_NE(layer, nullptr);
  answerAll();
  // The starting point of the test: a refused connection leaves the match open, so closing it is
  // still up to the menu button.
  ASSERT_EQ(disconnects(), 0);

  tapNode(layer->menuButton);
  tapNode(layer->menuButton);  // a second tap before the menu appears builds no second one
  advanceFrames(1);
  EXPECT_TRUE(menuShown());
  EXPECT_EQ(disconnects(), 1);
  EXPECT_EQ(Ludo::getInstance()->getListener(), nullptr);
}

TEST_F(GameOverMultiplayerTest, ShareOpensTheShareSheetWithAnEmptyText) {
  LoopbackHttpServer server;
  GameServer::setUrl(server.url("/"));
  GameOverMultiplayer* layer = show();
  ASSERT_NE(layer, nullptr);
  answerAll();
  engine::Audio::shared().clearPlayed();

  tapNode(layer->shareButton);
  // The running pulse is what marks the button as busy; while it lasts a further tap has no
  // effect, and the button is back at scale 1 within half a second.
  EXPECT_GT(layer->shareButton->getNumberOfRunningActions(), 0);
  tapNode(layer->shareButton);  // still pulsing: not a second share
  advanceSeconds(0.5);
  EXPECT_FLOAT_EQ(layer->shareButton->getScale(), 1.0f);

  const auto shared = host.callsTo("ShareImageLudo");
  ASSERT_EQ(shared.size(), 1u);
  ASSERT_EQ(shared[0].args.size(), 1u);
  EXPECT_EQ(shared[0].args.at(0), host::HostValue(std::string()));
  // One click sound for two taps: the ignored tap is silent as well.
  EXPECT_EQ(playedEffects(), std::vector<std::string>{"btn.mp3"});
  EXPECT_FALSE(menuShown());
}

// The clock runs 0.5 s (scale 0), 1.1 s (growing) and 1.4 s (full size), with a tap on the same
// point each time. The first two must do nothing, the third opens the menu.
TEST_F(GameOverMultiplayerTest, ShownOverTheGameItTakesNoTapUntilItHasGrown) {
  LoopbackHttpServer server;
  GameServer::setUrl(server.url("/"));
  GameOverMultiplayer* layer = GameOverMultiplayer::showOver(game_);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(game_->getChildByTag(kPopupTag), layer);
  EXPECT_NE(game_->getChildByName("overlay"), nullptr);
  EXPECT_EQ(layer->getLocalZOrder(), kPopupZOrder);
  // Where the menu button stands once the layer has grown.
  const engine::Vec2 menuPoint = layer->menuButton->getPosition();

  advanceSeconds(0.5);
  EXPECT_FLOAT_EQ(layer->getScale(), 0.0f);
  // Tapped by a point noted beforehand, because a button inside a layer of scale 0 has no useful
  // place on the screen of its own.
  tap(menuPoint);
  advanceSeconds(0.6);
  tap(menuPoint);  // growing
  advanceFrames(1);
  EXPECT_FALSE(menuShown());

  advanceSeconds(0.3);
  EXPECT_FLOAT_EQ(layer->getScale(), 1.0f);
  tap(menuPoint);
  advanceFrames(1);
  EXPECT_TRUE(menuShown());
  // The answer is collected while the local server still exists.
  answerAll();
}

}  // namespace
