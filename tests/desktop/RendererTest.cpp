// The renderer puts pictures, text and effects where the design space says, in drawing order,
// and leaves the scene graph exactly as it found it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/actions/Action.h"
#include "platform/engine/nodes/ClippingNode.h"
#include "platform/engine/nodes/ParticleSystemQuad.h"
#include "platform/engine/nodes/ProgressTimer.h"
#include "platform/engine/nodes/Scale9Sprite.h"
#include "platform/engine/nodes/TextBox.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Layer.h"
#include "platform/engine/services/Font.h"
#include "tests/desktop/DesktopFixture.h"

namespace desktop_test {
namespace {

using engine::Vec2;

constexpr SDL_Color kRed{220, 30, 30, 255};
constexpr SDL_Color kBlue{30, 30, 220, 255};
constexpr SDL_Color kGreen{30, 200, 30, 255};
constexpr SDL_Color kWhite{255, 255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

Rgb rgb(SDL_Color c) {
  return {c.r, c.g, c.b};
}

// Left half red, right half blue: shows which way the picture's x axis ended up.
SDL_Color halves(int x, int, int w, int) {
  return x < w / 2 ? kRed : kBlue;
}

using RendererTest = DesktopFixture;

TEST_F(RendererTest, PictureUnderATurnedScaledParentLandsWhereTheDesignSpaceSaysUpsideDown) {
  // The parent at design (300, 400) = pixel (150, 440) is turned 90 degrees clockwise, so the
  // picture's +x points down the window, and doubled: 40 x 20 picture pixels cover 80 x 40
  // design points = 40 x 20 frame pixels, standing upright. `cx, cy` is the picture's centre.
  struct Case {
    const char* name;
    bool flipped;
    Vec2 anchor;
    int cx, cy;
    SDL_Color above, below;
  };
  const Case cases[] = {
      {"centred", false, {0.5f, 0.5f}, 150, 440, kRed, kBlue},
      {"flipped", true, {0.5f, 0.5f}, 150, 440, kBlue, kRed},
      // The picture's bottom-left corner on the parent's origin: the picture hangs below it
      // and to its right.
      {"corner anchor", false, {0, 0}, 160, 460, kRed, kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto scene = engine::Scene::create();
    auto parent = engine::Node::create();
    parent->setPosition(300, 400);
    parent->setRotation(90);
    parent->setScale(2);
    auto sprite = makeSprite(40, 20, halves, "halves");
    sprite->setFlippedX(c.flipped);
    sprite->setAnchorPoint(c.anchor);
    parent->addChild(sprite);
    scene->addChild(parent);
    runScene(scene);
    draw();

    EXPECT_TRUE(near(pixel(c.cx, c.cy - 15), rgb(c.above)));
    EXPECT_TRUE(near(pixel(c.cx, c.cy + 15), rgb(c.below)));
    EXPECT_TRUE(near(pixel(c.cx - 9, c.cy - 19), rgb(c.above)));
    EXPECT_TRUE(near(pixel(c.cx + 8, c.cy + 18), rgb(c.below)));
    for (auto [dx, dy] : {std::pair{0, -23}, {0, 23}, {-13, 0}, {13, 0}})
      EXPECT_TRUE(near(pixel(c.cx + dx, c.cy + dy), kBlack)) << dx << "," << dy;
    director()->reset();
  }
}

TEST_F(RendererTest, NineSliceKeepsItsBorderWidthWhenStretched) {
  // A 30 x 30 picture with a 10-pixel red border round a blue middle, stretched to 120 x 60.
  auto framed = makeSprite(
      30, 30,
      [](int x, int y, int, int) { return x < 10 || x >= 20 || y < 10 || y >= 20 ? kRed : kBlue; },
      "framed");
  auto panel = engine::Scale9Sprite::create("no-such-picture.png", engine::Rect(10, 10, 10, 10));
  panel->setTexture(engine::RefPtr<engine::Texture2D>(framed->getTexture()));
  panel->setPreferredSize({120, 60});
  panel->setPosition(400, 600);  // bottom-left corner at design (340, 570)
  auto scene = engine::Scene::create();
  scene->addChild(panel);
  runScene(scene);
  draw();

  auto at = [&](float x, float y) { return pixelAtDesign({340 + x, 570 + y}); };
  EXPECT_TRUE(near(at(5, 5), rgb(kRed)));
  EXPECT_TRUE(near(at(60, 55), rgb(kRed)));  // the top edge, stretched along
  EXPECT_TRUE(near(at(115, 30), rgb(kRed)));
  // Stretched as one picture the border would be 40 and 20 points thick here.
  EXPECT_TRUE(near(at(16, 30), rgb(kBlue)));
  EXPECT_TRUE(near(at(60, 16), rgb(kBlue)));
  EXPECT_TRUE(near(at(60, 30), rgb(kBlue)));
}

TEST_F(RendererTest, ClippingShowsChildrenOnlyWhereTheStencilSays) {
  // A 100 x 100 green square, half transparent, under a round stencil of the same size.
  struct Case {
    const char* name;
    float threshold;
    bool inverted;
    float stencilRotation;
    bool centreShown, cornerShown;
  };
  const Case cases[] = {
      {"round by alpha", 0, false, 0, true, false},
      {"round by alpha, inverted", 0, true, 0, false, true},
      {"whole picture, upright", 1, false, 0, true, true},
      {"whole picture, turned into a diamond", 1, false, 45, true, false},
  };
  const Rgb shown{15, 100, 15};  // green at half opacity over the black frame
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto disc = makeSprite(
        100, 100,
        [](int x, int y, int, int) {
          float dx = x + 0.5f - 50, dy = y + 0.5f - 50;
          return SDL_Color{255, 255, 255, static_cast<Uint8>(dx * dx + dy * dy < 2500 ? 255 : 0)};
        },
        "disc");
    disc->setRotation(c.stencilRotation);
    auto clip = engine::ClippingNode::create(disc.get());
    clip->setAlphaThreshold(c.threshold);
    clip->setInverted(c.inverted);
    clip->setPosition(384, 640);
    auto square = solidSprite(100, 100, kGreen, "square");
    square->setOpacity(128);
    clip->addChild(square);
    auto scene = engine::Scene::create();
    scene->addChild(clip);
    runScene(scene);
    draw();

    EXPECT_TRUE(near(pixelAtDesign({384, 640}), c.centreShown ? shown : kBlack));
    EXPECT_TRUE(near(pixelAtDesign({384 + 45, 640 + 45}), c.cornerShown ? shown : kBlack));
    EXPECT_TRUE(near(pixelAtDesign({384 - 45, 640 - 45}), c.cornerShown ? shown : kBlack));
    director()->reset();
  }

  // A mask inside a mask shows only where both let through: a disc cut by a diamond.
  auto disc = makeSprite(
      100, 100,
      [](int x, int y, int, int) {
        float dx = x + 0.5f - 50, dy = y + 0.5f - 50;
        return SDL_Color{255, 255, 255, static_cast<Uint8>(dx * dx + dy * dy < 2500 ? 255 : 0)};
      },
      "disc");
  auto outer = engine::ClippingNode::create(disc.get());
  outer->setAlphaThreshold(0);
  outer->setPosition(384, 640);
  auto diamond = solidSprite(80, 80, kWhite, "diamond");
  diamond->setRotation(45);
  auto inner = engine::ClippingNode::create(diamond.get());
  outer->addChild(inner);
  inner->addChild(solidSprite(100, 100, kGreen, "square"));
  auto scene = engine::Scene::create();
  scene->addChild(outer);
  runScene(scene);
  draw();
  EXPECT_TRUE(near(pixelAtDesign({384, 640}), rgb(kGreen)));
  EXPECT_TRUE(near(pixelAtDesign({384, 640 + 45}), rgb(kGreen)));  // in both
  EXPECT_TRUE(near(pixelAtDesign({384 + 32, 640 + 32}), kBlack));  // in the disc only
  EXPECT_TRUE(near(pixelAtDesign({384 + 48, 640 + 48}), kBlack));  // in neither
}

TEST_F(RendererTest, ChildrenBehindAndInFrontOfTheirParentTintsAndHiddenSubtrees) {
  auto scene = engine::Scene::create();
  auto parent = solidSprite(40, 40, kGreen, "green");
  parent->setPosition(384, 640);  // bottom-left corner at design (364, 620)
  auto behind = solidSprite(40, 40, kRed, "red");
  behind->setPosition(10, 20);  // covers parent x -10..30
  auto front = solidSprite(40, 40, kBlue, "blue");
  front->setPosition(40, 20);  // covers parent x 20..60
  parent->addChild(front, 1);
  parent->addChild(behind, -1);
  scene->addChild(parent);

  auto tinted = solidSprite(20, 20, kWhite, "white");
  tinted->setPosition(100, 100);
  tinted->setColor({0, 0, 255});
  tinted->setOpacity(128);
  auto child = solidSprite(20, 20, kWhite, "white2");
  child->setPosition(40, 10);  // a plain sprite keeps its own opacity to itself
  tinted->addChild(child);
  scene->addChild(tinted);

  auto hidden = engine::Node::create();
  hidden->setVisible(false);
  auto underHidden = solidSprite(20, 20, kWhite, "white3");
  underHidden->setPosition(600, 100);
  hidden->addChild(underHidden);
  scene->addChild(hidden);
  runScene(scene);
  draw();

  auto at = [&](float x, float y) { return pixelAtDesign({364 + x, 620 + y}); };
  EXPECT_TRUE(near(at(-5, 20), rgb(kRed)));
  EXPECT_TRUE(near(at(5, 20), rgb(kGreen)));  // the parent covers the child behind it
  EXPECT_TRUE(near(at(35, 20), rgb(kBlue)));
  EXPECT_TRUE(near(at(25, 20), rgb(kBlue)));  // the front child covers both
  EXPECT_TRUE(near(pixelAtDesign({100, 100}), {0, 0, 128}));
  EXPECT_TRUE(near(pixelAtDesign({120, 100}), {255, 255, 255}));
  EXPECT_TRUE(near(pixelAtDesign({600, 100}), kBlack));
}

TEST_F(RendererTest, LabelTextIsDrawnInItsColourInsideItsBox) {
  struct Case {
    const char* font;
    bool found;
  };
  // A missing font still shows the text, in the fallback face, round the label's anchor.
  for (const Case& c : {Case{"Arial", true}, Case{"no-such-font.ttf", false}}) {
    SCOPED_TRACE(c.font);
    auto scene = engine::Scene::create();
    auto label = c.found ? engine::Label::createWithSystemFont("WWWW", c.font, 60)
                         : engine::Label::createWithTTF("WWWW", c.font, 60);
    ASSERT_EQ(label->isFontFound(), c.found);
    label->setPosition(384, 640);
    label->setTextColor({255, 200, 0, 255});
    scene->addChild(label);
    runScene(scene);
    draw();

    // In design points; the fallback's box is the text's own size, centred on the anchor.
    engine::Rect box = label->getBoundingBox();
    if (!c.found) {
      auto measured = engine::FontLibrary::shared().measure("Sans", 60, "WWWW");
      ASSERT_TRUE(measured);
      box = engine::Rect(384 - measured->width / 2, 640 - measured->height / 2, measured->width,
                         measured->height);
    }
    int inside = 0, outside = 0;
    for (int y = 0; y < 640; ++y) {
      for (int x = 0; x < 384; ++x) {
        Rgb p = pixel(x, y);
        if (p.r < 128)
          continue;
        Vec2 design = director()->convertToGL({x + 0.5f, y + 0.5f});
        bool in = design.x >= box.minX() - 2 && design.x <= box.maxX() + 2 &&
                  design.y >= box.minY() - 2 && design.y <= box.maxY() + 2;
        (in ? inside : outside) += 1;
        if (p.r > 240) {
          EXPECT_TRUE(near(p, {255, 200, 0}, 20));
        }
      }
    }
    EXPECT_GT(inside, 200);  // four wide letters at 30 pixels
    EXPECT_EQ(outside, 0);
    director()->reset();
  }
}

TEST_F(RendererTest, RadialProgressShowsTheSweepClockwiseFromTwelve) {
  auto scene = engine::Scene::create();
  auto ring = engine::ProgressTimer::create(solidSprite(100, 100, kWhite, "ring").get());
  ring->setPosition(384, 640);
  ring->setPercentage(25);
  scene->addChild(ring);
  runScene(scene);
  draw();

  EXPECT_TRUE(near(pixelAtDesign({404, 660}), {255, 255, 255}));  // upper right
  EXPECT_TRUE(near(pixelAtDesign({364, 660}), kBlack));           // upper left
  EXPECT_TRUE(near(pixelAtDesign({404, 620}), kBlack));           // lower right

  ring->setReverseDirection(true);
  draw();
  EXPECT_TRUE(near(pixelAtDesign({364, 660}), {255, 255, 255}));
  EXPECT_TRUE(near(pixelAtDesign({404, 660}), kBlack));
}

TEST_F(RendererTest, ParticlesGlowAroundTheirEmitterWhileAliveAndVanishWhenDone) {
  auto scene = engine::Scene::create();
  auto effect = engine::ParticleSystemQuad::create("coockeReachPartical.plist");
  effect->setPosition(384, 640);
  scene->addChild(effect);
  runScene(scene);
  auto litPixels = [&](int& far) {
    int lit = 0;
    far = 0;
    for (int y = 0; y < 640; ++y) {
      for (int x = 0; x < 384; ++x) {
        Rgb p = pixel(x, y);
        if (p.r + p.g + p.b < 60)
          continue;
        ++lit;
        if (director()->convertToGL({float(x), float(y)}).distance({384, 640}) > 300)
          ++far;
      }
    }
    return lit;
  };
  advanceSeconds(0.3);
  draw();
  int far = 0;
  EXPECT_GT(litPixels(far), 50);
  EXPECT_EQ(far, 0);  // within reach of 0.9 s at 200 points a second
  advanceSeconds(2.0);
  ASSERT_TRUE(effect->isFinished());
  draw();
  EXPECT_EQ(litPixels(far), 0);
}

TEST_F(RendererTest, FadeShowsTheOldSceneUntilDarkThenTheNewOne) {
  auto oldScene = engine::Scene::create();
  auto red = solidSprite(768, 1280, kRed, "red-full");
  red->setPosition(384, 640);
  oldScene->addChild(red);
  auto newScene = engine::Scene::create();
  auto blue = solidSprite(768, 1280, kBlue, "blue-full");
  blue->setPosition(384, 640);
  newScene->addChild(blue);
  runScene(oldScene);

  director()->replaceScene(newScene, 1.0f);
  director()->tick(0.25f);
  draw();
  Rgb early = pixel(10, 10);
  EXPECT_GT(early.r, 60);
  EXPECT_LT(early.r, 200);  // darkened by the cover
  EXPECT_LT(early.b, 40);
  advanceSeconds(0.3);
  draw();
  advanceSeconds(0.2);
  draw();
  Rgb late = pixel(10, 10);
  EXPECT_LT(late.r, 40);
  EXPECT_GT(late.b, 60);
  advanceSeconds(0.5);
  draw();
  EXPECT_TRUE(near(pixel(10, 10), rgb(kBlue)));
}

// Everything a player or the game could notice about a node, in drawing order.
struct NodeState {
  std::string type, name;
  int tag, z;
  unsigned arrival;
  float x, y, sx, sy, rotation;
  bool visible;
  int opacity, actions;
  size_t children;
  bool operator==(const NodeState&) const = default;
};

void snapshot(const engine::Node* node, std::vector<NodeState>& out) {
  Vec2 p = node->getPosition();
  out.push_back({node->typeName(), node->getName(), node->getTag(), node->getLocalZOrder(),
                 node->getOrderOfArrival(), p.x, p.y, node->getScaleX(), node->getScaleY(),
                 node->getRotation(), node->isVisible(), node->getOpacity(),
                 node->getNumberOfRunningActions(), node->getChildrenCount()});
  for (const auto& child : node->getChildren())
    snapshot(child.get(), out);
}

TEST_F(RendererTest, DrawingLeavesTheSceneAsItWas) {
  auto scene = engine::Scene::create();
  auto layer = engine::Layer::create();
  scene->addChild(layer);
  auto mover = solidSprite(30, 30, kRed, "mover");
  mover->setPosition(100, 100);
  int calls = 0;
  mover->runAction(engine::Sequence::create(
      {engine::MoveBy::create(1.0f, {200, 0}), engine::CallFunc::create([&] { ++calls; })}));
  mover->runAction(engine::RepeatForever::create(engine::RotateBy::create(0.5f, 90)));
  layer->addChild(mover, 3);
  auto blinker = solidSprite(30, 30, kBlue, "blinker");
  blinker->runAction(engine::Blink::create(2.0f, 5));
  layer->addChild(blinker, -2);
  auto ring = engine::ProgressTimer::create(solidSprite(50, 50, kWhite, "ring").get());
  ring->setPercentage(60);
  layer->addChild(ring);
  auto box = engine::TextBox::create({200, 40}, "missing_box.png");
  box->setText("name");
  layer->addChild(box);
  box->openKeyboard();
  layer->addChild(engine::Label::createWithSystemFont("Hello\nthere", "Arial", 24));
  layer->addChild(engine::ParticleSystemQuad::create("coockeReachPartical.plist"));
  runScene(scene);
  advanceSeconds(0.4);

  std::vector<NodeState> before, after;
  snapshot(scene, before);
  const double time = director()->getTime();
  for (int i = 0; i < 3; ++i)
    draw();
  snapshot(scene, after);
  EXPECT_EQ(before, after);
  EXPECT_EQ(director()->getTime(), time);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(box->isKeyboardOpen());
  EXPECT_EQ(box->getText(), "name");

  // The scene still runs on exactly as it would have undrawn.
  advanceSeconds(0.7);
  EXPECT_EQ(calls, 1);
  EXPECT_NEAR(mover->getPositionX(), 300, 0.01);
}

}  // namespace
}  // namespace desktop_test
