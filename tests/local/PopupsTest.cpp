// The popups over the local board: the result of a finished game, the player list with its
// removal confirmation, and the quit confirmation, all driven by taps as a player would.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "game/app/ConformPopUp.h"
#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/bridges/NativeInterface.h"
#include "game/local/GameOverComputer.h"
#include "game/local/GameOverLocal.h"
#include "game/local/RemovePlayerPopUp.h"
#include "game/local/RemovePlayerScreen.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/services/Audio.h"
#include "tests/local/LocalGameFixture.h"
#include "tests/support/TestHost.h"

namespace {

namespace NI = NativeInterface;

class PopupsTest : public LocalGameTest {
 protected:
  void SetUp() override {
    LocalGameTest::SetUp();
    // Requests for the main menu build an empty scene, and menu_ keeps its address. The pointer
    // does not own the scene and is used only for comparison.
    setDestinationScene(Destination::MainMenu, [this] {
      auto scene = engine::Scene::create();
      menu_ = scene.get();
      return scene;
    });
  }

  bool menuShown() const { return menu_ && director()->getRunningScene() == menu_; }

  engine::Node* popup() const { return game->getChildByTag(kPopupTag); }
  template <typename T>
  T* popupAs() const {
    // Null covers both no popup and a popup of another type, so one check against nullptr proves
    // which popup is open.
    return dynamic_cast<T*>(popup());
  }
  bool overlayShown() const { return game->getChildByName("overlay") != nullptr; }

  // Opens the top bar as a player must to reach the back button, taps it and lets the popup
  // grow.
  void tapBackButton() {
    // Tag 1 is the closed bar. The drop button is tapped only then, so that a bar already open
    // goes straight to the back button.
    if (game->topBar->getTag() == 1) {
      tapNode(game->dropButton);
      advanceSeconds(0.25);
    }
    tapNode(game->backButton);
    advanceSeconds(0.25);
  }

  // The seat's last token stands one square short of home: its next roll of 1 finishes it.
  void oneStepFromFinishing(int seat) {
    for (int k = 0; k < 3; ++k)
      place(seat, k, "reached", 5);
    // Home is 5, so token 3 at 4 needs exactly one square; with the other three already there,
    // that one step brings the seat's count to four.
    place(seat, 3, "inowenpath", 4);
  }
  void finishByTap() {
    rollByTap(1);
    advanceSeconds(kStep + 0.05);
  }
  void finishByComputer() {
    rollByComputer(1);
    advanceSeconds(kStep + 0.05);
  }
  // The result waits a second, then grows in 0.2 s.
  void waitForResult() { advanceSeconds(1.25); }

  // A two-player pass-and-play game won by seat 0, with its result shown.
  GameOverLocal* finishPassAndPlay() {
    startGame(8, 2);
    oneStepFromFinishing(0);
    finishByTap();
    waitForResult();
    return popupAs<GameOverLocal>();
  }

  // Picks the seat in the open player list and confirms the removal.
  void removeSeat(int seat) {
    auto* list = popupAs<RemovePlayerScreen>();
    // A failed ASSERT here leaves only this helper; the calling test still goes on to its next
    // line.
    ASSERT_NE(list, nullptr);
    tapNode(list->rows[seat].closeButton);
    // One frame lets the confirmation take the list's place under the same tag; list is not used
    // after this.
    advanceFrames(1);
    auto* confirmation = popupAs<RemovePlayerPopUp>();
    ASSERT_NE(confirmation, nullptr);
    tapNode(confirmation->yesButton);
    advanceSeconds(0.25);
  }

  // The screen now running, after a retry replaced the board.
  PlayAreaLocal* runningBoard() const {
    engine::Scene* scene = director()->getRunningScene();
    if (!scene || scene->getChildrenCount() == 0)
      return nullptr;
    return dynamic_cast<PlayAreaLocal*>(scene->getChildren().front().get());
  }

