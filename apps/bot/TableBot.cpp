#include "apps/bot/TableBot.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <utility>

#include "core/protocol/Names.h"
#include "game/app/GameGlobals.h"
#include "game/bridges/NativeInterface.h"
#include "game/lobby/ColorSelection.h"
#include "game/lobby/JoinRoomScreen.h"
#include "game/lobby/PlayWithFriend.h"
#include "game/lobby/PlayerSelection.h"
#include "game/lobby/PrivateRoom.h"
#include "game/lobby/RoomSelection.h"
#include "game/lobby/WaitingRoom.h"
#include "game/menus/MainScreen.h"
#include "game/menus/StartScreen.h"
#include "game/online/GameOverMultiplayer.h"
#include "game/online/PlayAreaOnline.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/scene/Layer.h"

namespace bot {

using engine::Node;
using engine::Vec2;

namespace {

constexpr int kPopupTag = 5000;
// A screen is tapped once it has stood this long, and again only after a pause, so that a
// tap that did nothing (input still off, an answer on its way) is tried again calmly.
constexpr double kSettle = 0.6;
constexpr double kRetry = 4.0;
constexpr double kTapGap = 0.3;

// A JSON line: {"event":name, members...} in the order given.
class Line {
 public:
  explicit Line(const char* event) : writer_(buffer_) {
    writer_.StartObject();
    text("event", event);
  }
  Line& text(const char* key, const std::string& value) {
    writer_.Key(key);
    writer_.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    return *this;
  }
  Line& number(const char* key, long long value) {
    writer_.Key(key);
    writer_.Int64(value);
    return *this;
  }
  std::string done() {
    writer_.EndObject();
    return buffer_.GetString();
  }

