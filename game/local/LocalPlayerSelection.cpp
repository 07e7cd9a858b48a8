/*
 * Lets people sharing a device choose how many play, their names and their colours, and starts the
 * board with that choice. init builds three row sets on the panel and shows one; onTap changes the
 * count or a colour, and redrawTicks then moves the ticks to match. The choice lives in globals:
 * PlayerType selects the shown set, and coloreStack holds one colour per row, -1 for none. play
 * turns the rows into selectedColor and userNameStack, which must be filled before the board scene
 * is created, because its init reads them.
 */
#include "game/local/LocalPlayerSelection.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game/app/GameGlobals.h"
#include "game/app/SceneHelpers.h"
#include "game/local/PlayAreaLocal.h"
#include "platform/engine/actions/Action.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Director.h"

using engine::Vec2;

namespace {

constexpr Vec2 kCountButtonPos[LocalPlayerSelection::kSets] = {{208, 546}, {328, 546}, {448, 546}};
constexpr const char* kCountPicture[LocalPlayerSelection::kSets] = {"btn_2p.png", "btn_3p.png",
                                                                    "btn_4p.png"};
constexpr const char* kCountPictureChosen[LocalPlayerSelection::kSets] = {
    "btn_2p_select.png", "btn_3p_select.png", "btn_4p_select.png"};
constexpr Vec2 kPlayPos{328, 110};

// Rows sit on two lines; the two-player set uses one centred column, the larger sets two.
constexpr float kNameY[2] = {451, 305};
constexpr float kStripY[2] = {381.5f, 238.5f};
constexpr float kSpotY[2] = {383.5f, 238.5f};
constexpr float kCentreSpotX[4] = {244.5f, 299.5f, 355.5f, 410.5f};
constexpr float kColumnSpotX[2][4] = {{109.5f, 164.5f, 220.5f, 275.5f},
                                      {379.5f, 434.5f, 490.5f, 545.5f}};
constexpr float kCentreX = 327.5f;
constexpr float kColumnX[2] = {192.5f, 462.5f};
// Half the size of the area around a spot that counts as a tap on it.
constexpr float kSpotHalfWidth = 27.5f;
// Spots in a row are 55 or 56 apart, so areas 55 wide meet at most at their edges.
constexpr float kSpotHalfHeight = 26;

constexpr engine::Size kNameBoxSize{216, 53};
constexpr int kNameLength = 13;
constexpr int kNameBoxZ = 50;

int rowCount(int set) {
  return set + 2;
}

float rowX(int set, int row) {
  return set == 0 ? kCentreX : kColumnX[row % 2];
}

int rowLine(int set, int row) {
  return set == 0 ? row : row / 2;
}

void showSet(engine::Node* set, bool shown) {
  // Hidden as well as scaled away, so the name boxes of a hidden set take no taps.
  set->setScale(shown ? 1.0f : 0.0f);
  set->setVisible(shown);
}

}  // namespace

// Serves both the ticks and the tap test, so a tick always stands where its colour is tapped. The
// colour indexes a table of four and must be 0 to 3.
Vec2 LocalPlayerSelection::spotPosition(int set, int row, int colour) {
  const float x = set == 0 ? kCentreSpotX[colour] : kColumnSpotX[row % 2][colour];
  return {x, kSpotY[rowLine(set, row)]};
}

engine::RefPtr<engine::Scene> LocalPlayerSelection::createScene() {
  return createSceneWith<LocalPlayerSelection>();
}

engine::RefPtr<LocalPlayerSelection> LocalPlayerSelection::create() {
  return engine::createNode<LocalPlayerSelection>();
}