 private:
  engine::Scene* menu_ = nullptr;
};

TEST_F(PopupsTest, TheComputerGameResultRecordsTheOutcomeAndShowsTotalsIncludingIt) {
  struct Case {
    const char* name;
    // Plays the case to its end. The totals below are those expected from a start of 3 wins and 5
    // losses, so a win gives 4 and 5 and a loss 3 and 6.
    std::function<void()> play;
    const char* picture;
    int wins, losses;
  };
  const std::vector<Case> cases = {
      {"two players, the human finishes first",
       [this] {
         startGame(7, 2);
         oneStepFromFinishing(0);
         finishByTap();
       },
       "game_over_vs_cpu_screen_win.png", 4, 5},
      {"four players, the human finishes second",
       [this] {
         startGame(7, 4, 0, 2);
         // Seats 1 and 0 are put home by hand, which runs no finishing move, so winnerStack and
         // finishedCount are filled in to match. Seat 2 then becomes the third of four to finish
         // and ends the game, with the human second and yet shown the losing picture.
         for (int seat : {1, 0})
           for (int k = 0; k < 4; ++k)
             place(seat, k, "reached", 5);
         winnerStack = {"Computer 1", "Player"};
         game->finishedCount = 2;
         oneStepFromFinishing(2);
         finishByComputer();
       },
       "game_over_vs_cpu_screen_lose.png", 3, 6},
  };
  for (const Case& c : cases) {
    // Reset for each case, or the second would start from the first one's 4 wins.
    NI::SetWinGame(3);
    NI::SetLoosGame(5);
    // The count runs on across the cases, so only the difference belongs to this one.
    const int winSounds = countEffect("win.mp3");
    c.play();
    ASSERT_TRUE(game->isGameOver()) << c.name;
    // The popup is already a child of the board as soon as the game is over, so its contents can
    // be read without waiting for it to grow.
    auto* result = popupAs<GameOverComputer>();
    ASSERT_NE(result, nullptr) << c.name;
    EXPECT_EQ(countEffect("win.mp3") - winSounds, 1) << c.name << ": played whatever the outcome";
    EXPECT_EQ(result->resultPicture->getFileName(), c.picture) << c.name;
    EXPECT_EQ(NI::GetWinGame(), c.wins) << c.name;
    EXPECT_EQ(NI::GetLoosGame(), c.losses) << c.name;
    EXPECT_EQ(result->winsLabel->getString(), std::to_string(c.wins)) << c.name;
    EXPECT_EQ(result->lossesLabel->getString(), std::to_string(c.losses)) << c.name;
  }
}

TEST_F(PopupsTest, RetryAfterAComputerWinStartsANewGameWithTheHumanToRoll) {
  startGame(7, 2, 1, 2);
  oneStepFromFinishing(2);
  finishByComputer();
  waitForResult();
  auto* result = popupAs<GameOverComputer>();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->resultPicture->getFileName(), "game_over_vs_cpu_screen_lose.png");

  tapNode(result->retryButton);
  EXPECT_EQ(countEffect("btn.mp3"), 1);
  advanceSeconds(1.1);  // the fade into the new game
  game = runningBoard();
  ASSERT_NE(game, nullptr);
  EXPECT_FALSE(game->isGameOver());
  EXPECT_FALSE(game->hasPopup());
  // The turn was at seat 2 when the game ended, so 0 shows that the retry set it back to the
  // human.
  EXPECT_EQ(WhichPlayerTurn, 0);
  EXPECT_EQ(GameType, 7);
  // PlayerType is the player count plus 2.
  EXPECT_EQ(PlayerType, 4);
  EXPECT_EQ(game->seatColors[0], 1) << "the colour is kept";
  rollByTap(3);
  EXPECT_EQ(game->diceValue, 3) << "the human's tap rolls the die";
}

TEST_F(PopupsTest, AFinishedGamesResultAppearsAfterASecondAndBlocksTheBoard) {
  startGame(8, 2);
  oneStepFromFinishing(0);
  finishByTap();
  ASSERT_TRUE(game->isGameOver());
  auto* result = popupAs<GameOverLocal>();
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(overlayShown());
  EXPECT_EQ(result->getScale(), 0.0f);

  // Neither the popup, still waiting, nor the board below takes a tap.
  advanceSeconds(0.9);
  EXPECT_EQ(result->getScale(), 0.0f);
  tapNode(game->dropButton);
  tapNode(game->backButton);
  // A fixed point is needed because at scale 0 the whole popup shrinks into one spot, and the
  // button's own position does not lead to where it will stand.
  tap(engine::Vec2(329.694f, 337.953f));  // where the menu button is about to appear
  EXPECT_EQ(countEffect("btn.mp3"), 0);
  EXPECT_EQ(game->topBar->getTag(), 1);

  // 0.9 + 0.35 = 1.25 s, just past the one-second wait and the 0.2 s of growth.
  advanceSeconds(0.35);
  EXPECT_EQ(result->getScale(), 1.0f);
  tapNode(game->dropButton);
  EXPECT_EQ(game->topBar->getTag(), 1) << "still blocked once the result is shown";
  EXPECT_EQ(result->resultPicture->getFileName(), "game_over_user_2.png");
  EXPECT_EQ(result->nameLabels[0]->getString(), "Ann");
  EXPECT_EQ(result->nameLabels[1]->getString(), "Cid");
  // The third label has no player and is parked off the board. Names fill the labels by rank, so
  // Cid of seat 2 takes label 1.
  EXPECT_EQ(result->nameLabels[2]->getPosition(), PlayAreaLocal::kOffBoard);
  EXPECT_EQ(NI::GetWinGame(), 0) << "pass-and-play writes nothing to the wallet";
  EXPECT_EQ(NI::GetLoosGame(), 0);

  tapNode(result->menuButton);
  EXPECT_EQ(countEffect("btn.mp3"), 1);
  advanceFrames(1);
  EXPECT_TRUE(menuShown());
}

