// Mouse and keyboard events reach the engine as a player at a touch screen would give them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/desktop/LocalGame.h"
#include "game/local/PlayAreaLocal.h"
#include "platform/desktop/InputBridge.h"
#include "platform/desktop/SdlAudio.h"
#include "platform/desktop/Window.h"
#include "platform/engine/nodes/TextBox.h"
#include "platform/engine/scene/Layer.h"
#include "platform/engine/services/Audio.h"
#include "platform/engine/services/Random.h"
#include "tests/desktop/DesktopFixture.h"

namespace {

using engine::Vec2;

// A 384 x 640 window: half scale, visible design area 768 x 1280.
class InputTest : public testing_support::EngineFixture {
 protected:
  engine::Size frameSize() const override { return {384, 640}; }

  // The event helpers start from a zeroed SDL_Event and fill in just the fields these tests need.
  // Most tests pass the result straight to the bridge, without SDL's event queue.
  SDL_Event mouseButton(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
  }
  // Here buttons is a mask of the buttons held down, 0 for plain hovering, unlike the single
  // button number that mouseButton takes.
  SDL_Event mouseMotion(int x, int y, Uint32 buttons) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.state = buttons;
    return e;
  }
  SDL_Event key(SDL_Keycode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = code;
    return e;
  }
  SDL_Event text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The event holds a fixed-size array, so longer text would be cut to fit, still ending in a
    // zero byte.
    SDL_strlcpy(e.text.text, utf8, sizeof(e.text.text));
    return e;
  }

  desktop::InputBridge input;
};

TEST_F(InputTest, LeftButtonIsOneFingerAtTheDesignPointUnderTheMouse) {
  auto scene = engine::Scene::create();
  auto layer = engine::Layer::create();
  std::vector<std::string> seen;
  auto listener = engine::EventListenerTouchOneByOne::create();
  auto record = [&](const char* what, engine::Touch* t) {
    Vec2 p = t->getLocation();
    seen.push_back(std::string(what) + " " + std::to_string(static_cast<int>(p.x)) + "," +
                   std::to_string(static_cast<int>(p.y)));
  };
  listener->onTouchBegan = [&](engine::Touch* t, engine::Event*) {
    record("began", t);
    return true;
  };
  listener->onTouchMoved = [&](engine::Touch* t, engine::Event*) { record("moved", t); };
  listener->onTouchEnded = [&](engine::Touch* t, engine::Event*) { record("ended", t); };
  listener->onTouchCancelled = [&](engine::Touch* t, engine::Event*) { record("cancelled", t); };
  layer->addTouchListener(listener);
  scene->addChild(layer);
  runScene(scene);

  EXPECT_FALSE(input.handle(mouseMotion(10, 10, 0)));  // hovering touches nothing
  EXPECT_FALSE(input.handle(mouseButton(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_RIGHT)));
  EXPECT_TRUE(input.handle(mouseButton(SDL_MOUSEBUTTONDOWN, 100, 200)));
  EXPECT_TRUE(input.handle(mouseMotion(110, 150, SDL_BUTTON_LMASK)));
  EXPECT_TRUE(input.handle(mouseButton(SDL_MOUSEBUTTONUP, 120, 100)));
  EXPECT_FALSE(input.handle(mouseButton(SDL_MOUSEBUTTONUP, 120, 100)));  // no touch to end

  // A press whose release never came (focus lost) is cancelled, not left hanging.
  input.handle(mouseButton(SDL_MOUSEBUTTONDOWN, 0, 640));
  SDL_Event focusLost{};
  focusLost.type = SDL_WINDOWEVENT;
  focusLost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  EXPECT_TRUE(input.handle(focusLost));
  EXPECT_FALSE(input.isTouching());

  // At half scale with y turned over, pixel (100, 200) becomes design (200, (640 - 200) * 2) =
  // (200, 880), and (110, 150) becomes (220, 980). The hover, the right button and the second
  // release leave no entry.
  EXPECT_EQ(seen, (std::vector<std::string>{"began 200,880", "moved 220,980", "ended 240,1080",
                                            "began 0,0", "cancelled 0,0"}));
}

