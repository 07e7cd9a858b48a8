// A particle file of any content, read by the effect that names it and run to its end.
#include <fstream>
#include <string>

#include "platform/engine/nodes/ParticleSystemQuad.h"
#include "platform/engine/services/FileUtils.h"
#include "tests/fuzz/FuzzSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Session& s = fuzzing::session();
  s.begin();
  // Each input is a new file name: effects share what they read per file.
  static int serial = 0;
  const std::string name = "fuzz" + std::to_string(serial++) + ".plist";
  const std::string dir = engine::FileUtils::shared().getWritablePath();
  std::ofstream(dir + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  engine::FileUtils::shared().setSearchPaths({dir});
  auto scene = engine::Scene::create();
  s.runScene(scene.get());
  engine::RefPtr<engine::ParticleSystemQuad> effect = engine::ParticleSystemQuad::create(name);
  if (effect) {
    effect->setAutoRemoveOnFinish(true);
    scene->addChild(effect);
    effect->getTotalParticles();
    effect->getMaxParticleLife();
    s.advanceSeconds(3, 0.25f);
    effect->stopSystem();
    s.advanceSeconds(3, 0.25f);
  }
  s.end();
  return 0;
}
