// The window as a player meets it: only what changed is drawn, message boxes drawn in the
// window over a scene that keeps running, the scene letterboxed at any window size, Escape as
// the back button and the wheel on lists.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/desktop/DamageTracker.h"
#include "platform/desktop/Window.h"
#include "platform/engine/actions/Action.h"
#include "platform/engine/nodes/ScrollView.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Layer.h"
#include "platform/engine/scene/Sprite.h"
#include "platform/engine/services/MessageBox.h"
#include "tests/desktop/DesktopFixture.h"

namespace {

using desktop_test::Rgb;
using engine::Vec2;

// Runs the desktop window's frame loop and checks what it draws and where input goes. The two
// DamageTrackerTest tests call the tracker and mergeRects directly, without a window. The others
// build on WindowTest: open() makes the window and sets the design size, runScene puts up a scene,
// and runFrames advances game time, handles the SDL events queued by the input helpers and can
// save a picture, which pixelOfShot reads back. The listener made by colouredScene counts touches
// in the fixture's taps, which shows whether a click reached the scene.
SDL_Rect boundsOf(const std::vector<SDL_Rect>& rects) {
  // at() throws on an empty list, so an update that reports no damage fails the test here. The
  // list has to hold at least one rectangle.
  SDL_Rect all = rects.at(0);
  for (const SDL_Rect& r : rects)
    SDL_UnionRect(&all, &r, &all);
  return all;
}

bool covers(const std::vector<SDL_Rect>& rects, int x, int y) {
  const SDL_Point p{x, y};
  // SDL counts the left and top edges as inside and the right and bottom ones as outside: {0, 0,
  // 10, 10} holds x from 0 to 9.
  for (const SDL_Rect& r : rects)
    if (SDL_PointInRect(&p, &r))
      return true;
  return false;
}

TEST(DamageTrackerTest, DamagesWhatChangedAndNothingWhenNothingDid) {
  auto scene = engine::Scene::create();
  auto still = desktop_test::solidSprite(40, 40, {200, 0, 0, 255}, "damage-still");
  auto moving = desktop_test::solidSprite(40, 40, {0, 200, 0, 255}, "damage-moving");
  auto label = engine::Label::createWithSystemFont("3", "Sans", 30);
  still->setPosition(100, 100);
  moving->setPosition(600, 900);
  label->setPosition(400, 500);
  scene->addChild(still.get());
  scene->addChild(moving.get());
  scene->addChild(label.get());
  const engine::AffineTransform toPixels;  // design points are pixels here, y down ignored
  const SDL_Rect whole{0, 0, 768, 1024};
  desktop::DamageTracker tracker;

  // The last argument stands for whatever lies outside the scene. It stays 0 until the end of the
  // test, so damage in between can come only from the nodes.
  auto first = tracker.update(scene.get(), toPixels, whole, 0);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(SDL_RectEquals(&first[0], &whole)) << "a first frame is drawn whole";
  EXPECT_TRUE(tracker.update(scene.get(), toPixels, whole, 0).empty());
  moving->setPosition(moving->getPosition().x + 0.1f, 900);  // less than a quarter pixel
  EXPECT_TRUE(tracker.update(scene.get(), toPixels, whole, 0).empty());

  struct Case {
    const char* what;
    std::function<void()> change;
    Vec2 mustCover;  // a pixel the damage has to include
    // Keeps a tracker that simply redraws everything from passing.
    Vec2 mustNotCover;
  };
  // The rows run in order on the same scene and tracker, and later ones rely on earlier ones: the
  // colour change looks for the square at 650, where the first row moved it. That row checks the
  // old place: the 40-point square now spans 630 to 670, so damage at 600 can only come from where
  // it was.
  const Case cases[] = {
      {"a move damages where it was and where it is",
       [&] { moving->setPosition(650, 900); },
       {600, 900},
       {100, 100}},
      {"hiding damages where it was", [&] { still->setVisible(false); }, {100, 100}, {650, 900}},
      {"new text damages its box", [&] { label->setString("2"); }, {400, 500}, {100, 100}},
      {"a colour change",
       [&] {
         moving->setColor({10, 10, 10});
       },
       {650, 900},
       {400, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    auto damage = tracker.update(scene.get(), toPixels, whole, 0);
    ASSERT_FALSE(damage.empty());
    EXPECT_TRUE(covers(damage, static_cast<int>(c.mustCover.x), static_cast<int>(c.mustCover.y)));
    EXPECT_FALSE(
        covers(damage, static_cast<int>(c.mustNotCover.x), static_cast<int>(c.mustNotCover.y)));
    EXPECT_TRUE(tracker.update(scene.get(), toPixels, whole, 0).empty()) << "once drawn, quiet";
  }
  // Something outside the scene (an overlay, a new size) redraws everything.
  const SDL_Rect all = boundsOf(tracker.update(scene.get(), toPixels, whole, 7));
  EXPECT_TRUE(SDL_RectEquals(&all, &whole));
}

TEST(DamageTrackerTest, MergesNearbyRectanglesAndBoundsTheirNumber) {
  // The first two lie 2 pixels apart and become one rectangle from 0 to 12 + 10 = 22; the third is
  // too far off to join them.
  auto merged = desktop::mergeRects({{0, 0, 10, 10}, {12, 0, 10, 10}, {500, 500, 10, 10}}, 8);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].w, 22);
  // Twelve rectangles with gaps of 95 pixels exceed the limit of 8. They collapse into a single
  // one rather than into eight: the last starts at 1100 and is 5 wide, hence 1105.
  std::vector<SDL_Rect> many;
  for (int i = 0; i < 12; ++i)
    many.push_back({i * 100, 0, 5, 5});
  auto one = desktop::mergeRects(many, 8);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].w, 1105);
}

