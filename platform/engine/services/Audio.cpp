#include "platform/engine/services/Audio.h"

#include <algorithm>

#include "platform/engine/base/Log.h"
#include "platform/engine/services/FileUtils.h"

namespace engine {

Audio& Audio::shared() {
  static Audio audio;
  return audio;
}

unsigned Audio::playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) {
  if (recording_)
    played_.push_back({file, loop, pitch, pan, gain, volume_});
  const std::string& fullPath = FileUtils::shared().findFullPath(file);
  if (fullPath.empty()) {
    log("effect not found: %s", file.c_str());
    return 0;
  }
  if (backend_)
    backend_->playEffect(fullPath, loop, pitch, pan, gain, volume_);
  unsigned id = nextId_++;
  if (nextId_ == 0)
    nextId_ = 1;  // 0 stays the "not played" answer after wrap-around
  return id;
}

void Audio::setEffectsVolume(float v) {
  // NaN compares false everywhere; treat it as silence rather than letting it through.
  volume_ = v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
}

}  // namespace engine
