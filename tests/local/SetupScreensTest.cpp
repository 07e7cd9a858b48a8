// The set-up popups before a game: the player count for the computer and online modes, and the
// pass-and-play set-up of count, names and colours, driven by taps over a stand-in menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/app/ScreenLayer.h"
#include "game/bridges/Ludo.h"
#include "game/lobby/ColorSelection.h"
#include "game/lobby/PlayerSelection.h"
#include "game/local/LocalPlayerSelection.h"
#include "game/local/PlayAreaLocal.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/GameFixture.h"

namespace {

using engine::Vec2;

// The screen a set-up popup opens over: it only counts the touches it takes itself.
using MenuStandIn = testing_support::ScreenStandIn;

class SetupScreensTest : public testing_support::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    // Ludo is a shared instance that outlives a test. Clearing its listener here means that one
    // found later was registered by a popup of this test.
    Ludo::getInstance()->removeListener();
    // With the real board registered, a successful start shows up as a running scene that
    // runningGame() can recognise.
    setDestinationScene(Destination::LocalGame, [] { return PlayAreaLocal::createScene(); });
    // Left-overs of an earlier game that the popups must overwrite.
    PlayerType = 6;
    // Differs, like the player type above, from the 2 and 4 expected once a popup is open, so a
    // popup that left them alone would fail.
    tableLimit = 4;
    selectedColor = 3;
    for (int i = 0; i < 4; ++i) {
      userNameStack[i] = "old";
      coloreStack[i] = 3;
    }
    menu = runStandInScreen();
  }
  void TearDown() override {
    // One test sets this global to 7; without the reset the value would carry over into later
    // tests.
    GameType = 0;
    GameFixture::TearDown();
  }

  // Opens the popup as the main menu does and waits until its back button has grown.
  template <typename Popup>
  Popup* open() {
    // This handle is gone when the function returns, so the raw pointer handed out depends on the
    // menu holding the popup. Do not use it after the popup has closed or the menu has been
    // replaced.
    auto popup = Popup::create();
    menu->openPopup(popup.get());
    advanceSeconds(0.5);
    return popup.get();
  }

  // A running total of button sounds, not a count since the last call: compare it with a value
  // taken before the tap.
  int taps() const {
    const auto played = playedEffects();
    return static_cast<int>(std::count(played.begin(), played.end(), "btn.mp3"));
  }
  PlayAreaLocal* runningGame() const {
    engine::Scene* scene = director()->getRunningScene();
    if (!scene || scene->getChildren().empty())
      return nullptr;
    return dynamic_cast<PlayAreaLocal*>(scene->getChildren().front().get());
  }
  bool inputOn() const { return director()->getEventDispatcher()->isEnabled(); }

  // Replaces what a row's name box holds, typing as a player would.
  void typeName(engine::TextBox* box, const std::string& name) {
    tapNode(box);
    // A fatal assertion in a helper returns from the helper only; the calling test carries on and
    // fails at its own checks.
    ASSERT_TRUE(box->isKeyboardOpen());
    // The box opens with a default such as "Player 1", and typing would add to it, so it is
    // emptied first.
    while (!box->getText().empty())
      box->deleteBackward();
    box->insertText(name);
    box->sendReturn();
  }
  // Needs a popup that has already set PlayerType, since that picks the row set. Spot positions
  // are relative to that set and are converted to world coordinates for the tap.
  void tapSpot(LocalPlayerSelection* popup, int row, int colour) {
    const int set = PlayerType - 4;
    tap(popup->rowSets[set]->convertToWorldSpace(
        LocalPlayerSelection::spotPosition(set, row, colour)));
  }
  // Indexed by row; -1 marks a row that is not in play. Copying into an array lets a test compare
  // all four at once.
  std::array<int, 4> colours() const {
    return {coloreStack[0], coloreStack[1], coloreStack[2], coloreStack[3]};
  }
  // Each row of the shown set has its tick on its own colour, and only there.
  void expectTicksOnColours(LocalPlayerSelection* popup) {
    const int set = PlayerType - 4;
    // Stops at the rows in play: with three players, row 3 holds -1, which has no spot to compare
    // with.
    for (int row = 0; row < set + 2; ++row) {
      SCOPED_TRACE(row);
      engine::Sprite* tick = popup->ticks[set][row];
      EXPECT_TRUE(tick->isVisible());
      const Vec2 want = LocalPlayerSelection::spotPosition(set, row, coloreStack[row]);
      EXPECT_FLOAT_EQ(want.x, tick->getPosition().x);
      EXPECT_FLOAT_EQ(want.y, tick->getPosition().y);
    }
  }

  MenuStandIn* menu = nullptr;
};