bool LocalPlayerSelection::init() {
  if (!PopupLayer::init())
    return false;
  panel = createSprite(this, "local_multiplayer_screen.png",
                       Vec2(winSize.width / 2, winSize.height / 2), engine::kInvalidTag, 0);
  for (int i = 0; i < kSets; ++i) {
    countButtons[i] = createSprite(panel, i == 0 ? kCountPictureChosen[i] : kCountPicture[i],
                                   kCountButtonPos[i], engine::kInvalidTag, 1);
  }
  playButton = createSprite(panel, "btn_play.png", kPlayPos, engine::kInvalidTag, 1);
  backButton =
      createSprite(this, "btn_back.png", Vec2(70, winSize.height - 70), engine::kInvalidTag, 1);
  backButton->setScale(0);
  backButton->runAction(engine::Sequence::create(
      {engine::DelayTime::create(0.3f), engine::ScaleTo::create(0.1f, 1.0f)}));

  // Each set has its own name boxes, so names typed in one set stay there while another is shown.
  for (int set = 0; set < kSets; ++set) {
    auto node = engine::Node::create();
    panel->addChild(node.get(), 2);
    rowSets[set] = node.get();
    for (int row = 0; row < rowCount(set); ++row) {
      const int line = rowLine(set, row);
      auto box = engine::TextBox::create(kNameBoxSize, "textBox.png");
      box->setAnchorPoint(Vec2(0.5f, 0.5f));
      box->setPosition(rowX(set, row) + 0.5f, kNameY[line]);
      box->setFont("phagspab_4.ttf", 24);
      box->setFontColor(engine::Color3B::WHITE);
      box->setPlaceholderFontColor(engine::Color3B::WHITE);
      box->setMaxLength(kNameLength);
      box->setText("Player " + std::to_string(row + 1));
      node->addChild(box.get(), kNameBoxZ);
      nameBoxes[set][row] = box.get();
      colourStrips[set][row] = createSprite(
          node.get(), "colors.png", Vec2(rowX(set, row), kStripY[line]), engine::kInvalidTag, 1);
      ticks[set][row] = createSprite(node.get(), "btn_select_2.png", spotPosition(set, row, 0),
                                     engine::kInvalidTag, 2);
    }
    showSet(node.get(), set == 0);
  }
  // Opens with two players on the opposite colours 0 and 2, in step with the set and the button
  // shown above. Whatever an earlier game left in these globals is dropped.
  PlayerType = kTwoPlayers;
  coloreStack[0] = 0;
  coloreStack[1] = 2;
  coloreStack[2] = -1;
  coloreStack[3] = -1;
  redrawTicks();
  return true;
}

// PlayerType 4, 5 and 6 give sets 0, 1 and 2; the clamp keeps any other value a valid index.
int LocalPlayerSelection::shownSet() const {
  return std::clamp(PlayerType - 4, 0, kSets - 1);
}

// Touches the ticks of the shown set alone. A row without a colour has no spot, so its tick is
// hidden instead of moved.
void LocalPlayerSelection::redrawTicks() {
  const int set = shownSet();
  for (int row = 0; row < rowCount(set); ++row) {
    const int colour = coloreStack[row];
    engine::Sprite* tick = ticks[set][row];
    tick->setVisible(colour >= 0 && colour < 4);
    if (tick->isVisible())
      tick->setPosition(spotPosition(set, row, colour));
  }
}

// Resets the colours on each call, so earlier choices are lost. In the larger sets each row starts
// with its own number as colour, which makes the colours distinct from the start.
void LocalPlayerSelection::chooseCount(int set) {
  press(countButtons[set]);
  for (int i = 0; i < kSets; ++i) {
    showSet(rowSets[i], false);
    countButtons[i]->setTexture(i == set ? kCountPictureChosen[i] : kCountPicture[i]);
  }
  PlayerType = kTwoPlayers + set;
  for (int row = 0; row < kRows; ++row)
    coloreStack[row] = -1;
  if (set == 0) {
    coloreStack[0] = 0;
    coloreStack[1] = 2;
  } else {
    for (int row = 0; row < rowCount(set); ++row)
      coloreStack[row] = row;
  }
  showSet(rowSets[set], true);
  redrawTicks();
}

