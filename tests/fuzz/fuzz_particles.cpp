// A particle file of any content, read by the effect that names it, run to its end and drawn
// by the desktop renderer into a picture in memory (no window), as a frame of the game would.
#include <SDL.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/desktop/SceneRenderer.h"
#include "platform/engine/nodes/ParticleSystemQuad.h"
#include "platform/engine/services/FileUtils.h"
#include "tests/fuzz/FuzzSession.h"
#include "tests/support/TestPaths.h"

namespace {

// A small frame: the drawing code is the same, and each input draws several frames.
constexpr int kFrameWidth = 192, kFrameHeight = 256;

struct Canvas {
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormat(0, kFrameWidth, kFrameHeight, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* sdl = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
  std::unique_ptr<desktop::SceneRenderer> renderer =
      sdl ? std::make_unique<desktop::SceneRenderer>(sdl) : nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Canvas canvas;
  fuzzing::Session& s = fuzzing::session();
  s.begin();
  s.director()->setFrameSize(kFrameWidth, kFrameHeight);
  s.director()->setDesignResolutionSize(768, 1024, engine::ResolutionPolicy::FIXED_WIDTH);
  // Each input is a new file name: effects share what they read per file.
  static int serial = 0;
  const std::string name = "fuzz" + std::to_string(serial++) + ".plist";
  const std::string dir = engine::FileUtils::shared().getWritablePath();
  std::ofstream(dir + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  engine::FileUtils::shared().setSearchPaths({dir, testing_support::resourceDir()});
  auto scene = engine::Scene::create();
  s.runScene(scene.get());
  engine::RefPtr<engine::ParticleSystemQuad> effect = engine::ParticleSystemQuad::create(name);
  if (effect) {
    effect->setAutoRemoveOnFinish(true);
    effect->setPosition({384, 512});
    scene->addChild(effect);
    for (int frame = 0; frame < 12; ++frame) {
      if (frame == 6)
        effect->stopSystem();
      s.advanceSeconds(0.5, 0.25f);
      if (canvas.renderer)
        canvas.renderer->drawFrame();
    }
  }
  s.end();
  return 0;
}