TEST_F(SetupScreensTest, PlayerCountMarksSetCountsAndOnlyTheChosenMarkShows) {
  PlayerSelection* popup = open<PlayerSelection>();
  EXPECT_EQ(4, PlayerType);
  EXPECT_EQ(2, tableLimit);
  EXPECT_TRUE(popup->checkMarks[0]->isVisible());
  EXPECT_FALSE(popup->checkMarks[1]->isVisible());

  // Hidden marks still take taps; the choice can go back down again.
  for (int choice : {2, 1, 0, 2}) {
    SCOPED_TRACE(choice);
    const int before = taps();
    tapNode(popup->checkMarks[choice]);
    advanceSeconds(0.5);
    EXPECT_EQ(before + 1, taps());
    // Mark 0 stands for two players, so mark 2 gives PlayerType 6 and a tableLimit of 4.
    EXPECT_EQ(choice + 4, PlayerType);
    EXPECT_EQ(choice + 2, tableLimit);
    for (int i = 0; i < PlayerSelection::kChoices; ++i)
      EXPECT_EQ(i == choice, popup->checkMarks[i]->isVisible());
  }
  // No tap on a mark may fall through the popup to the screen below.
  EXPECT_EQ(0, menu->touches);
}

TEST_F(SetupScreensTest, AgainstTheComputerCountThenColourLeadsIntoTheLocalGame) {
  selectedType = 1;
  GameType = 7;
  WhichPlayerTurn = 0;
  PlayerSelection* players = open<PlayerSelection>();
  tapNode(players->checkMarks[1]);
  advanceSeconds(0.5);
  tapNode(players->playButton);
  advanceFrames(2);

  // The colour popup takes the count popup's place over the same overlay.
  auto* colours = dynamic_cast<ColorSelection*>(menu->getChildByTag(kPopupTag));
  ASSERT_NE(nullptr, colours);
  // The lookup by tag yields a single node, so a count popup left behind would go unnoticed
  // without this walk over the children.
  for (const auto& child : menu->getChildren())
    EXPECT_EQ(nullptr, dynamic_cast<PlayerSelection*>(child.get()));
  EXPECT_NE(nullptr, menu->getChildByName("overlay"));
  // The open colour popup is the listener; once the game runs there must be none, or Ludo would
  // keep pointing at a popup that has gone.
  EXPECT_EQ(colours, Ludo::getInstance()->getListener());
  advanceSeconds(0.5);

  tapNode(colours->markers[2]);
  advanceSeconds(0.5);
  tapNode(colours->playButton);
  advanceFrames(2);
  PlayAreaLocal* game = runningGame();
  ASSERT_NE(nullptr, game);
  EXPECT_EQ(5, PlayerType);
  EXPECT_EQ(3, tableLimit);
  EXPECT_EQ(2, selectedColor);
  EXPECT_EQ(nullptr, Ludo::getInstance()->getListener());
  EXPECT_TRUE(inputOn());
}

TEST_F(SetupScreensTest, BackClosesEitherPopupAndGivesTheMenuItsTouchesBack) {
  for (bool local : {false, true}) {
    SCOPED_TRACE(local);
    engine::Node* back =
        local ? open<LocalPlayerSelection>()->backButton : open<PlayerSelection>()->backButton;
    tapNode(back);
    advanceFrames(2);
    EXPECT_EQ(nullptr, menu->getChildByTag(kPopupTag));
    EXPECT_EQ(nullptr, menu->getChildByName("overlay"));
    // Read after the popup has closed, so only the tap that follows can raise the count.
    const int before = menu->touches;
    tap(Vec2(384, 512));
    EXPECT_EQ(before + 1, menu->touches);
  }
}

TEST_F(SetupScreensTest, TwoPlayersSitOppositeWithOppositeColoursAndTheirNames) {
  LocalPlayerSelection* popup = open<LocalPlayerSelection>();
  EXPECT_EQ(4, PlayerType);
  EXPECT_EQ((std::array<int, 4>{0, 2, -1, -1}), colours());
  EXPECT_EQ("Player 1", popup->nameBoxes[0][0]->getText());
  EXPECT_EQ("Player 2", popup->nameBoxes[0][1]->getText());
  EXPECT_EQ(0.0f, popup->rowSets[1]->getScale());
  EXPECT_EQ(0.0f, popup->rowSets[2]->getScale());

  // Opposite colours are two apart, wrapping at 4: row 0 takes 1, so row 1 gets 3. In the next tap
  // row 1 takes 2 and row 0 gets 0.
  tapSpot(popup, 0, 1);
  EXPECT_EQ((std::array<int, 4>{1, 3, -1, -1}), colours());
  tapSpot(popup, 1, 2);  // row 1 chooses too: row 0 follows to the opposite colour
  EXPECT_EQ((std::array<int, 4>{0, 2, -1, -1}), colours());
  tapSpot(popup, 0, 1);
  expectTicksOnColours(popup);

  typeName(popup->nameBoxes[0][0], "Ann");
  typeName(popup->nameBoxes[0][1], "A name far too long");
  // The box keeps the first 13 characters, spaces included.
  EXPECT_EQ("A name far to", popup->nameBoxes[0][1]->getText());
  tapNode(popup->playButton);
  advanceFrames(2);

  PlayAreaLocal* game = runningGame();
  ASSERT_NE(nullptr, game);
  EXPECT_EQ(1, selectedColor);
  // Two players are stored at indexes 0 and 2 although their colours are 1 and 3. With three or
  // four players the index is the colour instead.
  EXPECT_EQ("Ann", userNameStack[0]);
  EXPECT_EQ("", userNameStack[1]);
  EXPECT_EQ("A name far to", userNameStack[2]);
  EXPECT_EQ("", userNameStack[3]);
  EXPECT_TRUE(inputOn());
}

