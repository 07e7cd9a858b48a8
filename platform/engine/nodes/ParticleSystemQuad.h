// A particle effect read from a property-list particle file. The headless core keeps the
// emitter's settings and its life (emitting, stopped, finished); a renderer draws from them.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/engine/scene/Node.h"

namespace engine {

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

  const char* typeName() const override { return "ParticleSystemQuad"; }

  bool init(const std::string& plistFile);

 private:
  double emissionEnd() const;
  void scheduleRemoval();

  using Settings = std::map<std::string, std::string>;
  // Read once per file and shared by every effect made from it: a game starts the same effect
  // many times.
  static std::shared_ptr<const Settings> settingsOf(const std::string& plistFile);

  std::string file_;
  std::shared_ptr<const Settings> settings_;  // null when the file could not be read
  float duration_ = -1;
  double startTime_ = 0;
  double stopTime_ = -1;  // when stopSystem() was called; -1 while not stopped
  bool autoRemove_ = false;
};

}  // namespace engine
