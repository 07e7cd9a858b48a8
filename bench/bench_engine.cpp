// The engine core's frame costs: many sprites in endless motion, many keyed timers firing, and
// half an hour of a board-like scene run with long frames.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/actions/Action.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/scene/Layer.h"
#include "platform/engine/scene/Sprite.h"
#include "platform/engine/services/Random.h"

namespace {

using namespace engine;

RefPtr<Scene> freshScene() {
  setLogQuiet(true);
  Director* director = Director::getInstance();
  director->reset();
  director->setFrameSize(768, 1024);
  director->setDesignResolutionSize(768, 1024, ResolutionPolicy::FIXED_WIDTH);
  RefPtr<Scene> scene = Scene::create();
  director->runWithScene(scene.get());
  director->tick(0);
  return scene;
}

// A scene with 1,000 sprites, each looping a move, a scale and a turn.
std::vector<RefPtr<Sprite>> loopingSprites(Scene* scene) {
  std::vector<RefPtr<Sprite>> sprites;
  for (int i = 0; i < 1000; ++i) {
    RefPtr<Sprite> sprite = Sprite::create();
    sprite->setPosition(static_cast<float>(i % 40) * 19, static_cast<float>(i / 40) * 40);
    // Different lengths so the sprites are not all in the same step.
    float d = 0.3f + static_cast<float>(i % 7) * 0.05f;
    sprite->runAction(RepeatForever::create(Sequence::create(
        {MoveBy::create(d, Vec2(10, 0)), ScaleBy::create(d, 1.2f), RotateBy::create(d, 45),
         MoveBy::create(d, Vec2(-10, 0)), ScaleBy::create(d, 1 / 1.2f)})));
    scene->addChild(sprite.get());
    sprites.push_back(sprite);
  }
  return sprites;
}

// One 60 fps frame of that scene as a renderer sees it: the tick, then every sprite's world
// transform and visibility read (which brings its motion to the frame's moment).
void BM_FrameOf1000LoopingSprites(benchmark::State& state) {
  RefPtr<Scene> scene = freshScene();
  std::vector<RefPtr<Sprite>> sprites = loopingSprites(scene.get());
  Director* director = Director::getInstance();
  float sink = 0;
  for (auto _ : state) {
    director->tick(1.0f / 60);
    for (const auto& sprite : sprites) {
      AffineTransform t = sprite->nodeToWorldTransform();
      sink += sprite->isVisible() ? t.tx : t.ty;
    }
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations() * 1000);
  Director::getInstance()->reset();
}
BENCHMARK(BM_FrameOf1000LoopingSprites)->Unit(benchmark::kMicrosecond);

// The tick alone: motion nobody looks at is not computed.
void BM_FrameOf1000LoopingSpritesUnread(benchmark::State& state) {
  RefPtr<Scene> scene = freshScene();
  std::vector<RefPtr<Sprite>> sprites = loopingSprites(scene.get());
  Director* director = Director::getInstance();
  for (auto _ : state)
    director->tick(1.0f / 60);
  Director::getInstance()->reset();
}
BENCHMARK(BM_FrameOf1000LoopingSpritesUnread)->Unit(benchmark::kMicrosecond);

// 1,000 keyed one-shot timers scheduled (each replacing the previous one under its key) and
// fired within one frame.
void BM_1000KeyedTimersFiring(benchmark::State& state) {
  RefPtr<Scene> scene = freshScene();
  std::vector<std::string> keys;
  for (int i = 0; i < 1000; ++i)
    keys.push_back("playStepSound" + std::to_string(i));
  long fired = 0;
  Director* director = Director::getInstance();
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      scene->scheduleOnce([&fired](float) { ++fired; }, 0.001f * static_cast<float>(i % 97),
                          keys[static_cast<size_t>(i)]);
    }
    director->tick(0.1f);
  }
  if (fired != state.iterations() * 1000)
    state.SkipWithError("not every timer fired");
  state.SetItemsProcessed(fired);
  Director::getInstance()->reset();
}
BENCHMARK(BM_1000KeyedTimersFiring)->Unit(benchmark::kMicrosecond);