TEST_F(PopupsTest, TheSoundButtonStartsOnAndTheFirstTapFlipsTheSetting) {
  for (bool musicBefore : {true, false}) {
    isMusic = musicBefore;
    engine::Audio::shared().setEffectsVolume(musicBefore ? 1 : 0);
    GameOverLocal* result = finishPassAndPlay();
    ASSERT_NE(result, nullptr);
    // The picture starts as on even when the setting is off, and follows the setting only from the
    // first tap. With music off before, that tap therefore leaves the picture as it was.
    EXPECT_EQ(result->soundButton->getFileName(), "btn_sound_on.png") << musicBefore;

    for (bool expected : {!musicBefore, musicBefore}) {
      tapNode(result->soundButton);
      advanceSeconds(0.45);  // the button's pulse
      EXPECT_EQ(isMusic, expected) << musicBefore;
      EXPECT_EQ(result->soundButton->getFileName(),
                expected ? "btn_sound_on.png" : "btn_sound_off.png")
          << musicBefore;
      EXPECT_EQ(engine::Audio::shared().getEffectsVolume(), expected ? 1.0f : 0.0f) << musicBefore;
    }
  }
}

TEST_F(PopupsTest, TheShareButtonAsksTheHostToShareWithAnEmptyText) {
  testing_support::TestHost host;
  GameOverLocal* result = finishPassAndPlay();
  ASSERT_NE(result, nullptr);
  tapNode(result->shareButton);
  tapNode(result->shareButton);  // still pulsing: one share only
  const auto calls = host.callsTo("ShareImageLudo");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, std::vector<host::HostValue>{std::string()});
}

TEST_F(PopupsTest, FourPlayersRemoveOneThenASecondAndOnlyQuittingIsLeft) {
  startGame(8, 4);
  tapBackButton();
  auto* list = popupAs<RemovePlayerScreen>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->rows.size(), 4u);
  EXPECT_EQ(list->rows[1].name->getString(), "Bob");

  tapNode(list->rows[1].closeButton);
  advanceFrames(1);
  auto* confirmation = popupAs<RemovePlayerPopUp>();
  ASSERT_NE(confirmation, nullptr);
  EXPECT_EQ(confirmation->playerPicture->getFileName(), "player_1.png");
  EXPECT_TRUE(overlayShown()) << "the confirmation keeps the list's overlay";
  tapNode(confirmation->yesButton);
  advanceSeconds(0.25);
  EXPECT_TRUE(RamovePlayer[1]);
  // Removal is booked like a finish: four tokens counted home, the tokens taken off the board and
  // finishedCount up by one. That is how a seat leaves the game without having won.
  EXPECT_EQ(game->homeCount[1], 4);
  EXPECT_EQ(tokenAt(1, 0), PlayAreaLocal::kOffBoard);
  EXPECT_EQ(game->finishedCount, 1);
  EXPECT_FALSE(game->hasPopup());
  EXPECT_FALSE(overlayShown());
  EXPECT_EQ(game->topBar->getTag(), 1) << "the top bar is closed again";
  EXPECT_FALSE(game->dropButton->isFlippedY());

  // Three play on: the list again, the removed row dimmed and deaf.
  tapBackButton();
  list = popupAs<RemovePlayerScreen>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->rows[1].closeButton->getOpacity(), 150);
  EXPECT_EQ(list->rows[1].nameBox->getOpacity(), 150);
  EXPECT_EQ(list->rows[1].name->getOpacity(), 150);
  EXPECT_EQ(list->rows[2].closeButton->getOpacity(), 255);
  tapNode(list->rows[1].closeButton);
  advanceFrames(1);
  EXPECT_EQ(popupAs<RemovePlayerScreen>(), list);
  removeSeat(3);
  // Four seats less two finished leaves two, the point at which the back button stops offering the
  // list.
  EXPECT_EQ(game->finishedCount, 2);

  tapBackButton();
  auto* quit = popupAs<ConformPopUp>();
  ASSERT_NE(quit, nullptr) << "two left: the back button offers to quit";
  tapNode(quit->noButton);
  advanceSeconds(0.5);
  EXPECT_FALSE(game->hasPopup());
  EXPECT_FALSE(overlayShown());

  // Seat 0 cannot move, seat 2 finishes: the game ends with the two names left.
  oneStepFromFinishing(2);
  rollByTap(1);
  advanceSeconds(1);
  ASSERT_EQ(WhichPlayerTurn, 2) << "the removed seat 1 is skipped";
  finishByTap();
  ASSERT_TRUE(game->isGameOver());
  // Cid goes in first for finishing, then Ann as the last one left; the removed Bob and Dee get no
  // rank.
  EXPECT_EQ(winnerStack, (std::vector<std::string>{"Cid", "Ann"}));
  waitForResult();
  auto* result = popupAs<GameOverLocal>();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->resultPicture->getFileName(), "game_over_user_4.png");
  EXPECT_EQ(result->nameLabels[0]->getString(), "Cid");
  EXPECT_EQ(result->nameLabels[1]->getString(), "Ann");
  EXPECT_EQ(result->nameLabels[2]->getString(), "");

  // A retry brings everyone back, and the seat that moved last opens the new game.
  tapNode(result->retryButton);
  for (bool removed : RamovePlayer)
    EXPECT_FALSE(removed);
  advanceSeconds(1.1);
  game = runningBoard();
  ASSERT_NE(game, nullptr);
  // Unlike a retry against the computer, the turn is not set back to seat 0.
  EXPECT_EQ(WhichPlayerTurn, 2);
  EXPECT_NE(tokenAt(1, 0), PlayAreaLocal::kOffBoard);
  tapBackButton();
  // Getting the list and not the quit popup shows that the new board counts four players again.
  EXPECT_NE(popupAs<RemovePlayerScreen>(), nullptr);
}