class WindowTest : public desktop_test::SdlFixture {
 protected:
  // Has to come first in each test: press() uses the window, and colouredScene() reads the visible
  // size that is set up here. With the width fixed at 768, a 384 x 640 window shows 1280 design
  // points of height, two points to a pixel.
  void open(int width, int height) {
    desktop::WindowOptions options;
    options.width = width;
    options.height = height;
    std::string error;
    window = desktop::Window::open(options, &error);
    ASSERT_NE(window, nullptr) << error;
    director()->setDesignResolutionSize(768, 1024, engine::ResolutionPolicy::FIXED_WIDTH);
  }
  // A scene whose whole visible design area is one colour, with a listener that counts taps.
  engine::RefPtr<engine::Scene> colouredScene(SDL_Color colour) {
    auto scene = engine::Scene::create();
    auto layer = engine::Layer::create();
    const engine::Size visible = director()->getVisibleSize();
    auto fill = desktop_test::solidSprite(8, 8, colour, "window-fill");
    fill->setAnchorPoint(Vec2(0, 0));
    // In a 384 x 640 window the 8 x 8 picture is scaled 96 times across and 160 times up, to 768 x
    // 1280.
    fill->setScale(visible.width / 8, visible.height / 8);
    layer->addChild(fill.get());
    auto listener = engine::EventListenerTouchOneByOne::create();
    // Takes every touch offered, wherever it lands, so an unchanged count means that the scene was
    // offered none. The listener keeps a pointer to the fixture and must not be called after it is
    // gone.
    listener->onTouchBegan = [this](engine::Touch*, engine::Event*) {
      ++taps;
      return true;
    };
    layer->addTouchListener(listener);
    scene->addChild(layer.get());
    return scene;
  }
  // Takes window pixels with y running down; x and y must lie inside the picture, as they are not
  // checked. A picture that fails to load fails the test but returns black, so the caller can
  // carry on.
  Rgb pixelOfShot(const std::string& path, int x, int y) {
    SDL_Surface* shot = SDL_LoadBMP(path.c_str());
    EXPECT_NE(shot, nullptr);
    if (!shot)
      return {};
    // Starts at zero because a pixel may take fewer than four bytes, and only those bytes are
    // copied in.
    Uint32 value = 0;
    SDL_memcpy(
        &value,
        static_cast<const Uint8*>(shot->pixels) + y * shot->pitch + x * shot->format->BytesPerPixel,
        shot->format->BytesPerPixel);
    Uint8 r, g, b;
    SDL_GetRGB(value, shot->format, &r, &g, &b);
    SDL_FreeSurface(shot);
    return {r, g, b};
  }
  // The event only waits in SDL's queue until a frame runs, so each press also moves the game on
  // by one frame.
  void press(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
    window->runFrames(1, "");
  }

  std::unique_ptr<desktop::Window> window;
  int taps = 0;
};