// Keeps the colours of the shown rows distinct; play needs that to find the one left unused.
void LocalPlayerSelection::chooseColour(int row, int colour) {
  const int rows = rowCount(shownSet());
  if (rows == 2) {
    // The two seats sit opposite each other, so their colours are opposite too.
    coloreStack[row] = colour;
    // Colour 3 in one row gives the other (3 + 2) % 4 = 1.
    coloreStack[1 - row] = (colour + 2) % 4;
  } else {
    // A taken colour is swapped, not refused: with rows on 0, 1, 2, row 0 choosing 2 hands its 0
    // to row 2. A free colour finds no holder and is just taken.
    for (int other = 0; other < rows; ++other) {
      if (other != row && coloreStack[other] == colour) {
        coloreStack[other] = coloreStack[row];
        break;
      }
    }
    coloreStack[row] = colour;
  }
  redrawTicks();
}

void LocalPlayerSelection::play() {
  press(playButton);
  for (std::string& name : userNameStack)
    name.clear();
  const int set = shownSet();
  const int rows = rowCount(set);
  auto nameOf = [&](int row) { return nameBoxes[set][row]->getText(); };
  if (rows == 2) {
    selectedColor = coloreStack[0];
    userNameStack[0] = nameOf(0);
    // With two players names are stored by seat, 0 and 2; with more they are stored by colour.
    // PlayAreaLocal::seatName reads them back in the same way.
    userNameStack[2] = nameOf(1);
    // Equal names, two empty ones included, end the start here and leave the selection open.
    if (userNameStack[0] == userNameStack[2])
      return;
  } else {
    bool used[4] = {};
    for (int row = 0; row < rows; ++row) {
      if (coloreStack[row] < 0 || coloreStack[row] > 3)
        return;
      used[coloreStack[row]] = true;
    }
    // Seat 0 plays the colour after the unused one, so the three players fill seats 0 to 2.
    const int unused = static_cast<int>(std::find(used, used + 4, false) - used);
    // With colours 0, 1 and 3 taken, unused is 2 and seat 0 gets 3; seats 1 and 2 follow with 0
    // and 1, and the empty seat 3 is left with 2. With four rows the search ends at 4 and seat 0
    // gets colour 0.
    selectedColor = rows == 3 ? (unused + 1) % 4 : 0;
    for (int row = 0; row < rows; ++row)
      userNameStack[coloreStack[row]] = nameOf(row);
  }
  // The game screen switches input on again while it is built.
  Touch_Disable();
  auto game = PlayAreaLocal::createScene();
  // A failed build may not have reached its own Touch_Enable, so input is switched on here;
  // otherwise this screen would stay dead.
  if (!game) {
    engine::log("r-> local game screen could not be built");
    Touch_Enable();
    return;
  }
  engine::Director::getInstance()->replaceScene(game.get());
}

void LocalPlayerSelection::onTap(Vec2 point) {
  for (int i = 0; i < kSets; ++i) {
    // The count buttons are children of the panel, so the tap is converted to panel coordinates
    // first; the back button lies on this layer and takes the point as it is.
    if (hits(countButtons[i], panel->convertToNodeSpace(convertToWorldSpace(point)))) {
      chooseCount(i);
      return;
    }
  }
  if (hits(backButton, point)) {
    TapSound();
    close();
    return;
  }
  // Taps are ignored while the button still runs an action, so play is not entered again during
  // it.
  if (buttonHit(playButton, this, point) && playButton->getNumberOfRunningActions() == 0) {
    play();
    return;
  }
  const int set = shownSet();
  const Vec2 local = rowSets[set]->convertToNodeSpace(convertToWorldSpace(point));
  for (int row = 0; row < rowCount(set); ++row) {
    for (int colour = 0; colour < 4; ++colour) {
      const Vec2 spot = spotPosition(set, row, colour);
      if (std::fabs(local.x - spot.x) <= kSpotHalfWidth &&
          std::fabs(local.y - spot.y) <= kSpotHalfHeight) {
        chooseColour(row, colour);
        return;
      }
    }
  }
}