// 1,000 repeating timers on 1,000 nodes, every one due in each 0.1 s frame.
void BM_1000RepeatingTimersPerFrame(benchmark::State& state) {
  RefPtr<Scene> scene = freshScene();
  long fired = 0;
  for (int i = 0; i < 1000; ++i) {
    RefPtr<Node> node = Node::create();
    scene->addChild(node.get());
    node->schedule([&fired](float) { ++fired; }, "tick", 0.1f, Node::kRepeatForever,
                   0.0001f * static_cast<float>(i));
  }
  Director* director = Director::getInstance();
  for (auto _ : state)
    director->tick(0.1f);
  state.SetItemsProcessed(fired);
  Director::getInstance()->reset();
}
BENCHMARK(BM_1000RepeatingTimersPerFrame)->Unit(benchmark::kMicrosecond);

// Thirty simulated minutes of a board-like scene at the given frame length (ms): 16 tokens
// with endlessly spinning rings, a blinking turn marker, and ~500 "rolls", each an animation
// followed by a square-by-square move of chained sequences with a keyed sound timer per step.
void BM_HalfAnHourOfABoardScene(benchmark::State& state) {
  float frame = static_cast<float>(state.range(0)) / 1000.0f;
  long steps = 0;
  for (auto _ : state) {
    RefPtr<Scene> scene = freshScene();
    Random::shared().seed(3);
    std::vector<RefPtr<Sprite>> tokens;
    for (int i = 0; i < 16; ++i) {
      RefPtr<Sprite> token = Sprite::create();
      RefPtr<Sprite> ring = Sprite::create();
      token->addChild(ring.get());
      ring->runAction(RepeatForever::create(RotateBy::create(1, 360)));
      scene->addChild(token.get());
      tokens.push_back(token);
    }
    RefPtr<Sprite> marker = Sprite::create();
    scene->addChild(marker.get());
    RefPtr<Sprite> die = Sprite::create();
    scene->addChild(die.get());
    int soundKey = 0;
    std::function<void()> roll;
    std::function<void(Sprite*, int)> move = [&](Sprite* token, int left) {
      if (left == 0) {
        scene->scheduleOnce([&](float) { roll(); }, 1.0f, "next");
        return;
      }
      ++steps;
      char key[32];
      std::snprintf(key, sizeof key, "playStepSound%d", ++soundKey);
      scene->scheduleOnce([](float) {}, 0.4f, key);
      token->runAction(Spawn::create(
          {MoveBy::create(0.4f, Vec2(5, 0)),
           Sequence::create({ScaleTo::create(0.2f, 1.2f), ScaleTo::create(0.2f, 1.0f)})}));
      scene->runAction(
          Sequence::create({DelayTime::create(0.41f),
                            CallFunc::create([&, token, left] { move(token, left - 1); })}));
    };
    roll = [&] {
      marker->stopAllActions();
      marker->runAction(RepeatForever::create(Sequence::create(
          {Show::create(), DelayTime::create(0.2f), Hide::create(), DelayTime::create(0.2f)})));
      die->runAction(Sequence::create(
          {Spawn::create(
               {DelayTime::create(0.45f),
                Sequence::create({ScaleTo::create(0.225f, 2), ScaleTo::create(0.225f, 1)})}),
           CallFunc::create([&] {
             int value = Random::shared().uniformInt(1, 6);
             Sprite* token = tokens[static_cast<size_t>(Random::shared().uniformInt(0, 15))].get();
             scene->scheduleOnce([&, token, value](float) { move(token, value); }, 0.1f,
                                 "checkCookieMoves");
           })}));
    };
    scene->scheduleOnce([&](float) { roll(); }, 0.5f, "start");
    Director* director = Director::getInstance();
    for (double t = 0; t < 1800; t += frame)
      director->tick(frame);
    Director::getInstance()->reset();
  }
  state.counters["steps per run"] =
      benchmark::Counter(static_cast<double>(steps) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_HalfAnHourOfABoardScene)
    ->Arg(16)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