TEST_F(WindowTest, UnchangedFramesAreNotDrawnAgain) {
  open(384, 640);
  auto scene = colouredScene({30, 60, 90, 255});
  auto spot = desktop_test::solidSprite(20, 20, {250, 250, 250, 255}, "window-spot");
  spot->setPosition(300, 300);
  scene->addChild(spot.get());
  runScene(scene);
  ASSERT_TRUE(window->runFrames(3, ""));
  // Counts frames drawn, not frames run, so it can stand still while the loop goes on.
  const auto drawn = window->framesDrawn();
  ASSERT_TRUE(window->runFrames(30, ""));
  EXPECT_EQ(window->framesDrawn(), drawn) << "nothing changed, nothing drawn";
  // Thirty frames make half a second, so the quarter-second move fills about 15 of them; asking
  // for 10 leaves some slack. The move is over before the picture is taken.
  spot->runAction(engine::MoveBy::create(0.25f, Vec2(100, 0)));
  ASSERT_TRUE(window->runFrames(30, ""));
  EXPECT_GE(window->framesDrawn(), drawn + 10) << "a running move is drawn as it goes";
  const std::string shot = writableDir + "/moved.bmp";
  ASSERT_TRUE(window->runFrames(1, shot));
  // Design (400, 300) is pixel (200, 490), as y is turned over: (1280 - 300) / 2. The old place is
  // at x 150, well clear of the spot, which is 10 pixels wide.
  const Vec2 at = director()->convertToUI(Vec2(400, 300));
  EXPECT_TRUE(desktop_test::near(pixelOfShot(shot, static_cast<int>(at.x), static_cast<int>(at.y)),
                                 {250, 250, 250}));
  const Vec2 was = director()->convertToUI(Vec2(300, 300));
  EXPECT_TRUE(desktop_test::near(
      pixelOfShot(shot, static_cast<int>(was.x), static_cast<int>(was.y)), {30, 60, 90}))
      << "where it was is painted over";
}

TEST_F(WindowTest, AMessageBoxIsDrawnInTheWindowAndIsModalWhileTheGameRuns) {
  open(384, 640);
  runScene(colouredScene({30, 60, 90, 255}));
  ASSERT_TRUE(window->runFrames(2, ""));
  engine::messageBox("Please check your Internet connection", "Error");
  ASSERT_TRUE(window->messages().isShowing());
  EXPECT_EQ(window->messages().title(), "Error");
  const double before = director()->getTime();
  const std::string shot = writableDir + "/message.bmp";
  ASSERT_TRUE(window->runFrames(30, shot));
  EXPECT_NEAR(director()->getTime() - before, 0.5, 1e-6) << "the frame loop goes on";
  // The panel in the middle, the dimmed scene around it.
  EXPECT_TRUE(desktop_test::near(pixelOfShot(shot, 192, 250), {24, 32, 82}, 20));
  // The scene's blue is 90: below 60 shows that it was darkened, above 20 that it was not painted
  // out.
  const Rgb dimmed = pixelOfShot(shot, 10, 10);
  EXPECT_LT(dimmed.b, 60);
  EXPECT_GT(dimmed.b, 20);

  clickPixel(*window, 192, 40);  // on the scene, outside the box
  EXPECT_EQ(taps, 0) << "the scene below gets no touches";
  EXPECT_TRUE(window->messages().isShowing());
  // The button is given in design points, while clicks are made in window pixels.
  const engine::Rect ok = window->messages().okButton();
  const Vec2 okPixel = director()->convertToUI(Vec2(ok.midX(), ok.midY()));
  clickPixel(*window, static_cast<int>(okPixel.x), static_cast<int>(okPixel.y));
  EXPECT_FALSE(window->messages().isShowing());
  // The click that closes the box must not fall through to the scene as well.
  EXPECT_EQ(taps, 0);
  clickPixel(*window, 192, 40);
  EXPECT_EQ(taps, 1) << "with the box closed the scene has the mouse again";

  // The host's own line goes under the game's text; the title stays the game's.
  window->setMessageNote([](const std::string& text, const std::string& title) {
    return title == "Notice" ? "from the host (" + text + ")" : std::string();
  });
  engine::messageBox("the game's text", "Notice");
  EXPECT_EQ(window->messages().text(), "the game's text\n\nfrom the host (the game's text)");
  EXPECT_EQ(window->messages().title(), "Notice");
  press(SDLK_RETURN);
  // An empty function takes the note away again, so the boxes below show only their own text.
  window->setMessageNote({});

  // Both are asked for before a frame runs, so the second has to wait until Return closes the
  // first.
  engine::messageBox("first", "");
  engine::messageBox("second", "");
  press(SDLK_RETURN);
  EXPECT_EQ(window->messages().text(), "second") << "boxes come one after the other";
  press(SDLK_ESCAPE);
  EXPECT_FALSE(window->messages().isShowing());
}