TEST_F(SetupScreensTest, TwoPlayersWithTheSameNameDoNotStart) {
  LocalPlayerSelection* popup = open<LocalPlayerSelection>();
  typeName(popup->nameBoxes[0][1], "Player 1");
  tapNode(popup->playButton);
  advanceSeconds(0.5);
  EXPECT_EQ(nullptr, runningGame());
  // A refused start must leave touch input on, or the name could not be corrected.
  EXPECT_TRUE(inputOn());

  // Still usable: a different name starts the game.
  typeName(popup->nameBoxes[0][1], "Bob");
  tapNode(popup->playButton);
  advanceFrames(2);
  EXPECT_NE(nullptr, runningGame());
}

TEST_F(SetupScreensTest, ThreeAndFourPlayersSwapColoursAndNameSeatsByColour) {
  struct Case {
    std::string label;
    int count;                              // count button 1 = three players, 2 = four
    // A free colour is simply taken, a held one is swapped. In the second case 0, 1, 2 becomes 3,
    // 1, 2, then 3, 0, 2, then 3, 0, 1. In the third, row 2 takes 0 from row 0, which gets 2 in
    // return.
    std::vector<std::array<int, 2>> picks;  // (row, colour) taps in order
    std::array<int, 4> colours;
    // Not row 0's colour: the swap cases expect 0 while row 0 holds 2. With three players it is
    // the colour after the unused one, wrapping at 4: 2 unused gives 3, 3 unused gives 0.
    int selectedColor;
    std::array<std::string, 4> names;  // by colour
  };
  const Case cases[] = {
      {"three as dealt", 1, {}, {0, 1, 2, -1}, 0, {"P1", "P2", "P3", ""}},
      {"three without colour 2",
       1,
       {{0, 3}, {1, 0}, {2, 1}},
       {3, 0, 1, -1},
       3,
       {"P2", "P3", "", "P1"}},
      {"three swapping with a row", 1, {{2, 0}}, {2, 1, 0, -1}, 0, {"P3", "P2", "P1", ""}},
      {"four, row 2 takes row 0's colour", 2, {{2, 0}}, {2, 1, 0, 3}, 0, {"P3", "P2", "P1", "P4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The previous case left a game running, so each case needs a new screen to open its popup
    // over.
    menu = runStandInScreen();
    LocalPlayerSelection* popup = open<LocalPlayerSelection>();

    tapNode(popup->countButtons[c.count]);
    advanceSeconds(0.5);
    EXPECT_EQ(c.count + 4, PlayerType);
    EXPECT_EQ(c.count == 1 ? "btn_3p_select.png" : "btn_3p.png",
              popup->countButtons[1]->getFileName());
    EXPECT_EQ("btn_2p.png", popup->countButtons[0]->getFileName());
    EXPECT_EQ(1.0f, popup->rowSets[c.count]->getScale());
    EXPECT_EQ(0.0f, popup->rowSets[0]->getScale());
    for (const auto& [row, colour] : c.picks)
      tapSpot(popup, row, colour);
    EXPECT_EQ(c.colours, colours());
    expectTicksOnColours(popup);

    for (int row = 0; row < c.count + 2; ++row)
      typeName(popup->nameBoxes[c.count][row], "P" + std::to_string(row + 1));
    tapNode(popup->playButton);
    advanceFrames(2);
    ASSERT_NE(nullptr, runningGame());
    EXPECT_EQ(c.selectedColor, selectedColor);
    for (int colour = 0; colour < 4; ++colour)
      EXPECT_EQ(c.names[colour], userNameStack[colour]) << "colour " << colour;
  }
}

TEST_F(SetupScreensTest, GoingBackToTwoPlayersResetsTheColours) {
  LocalPlayerSelection* popup = open<LocalPlayerSelection>();
  tapNode(popup->countButtons[2]);
  advanceSeconds(0.5);
  // Row 3 was dealt colour 3 and gets row 0's old colour 0 in exchange, which leaves an order that
  // the return to two players has to undo.
  tapSpot(popup, 0, 3);
  EXPECT_EQ((std::array<int, 4>{3, 1, 2, 0}), colours());
  tapNode(popup->countButtons[0]);
  advanceSeconds(0.5);
  EXPECT_EQ(4, PlayerType);
  EXPECT_EQ((std::array<int, 4>{0, 2, -1, -1}), colours());
  EXPECT_EQ("btn_2p_select.png", popup->countButtons[0]->getFileName());
  EXPECT_EQ("btn_4p.png", popup->countButtons[2]->getFileName());
  expectTicksOnColours(popup);
  // The four-player rows are put away: their name boxes take no taps.
  tapNode(popup->nameBoxes[2][3]);
  EXPECT_FALSE(popup->nameBoxes[2][3]->isKeyboardOpen());
}

}  // namespace