TEST_F(PopupsTest, WithThreePlayersOneRemovalLeavesOnlyQuitting) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    int chosen;
    std::vector<int> removedSeats;
    int turnAfter;
  };
  const std::vector<Case> cases = {
      {"the player to roll leaves: the turn passes", {"Ann", "Bob", "Cid", "Dee"}, 0, {0}, 1},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 4; ++i)
      playerNames[i] = c.names[i];
    startGame(8, 3);
    tapBackButton();
    ASSERT_NE(popupAs<RemovePlayerScreen>(), nullptr) << c.name;
    ASSERT_EQ(popupAs<RemovePlayerScreen>()->rows.size(), 3u) << c.name;
    removeSeat(c.chosen);
    for (int seat = 0; seat < 3; ++seat) {
      const bool removed =
          std::find(c.removedSeats.begin(), c.removedSeats.end(), seat) != c.removedSeats.end();
      EXPECT_EQ(game->homeCount[seat], removed ? 4 : 0) << c.name << ", seat " << seat;
      EXPECT_EQ(tokenAt(seat, 0) == PlayAreaLocal::kOffBoard, removed) << c.name << ", " << seat;
    }
    EXPECT_EQ(WhichPlayerTurn, c.turnAfter) << c.name;
    EXPECT_TRUE(game->diceReady) << c.name;
    tapBackButton();
    EXPECT_NE(popupAs<ConformPopUp>(), nullptr) << c.name;
  }
}

// Seats may share a name, and removing it removes them all: each counts as out, each row shows
// as removed, and once at most one seat is still playing the game ends with its result.
TEST_F(PopupsTest, RemovingANameSharedBySeatsCountsEachAndEndsAGameWithOneSeatLeft) {
  struct Case {
    const char* name;
    int players;
    std::vector<std::string> names;
    int chosen;
    int finished;
    std::vector<std::string> order;  // the finishing order shown
  };
  const Case cases[] = {
      {"three players, two named alike", 3, {"Ann", "Bob", "Bob", "Dee"}, 1, 2, {"Ann"}},
      {"four players, three named alike", 4, {"Al", "Al", "Al", "Bea"}, 0, 3, {"Bea"}},
      {"three players, all named alike", 3, {"Al", "Al", "Al", "Dee"}, 2, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 4; ++i)
      playerNames[i] = c.names[i];
    winnerStack.clear();
    startGame(8, c.players);
    tapBackButton();
    removeSeat(c.chosen);
    EXPECT_EQ(game->finishedCount, c.finished);
    for (int s = 0; s < c.players; ++s)
      EXPECT_EQ(RamovePlayer[s], c.names[s] == c.names[c.chosen]) << "row " << s;
    EXPECT_TRUE(game->isGameOver());
    EXPECT_EQ(winnerStack, c.order);
    waitForResult();
    EXPECT_NE(popupAs<GameOverLocal>(), nullptr);
  }
}