TEST_F(WindowTest, AnyWindowSizeShowsTheWholeSceneLetterboxedWithNoUnpaintedStrip) {
  open(384, 640);
  runScene(colouredScene({200, 40, 40, 255}));
  struct Case {
    int w, h;
    bool bandsAtSides;  // wider than the game's shape: bands left and right
  };
  // The game's shape is 384 / 640 = 0.6. At 800 x 640 the height sets the size: the view is 384
  // wide and 416 pixels are left for bands. At 384 x 900 the width does, and 260 pixels of height
  // are left.
  const Case cases[] = {{384, 640, false}, {800, 640, true}, {384, 900, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    SDL_SetWindowSize(window->sdlWindow(), c.w, c.h);
    // Fits the view to the new size at once, before the frame is drawn and the viewport read.
    window->layout();
    const std::string shot = writableDir + "/size.bmp";
    ASSERT_TRUE(window->runFrames(1, shot));
    const SDL_Rect view = window->viewport();
    EXPECT_NEAR(static_cast<double>(view.w) / view.h, 384.0 / 640, 0.01) << "the game's shape";
    EXPECT_TRUE(c.bandsAtSides ? view.h == c.h : view.w == c.w) << "as large as fits";
    // The scene's corners are the scene's colour, and what lies beside it is painted.
    for (SDL_Point p :
         {SDL_Point{view.x + 2, view.y + 2}, SDL_Point{view.x + view.w - 3, view.y + view.h - 3}})
      EXPECT_TRUE(desktop_test::near(pixelOfShot(shot, p.x, p.y), {200, 40, 40}));
    for (SDL_Point p : {SDL_Point{1, 1}, SDL_Point{c.w - 2, c.h - 2}}) {
      const SDL_Point inside{p.x, p.y};
      // With no bands both points fall inside the scene, and the band colour is not asked for.
      if (!SDL_PointInRect(&inside, &view)) {
        EXPECT_TRUE(desktop_test::near(pixelOfShot(shot, p.x, p.y), {6, 18, 36}, 4));
      }
    }
    // A click lands on the design point under it, bands or not.
    const int before = taps;
    // Taps add up over the cases, so each one compares with the count just before its click.
    clickPixel(*window, view.x + view.w / 2, view.y + view.h / 2);
    EXPECT_EQ(taps, before + 1);
  }
}

TEST_F(WindowTest, EscapeTapsTheFrontBackButtonAndTheWheelScrollsTheListUnderThePointer) {
  open(384, 640);
  auto scene = engine::Scene::create();
  std::vector<std::string> tapped;
  auto backAt = [&](const char* name, Vec2 where, int z) {
    auto back = engine::Sprite::create("btn_back.png");
    ASSERT_NE(back, nullptr);
    back->setPosition(where);
    auto listener = engine::EventListenerTouchOneByOne::create();
    // A plain pointer, because a counted one would let the sprite and its own listener keep each
    // other alive.
    engine::Sprite* sprite = back.get();
    listener->onTouchBegan = [&tapped, name, sprite](engine::Touch* t, engine::Event*) {
      const Vec2 local = sprite->convertToNodeSpace(t->getLocation());
      const engine::Size s = sprite->getContentSize();
      // Refusing touches outside the picture shows that Escape really lands on the button; a
      // listener taking everything would record its name for a tap anywhere.
      if (local.x < 0 || local.y < 0 || local.x > s.width || local.y > s.height)
        return false;
      tapped.push_back(name);
      return true;
    };
    back->addTouchListener(listener);
    scene->addChild(back.get(), z);
  };
  backAt("screen", Vec2(70, 1200), 0);
  backAt("popup", Vec2(200, 900), 5);
  auto list = engine::ScrollView::create({300, 300});
  // 1200 points of content in a view of 300 leave 900 to scroll, so the offset of -450 set below
  // has room on both sides and the two notches are not cut short at an end.
  list->setInnerContainerSize({300, 1200});
  list->setPosition(300, 200);
  scene->addChild(list.get(), 1);
  runScene(scene);
  window->runFrames(1, "");

  press(SDLK_ESCAPE);
  EXPECT_EQ(tapped, std::vector<std::string>{"popup"}) << "the front-most one";

  list->setContentOffset(Vec2(0, -450));  // half way down the list
  const Vec2 start = list->getContentOffset();
  // The wheel event is sent without a position, so a motion event goes into the queue ahead of it
  // to place the pointer; the same frame handles both in that order.
  auto wheel = [&](int x, int y, int notches) {
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = x;
    move.motion.y = y;
    SDL_PushEvent(&move);
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    SDL_PushEvent(&e);
    window->runFrames(1, "");
  };
  const Vec2 over = director()->convertToUI(Vec2(450, 350));
  wheel(static_cast<int>(over.x), static_cast<int>(over.y), -2);  // two notches down
  // Scrolling down raises the offset towards 0: the content moves up and its lower part comes into
  // view.
  EXPECT_FLOAT_EQ(list->getContentOffset().y, start.y + 2 * desktop::InputBridge::kWheelStep);
  // Pixel (5, 5) is design (10, 1270), far above the list, so the offset has to stay as the first
  // turn left it.
  wheel(5, 5, -2);  // not over the list
  EXPECT_FLOAT_EQ(list->getContentOffset().y, start.y + 2 * desktop::InputBridge::kWheelStep);
}

}  // namespace