 private:
  rapidjson::StringBuffer buffer_;
  rapidjson::Writer<rapidjson::StringBuffer> writer_;
};

Vec2 worldCenter(Node* node) {
  engine::Rect box = node->getBoundingBox();
  Vec2 center(box.midX(), box.midY());
  Node* parent = node->getParent();
  return parent ? parent->convertToWorldSpace(center) : center;
}

// The screen in front: the running scene's layer, then each popup opened on top of it.
Node* frontScreen() {
  engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
  if (!scene || scene->getChildren().empty())
    return nullptr;
  Node* front = nullptr;
  for (const auto& child : scene->getChildren())
    if (dynamic_cast<ScreenLayer*>(child.get()))
      front = child.get();
  while (front) {
    Node* popup = front->getChildByTag(kPopupTag);
    if (!popup)
      break;
    front = popup;
  }
  return front;
}

bool standsStill(Node* node) {
  for (Node* n = node; n; n = n->getParent())
    if (n->getNumberOfRunningActions() > 0 || n->getScale() != 1.0f)
      return false;
  return true;
}

int feeIndex(int fee) {
  for (int k = 1; k <= RoomSelection::kTables; ++k)
    if (entryFee[k] == fee)
      return k - 1;
  return -1;
}

}  // namespace

long long wallMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TableBot::TableBot(BotPlan plan, Report report)
    : plan_(std::move(plan)), report_(std::move(report)) {}

void TableBot::tapAt(Vec2 world, const char* what) {
  auto* director = engine::Director::getInstance();
  const Vec2 view = director->convertToUI(world);
  director->getEventDispatcher()->touchBegan(0, view);
  director->getEventDispatcher()->touchEnded(0, view);
  engine::log("bot: tap %s at %.2f s of game time", what, now_);
  lastTap_ = now_;
  lastTapWhat_ = what;
  ++tapsOnScreen_;
}

void TableBot::tapNode(Node* node, const char* what) {
  if (node)
    tapAt(worldCenter(node), what);
}

bool TableBot::ready(Node* screen, double settle) {
  // A touch during a scene's fade, or while the game has input off, goes nowhere: a person
  // would wait for the screen to take it rather than tap and then wait to try again.
  if (!engine::Director::getInstance()->getEventDispatcher()->isDispatching())
    return false;
  if (now_ - screenSince_ < settle || !standsStill(screen))
    return false;
  if (lastTap_ >= 0 && now_ - lastTap_ < kTapGap)
    return false;
  // The first tap on a screen goes at once; a repeat waits for the screen to answer the first.
  return tapsOnScreen_ == 0 || now_ - lastTap_ >= kRetry;
}

void TableBot::noteLog(const std::string& line) {
  namespace names = ludo::protocol;
  static const std::string kNoted[] = {std::string("ludoImpl ") + names::kLeftResponse.name,
                                       std::string("ludoImpl ") + names::kStartResponse.name,
                                       "ludoImpl GameStart",
                                       "ludoImpl NoUser",
                                       "onSocketDisConnect",
                                       "match connection: resumed",
                                       std::string("ludoImpl ") + names::kDiceResponse.name,
                                       std::string("ludoImpl ") + names::kMoveResponse.name};
  // The listener's own line (the host's thread logs "NoUserResponse" first).
  if (line.rfind("ludoImpl NoUser ", 0) == 0)
    noOpponents_ = true;
  for (const std::string& prefix : kNoted)
    if (line.rfind(prefix, 0) == 0) {
      report_(Line("log").text("line", prefix).number("t", wallMicros()).done());
      return;
    }
}

void TableBot::step(double now) {
  now_ = now;
  if (done_)
    return;
  Node* screen = frontScreen();
  if (!screen)
    return;
  if (screen != lastScreen_) {
    lastScreen_ = screen;
    screenSince_ = now;
    tapsOnScreen_ = 0;
  }

  if (auto* start = dynamic_cast<StartScreen*>(screen)) {
    if (ready(screen, kSettle))
      tapNode(start->guestButton, "guest");
  } else if (auto* menu = dynamic_cast<MainScreen*>(screen)) {
    backAtMenu();
    Node* button = plan_.way == BotPlan::Way::Table ? menu->onlineButton : menu->friendsButton;
    // A mode button answers once it has slid in, when its breathing is all it runs.
    if (!done_ && button->getNumberOfRunningActions() == 1 && ready(screen, kSettle))
      tapNode(button, "online");
  } else if (auto* count = dynamic_cast<PlayerSelection*>(screen)) {
    const int choice = plan_.players - 2;
    if (ready(screen, kSettle / 2)) {
      if (!count->checkMarks[choice]->isVisible())
        tapNode(count->checkMarks[choice], "players");
      else
        tapNode(count->playButton, "players-play");
      tapsOnScreen_ = count->checkMarks[choice]->isVisible() ? tapsOnScreen_ : 0;
    }
  } else if (auto* colour = dynamic_cast<ColorSelection*>(screen)) {
    if (ready(screen, kSettle / 2)) {
      if (!colour->markers[plan_.colour]->isVisible()) {
        tapNode(colour->markers[plan_.colour], "colour");
        tapsOnScreen_ = 0;
      } else {
        tapNode(colour->playButton, "colour-play");
      }
    }
  } else if (auto* tables = dynamic_cast<RoomSelection*>(screen)) {
    const int k = feeIndex(plan_.fee);
    if (k >= 0 && ready(screen, kSettle / 2))
      tapNode(tables->tableButtons[k], "table");
  } else if (auto* friends = dynamic_cast<PlayWithFriend*>(screen)) {
    if (ready(screen, kSettle))
      tapNode(
          plan_.way == BotPlan::Way::JoinRoom ? friends->joinRoomButton : friends->createRoomButton,
          "friends");
  } else if (auto* room = dynamic_cast<PrivateRoom*>(screen)) {
    // The code comes from the game server; the friend needs it before the room is worth opening.
    const std::string& code = room->codeLabel->getString();
    if (!code.empty() && code != roomReported_) {
      roomReported_ = code;
      report_(Line("room").text("code", code).done());
    }
    if (!code.empty() && ready(screen, kSettle))
      tapNode(room->playButton, "room-play");
  } else if (auto* join = dynamic_cast<JoinRoomScreen*>(screen)) {
    if (ready(screen, kSettle)) {
      if (join->codeBox->getText() != plan_.roomCode) {
        tapNode(join->codeBox, "code-box");
        join->codeBox->setText(plan_.roomCode);  // what the on-screen keyboard would type
        tapsOnScreen_ = 0;
      } else {
        tapNode(join->joinButton, "join");
      }
    }
  } else if (auto* waiting = dynamic_cast<WaitingRoom*>(screen)) {
    if (!inMatch_)
      report_(Line("waiting").number("t", wallMicros()).done());
    inMatch_ = true;
    resultReported_ = false;
    // Nobody came: leave the room and try again, as a player would.
    if (noOpponents_ && ready(screen, kSettle)) {
      noOpponents_ = false;
      inMatch_ = false;
      tapNode(waiting->backButton, "leave-room");
    }
  } else if (auto* board = dynamic_cast<PlayAreaOnline*>(screen)) {
    inMatch_ = true;
    watchTokens(board);
    playTurn(board);
  } else if (auto* result = dynamic_cast<GameOverMultiplayer*>(screen)) {
    if (auto* under = dynamic_cast<PlayAreaOnline*>(result->getParent()))
      watchTokens(under);
    finishMatch(result);
  }
}

void TableBot::playTurn(PlayAreaOnline* board) {
  if (!board->hasSeats() || !board->isLocalTurn() || (lastTap_ >= 0 && now_ - lastTap_ < kTapGap))
    return;
  if (board->diceReady && turnRemainSec > 0) {
    report_(Line("die").number("t", wallMicros()).done());
    tapNode(board->dieSprite, "die");
    return;
  }
  if (board->tokenChosen || board->moveSent)
    return;
  const int seat = board->mySeat;
  for (int k = 0; k < 4; ++k) {
    if (!board->movableTokens[seat][k])
      continue;
    engine::Sprite* token = board->tokens[seat][k];
    const std::string& state = token->getName();
    const int place = token->getTag();
    // A token on the board is chosen by its square, as a finger on the square would.
    Node* target = token;
    if (state == PlayAreaOnline::kOutHouse && place >= 0 &&
        place < static_cast<int>(board->squareSprites.size()))
      target = board->squareSprites[place];
    else if (state == PlayAreaOnline::kInOwnPath && place >= 0 &&
             place < static_cast<int>(board->homeSquareSprites[seat].size()))
      target = board->homeSquareSprites[seat][place];
    tapNode(target, "token");
    return;
  }
}

void TableBot::watchTokens(PlayAreaOnline* board) {
  for (int s = 0; s < 4; ++s) {
    if (s == board->mySeat)
      continue;
    for (int k = 0; k < 4; ++k) {
      engine::Sprite* token = board->tokens[s][k];
      if (!token)
        continue;
      const Vec2 at = token->getPosition();
      auto it = tokenPlaces_.find(token);
      if (it != tokenPlaces_.end() && (it->second.x != at.x || it->second.y != at.y) &&
          at.x < 50000 && it->second.x < 50000 && !moving_[token]) {
        report_(Line("moved").number("seat", s).number("t", wallMicros()).done());
        if (firstMoveSeen_ < 0) {
          firstMoveSeen_ = now_;
          snapshot_ = "moving";
        }
      }
      moving_[token] = it != tokenPlaces_.end() && (it->second.x != at.x || it->second.y != at.y);
      tokenPlaces_[token] = at;
    }
  }
}

std::string TableBot::takeSnapshotRequest() {
  if (snapshotsTaken_ == 1 && snapshot_.empty() && now_ - firstMoveSeen_ >= 0.5)
    snapshot_ = "after";
  if (snapshot_.empty() || snapshotsTaken_ >= 2)
    return {};
  ++snapshotsTaken_;
  return std::exchange(snapshot_, std::string());
}

void TableBot::finishMatch(GameOverMultiplayer* result) {
  if (resultReported_)
    return;
  // The totals show once the game server has answered; a server that never answers still ends
  // the match for this bot after a while.
  const bool answered = !result->winsLabel->getString().empty();
  if (!answered && now_ - screenSince_ < 30)
    return;
  resultReported_ = true;
  inMatch_ = false;
  ++matchesDone_;
  report_(Line("result")
              .text("text", result->resultLabel->getString())
              .text("coinsWon", result->coinsLabel->getString())
              .number("coins", NativeInterface::GetCoins())
              .number("wins", NativeInterface::GetWinGame())
              .number("losses", NativeInterface::GetLoosGame())
              .text("totals", answered ? "server" : "none")
              .done());
  if (plan_.matches > 0 && matchesDone_ >= plan_.matches) {
    done_ = true;
    return;
  }
  tapNode(result->menuButton, "menu");
}

void TableBot::backAtMenu() {
  if (!inMatch_)
    return;
  // Back at the menu without a result: the match ended for this player some other way.
  inMatch_ = false;
  tokenPlaces_.clear();
  moving_.clear();
  report_(Line("menu").number("coins", NativeInterface::GetCoins()).done());
  if (plan_.matches > 0) {
    done_ = true;
    exitCode_ = 3;
  }
}

}  // namespace bot