// A player who has brought all four tokens home is out of the race already: the list shows the
// row dimmed and deaf, so the player cannot be removed and counted out a second time.
TEST_F(PopupsTest, APlayerWhoHasFinishedIsNotOfferedForRemoval) {
  startGame(8, 4);
  oneStepFromFinishing(0);
  finishByTap();
  ASSERT_EQ(winnerStack, std::vector<std::string>{"Ann"});
  ASSERT_EQ(game->finishedCount, 1);
  ASSERT_FALSE(game->isGameOver());

  tapBackButton();
  auto* list = popupAs<RemovePlayerScreen>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->rows[0].closeButton->getOpacity(), 150);
  EXPECT_EQ(list->rows[0].nameBox->getOpacity(), 150);
  EXPECT_EQ(list->rows[0].name->getOpacity(), 150);
  EXPECT_EQ(list->rows[1].closeButton->getOpacity(), 255);
  tapNode(list->rows[0].closeButton);
  advanceFrames(1);
  ASSERT_EQ(popupAs<RemovePlayerScreen>(), list) << "no confirmation for a finished player";
  EXPECT_FALSE(RamovePlayer[0]);
  EXPECT_EQ(game->finishedCount, 1);

  // Another player can still be removed; then two race on and only quitting is offered.
  tapNode(list->rows[1].closeButton);
  advanceFrames(1);
  auto* confirmation = popupAs<RemovePlayerPopUp>();
  ASSERT_NE(confirmation, nullptr);
  tapNode(confirmation->yesButton);
  advanceSeconds(0.25);
  EXPECT_EQ(game->finishedCount, 2);
  EXPECT_FALSE(game->isGameOver());
  tapBackButton();
  EXPECT_NE(popupAs<ConformPopUp>(), nullptr);
}

TEST_F(PopupsTest, BackingOutOfTheRemovalPopupsLeavesEveryoneInTheGame) {
  startGame(8, 4);
  tapBackButton();
  tapNode(popupAs<RemovePlayerScreen>()->backButton);
  advanceSeconds(0.5);
  EXPECT_FALSE(game->hasPopup());
  EXPECT_FALSE(overlayShown());

  tapBackButton();
  tapNode(popupAs<RemovePlayerScreen>()->rows[2].closeButton);
  advanceFrames(1);
  tapNode(popupAs<RemovePlayerPopUp>()->noButton);
  advanceSeconds(0.5);
  // No closes the confirmation outright; it does not lead back to the list.
  EXPECT_FALSE(game->hasPopup());
  EXPECT_FALSE(overlayShown());
  EXPECT_EQ(game->topBar->getTag(), 1);
  EXPECT_FALSE(RamovePlayer[2]);
  EXPECT_EQ(game->homeCount[2], 0);
  EXPECT_EQ(game->finishedCount, 0);

  // From the list the menu is one tap away.
  tapBackButton();
  tapNode(popupAs<RemovePlayerScreen>()->menuButton);
  advanceFrames(1);
  EXPECT_TRUE(menuShown());
}

TEST_F(PopupsTest, QuittingGoesToTheMainMenuAndWritesNothingToTheWallet) {
  struct Case {
    const char* name;
    int mode, gameType, players;
  };
  // An online mode over a local board (no match to leave) still leads to the menu; leaving a
  // real match is covered with the online screen.
  const std::vector<Case> cases = {
      {"against the computer, four players", 1, 7, 4},
      {"pass-and-play, two players", 2, 8, 2},
      {"an online mode", 3, 7, 2},
  };
  for (const Case& c : cases) {
    selectedType = c.mode;
    // Figures other than 0 and different from each other, so that a reset, a swap or an added game
    // would all show.
    NI::SetWinGame(2);
    NI::SetLoosGame(1);
    engine::clearRecordedLog();
    const int packSounds = countEffect("pack.mp3");
    startGame(c.gameType, c.players);
    tapBackButton();
    auto* quit = popupAs<ConformPopUp>();
    // Four players against the computer get the quit popup at once, where four in pass-and-play
    // get the removal list.
    ASSERT_NE(quit, nullptr) << c.name;
    tapNode(quit->yesButton);
    advanceFrames(1);
    EXPECT_TRUE(menuShown()) << c.name;
    EXPECT_EQ(countEffect("pack.mp3") - packSounds, 1) << c.name;
    EXPECT_EQ(NI::GetWinGame(), 2) << c.name;
    EXPECT_EQ(NI::GetLoosGame(), 1) << c.name;
  }
}

}  // namespace
