// A particle effect read from a property-list particle file. The headless core keeps the
// emitter's settings, its life (emitting, stopped, finished) and every particle's state at any
// moment; a renderer only draws those states.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/scene/Node.h"

namespace engine {

// The numbers of a particle file, read once and made safe: a value that is not a finite number
// counts as missing, and counts and times are kept within what an effect can show.
struct ParticleSettings {
  // More particles than this are never alive at once, whatever a file asks for.
  static constexpr int kMaxParticles = 4000;
  // The longest a particle lives and an emission lasts, in seconds.
  static constexpr double kMaxSeconds = 24 * 3600.0;
  // A particle lives at least this long, so emission is at most kMaxParticles / kMinLife a second.
  static constexpr float kMinLife = 0.01f;

  float duration = -1;  // -1: emits until stopped
  int maxParticles = 0;
  float life = 0, lifeVariance = 0;
  float speed = 0, speedVariance = 0;
  float angle = 0, angleVariance = 0;
  Vec2 gravity, source, sourceVariance;
  bool radial = false;
  float startSize = 0, startSizeVariance = 0;
  float endSize = -1, endSizeVariance = 0;  // a negative end size keeps the start size
  float rotationStart = 0, rotationStartVariance = 0;
  float rotationEnd = 0, rotationEndVariance = 0;
  float maxRadius = 0, maxRadiusVariance = 0, minRadius = 0;
  float spin = 0, spinVariance = 0;  // degrees a second, radial emitters
  float startColor[4] = {1, 1, 1, 1}, startColorVariance[4] = {};
  float endColor[4] = {1, 1, 1, 1}, endColorVariance[4] = {};
  bool additive = false;
  std::string texture;
};

// One live particle: its centre in the effect's node space, its side, its clockwise rotation in
// radians and its colour (red, green, blue, alpha from 0 to 1).
struct ParticleState {
  Vec2 position;
  float size = 0;
  float rotation = 0;
  float color[4] = {};
};

class ParticleSystemQuad : public Node {
 public:
  // Emission starts at once. A file that cannot be found or read is logged and gives an effect
  // that has already finished (and so removes itself at once when asked to).
  static RefPtr<ParticleSystemQuad> create(const std::string& plistFile);

  const std::string& getFile() const { return file_; }
  // Seconds of emission; -1 emits until stopSystem().
  float getDuration() const { return duration_; }
  void setDuration(float seconds);
  // The longest a particle lives, so the effect is over this long after emission stops.
  float getMaxParticleLife() const;
  int getTotalParticles() const;
  const ParticleSettings& getSettings() const { return *parsed_; }
  // Any setting of the file, by its key (numbers and texts as written in the file).
  double getNumber(const std::string& key, double fallback = 0) const;
  std::string getText(const std::string& key) const;

  // With auto-remove the effect removes itself (with cleanup) when its last particle has died.
  void setAutoRemoveOnFinish(bool autoRemove);
  bool isAutoRemoveOnFinish() const { return autoRemove_; }
  void stopSystem();
  void resetSystem();
  // Still emitting.
  bool isActive() const;
  // Emission over and every particle gone.
  bool isFinished() const;
  // Game time since emission (re)started.
  double getElapsed() const;
  // When emission ends or ended, in game time since it (re)started: its duration, or the moment
  // stopSystem() was called if that came first; -1 while it emits with no end in sight.
  double getStopElapsed() const;

  // The seed of the particles' variances: the same for every run of a program, so that an
  // effect looks the same each time it is drawn at the same moment.
  uint64_t getSeed() const { return seed_; }
  void setSeed(uint64_t seed) { seed_ = seed; }

  // Every particle alive `elapsed` seconds after emission (re)started, oldest first. A pure
  // function of the settings, the seed, the stop time and `elapsed`.
  void particlesAt(double elapsed, std::vector<ParticleState>& out) const;

  const char* typeName() const override { return "ParticleSystemQuad"; }

  bool init(const std::string& plistFile);

 private:
  double emissionEnd() const;
  void scheduleRemoval();

  using Settings = std::map<std::string, std::string>;
  struct File {
    Settings texts;
    ParticleSettings numbers;
  };
  // Read once per file and shared by every effect made from it: a game starts the same effect
  // many times.
  static std::shared_ptr<const File> settingsOf(const std::string& plistFile);

  std::string file_;
  std::shared_ptr<const File> settings_;  // null when the file could not be read
  const ParticleSettings* parsed_ = nullptr;
  uint64_t seed_ = 0;
  float duration_ = -1;
  double startTime_ = 0;
  double stopTime_ = -1;  // when stopSystem() was called; -1 while not stopped
  bool autoRemove_ = false;
};

}  // namespace engine