TEST_F(InputTest, TypingGoesToTheTextBoxWhoseKeyboardIsOpen) {
  auto scene = engine::Scene::create();
  auto box = engine::TextBox::create({300, 50}, "missing_box.png");
  box->setMaxLength(6);
  int returns = 0;
  box->onReturn = [&](engine::TextBox*) { ++returns; };
  scene->addChild(box);
  runScene(scene);

  EXPECT_FALSE(input.handle(text("ignored")));  // no keyboard open yet
  box->openKeyboard();
  EXPECT_TRUE(input.handle(text("Ann")));
  EXPECT_TRUE(input.handle(text("é!")));
  // Takes off the "!" and leaves "Anné", four characters. Of "xyz" only two more fit under the
  // limit of six, which gives "Annéxy". In UTF-8 that is seven bytes, so a limit counted in bytes
  // would have cut it shorter.
  EXPECT_TRUE(input.handle(key(SDLK_BACKSPACE)));
  EXPECT_TRUE(input.handle(text("xyz")));
  EXPECT_EQ(box->getText(), "Annéxy");  // cut at six characters, not six bytes
  EXPECT_TRUE(input.handle(key(SDLK_RETURN)));
  EXPECT_EQ(returns, 1);
  // Return closes the keyboard as well as calling onReturn, so the Backspace that follows is not
  // taken and the text stays.
  EXPECT_FALSE(box->isKeyboardOpen());
  EXPECT_FALSE(input.handle(key(SDLK_BACKSPACE)));
  EXPECT_EQ(box->getText(), "Annéxy");
}

using GameInWindowTest = desktop_test::SdlFixture;

TEST_F(GameInWindowTest, ClickingTheDieRollsItAndTheRollIsHeard) {
  desktop::WindowOptions options;
  options.width = 384;
  options.height = 640;
  std::string error;
  auto window = desktop::Window::open(options, &error);
  ASSERT_NE(window, nullptr) << error;
  auto audio = desktop::SdlAudio::open(&error);
  ASSERT_NE(audio, nullptr) << error;
  audio->setPaused(true);  // so the effect is still in the mixer when looked at
  // Audio keeps being reached through this raw pointer, while the device itself ends with the test
  // body. SdlFixture::TearDown therefore clears the backend before it does anything else.
  engine::Audio::shared().setBackend(audio.get());

  // As the app starts it: four players, the first one here against the computer.
  desktop_app::chooseResolution(static_cast<float>(window->pixelWidth()),
                                static_cast<float>(window->pixelHeight()));
  desktop_app::chooseGame({});
  auto scene = desktop_app::createLocalGameScene();
  // The game is expected as the scene's first child. The cast gives null if something else is
  // there, and the next line stops the test.
  auto* game = dynamic_cast<PlayAreaLocal*>(scene->getChildren().front().get());
  ASSERT_NE(game, nullptr);
  int rolls = 0;
  // The comparison counts as 1 for a Rolled event and 0 for the others, so rolls ends up as the
  // number of finished rolls reported.
  game->setObserver(
      [&](PlayAreaLocal&, LocalGameEvent e) { rolls += e == LocalGameEvent::Rolled; });
  director()->runWithScene(scene);
  ASSERT_TRUE(window->runFrames(1, ""));

  const Vec2 die = worldCenter(game->dieSprite);
  // Where the die would be with the window's y axis taken the wrong way up: nothing happens.
  click(*window, {die.x, director()->getVisibleSize().height - die.y});
  EXPECT_TRUE(game->diceReady);
  EXPECT_TRUE(playedEffects().empty());

  // Must be set before the click that uses it. The scripted 4 shows up as diceValue 5 at the end,
  // one more than the random number.
  engine::Random::shared().scriptSystemRandom({4});
  click(*window, die);
  EXPECT_FALSE(game->diceReady);
  EXPECT_EQ(playedEffects(), std::vector<std::string>{"dice.mp3"});
  EXPECT_EQ(audio->activeVoices(), 1u);
  // The click itself ran a single frame, enough to clear diceReady and start the sound. These
  // further frames let the roll finish before the observer's count and the die's value are
  // checked.
  window->runFrames(40, "");
  EXPECT_EQ(rolls, 1);
  EXPECT_EQ(game->diceValue, 5);
}

}  // namespace
