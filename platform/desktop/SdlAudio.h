// The desktop's sound output: effects decoded from WAV files (the pack's ".mp3" names hold RIFF
// WAV data) and mixed onto one SDL audio device.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/desktop/Mixer.h"
#include "platform/engine/services/Audio.h"

namespace desktop {

class SdlAudio : public engine::AudioBackend {
 public:
  // Null, with the reason in `error`, when there is no sound device; the game then stays silent
  // and engine::Audio still records what it asked for.
  static std::unique_ptr<SdlAudio> open(std::string* error);
  ~SdlAudio() override;

  void playEffect(const std::string& fullPath, bool loop, float pitch, float pan, float gain,
                  float volume) override;

  // Decoded and converted to the device's rate; null (and logged once) when the file is not a
  // WAV SDL can read.
  std::shared_ptr<const Mixer::Sound> load(const std::string& fullPath);
  int sampleRate() const { return spec_.freq; }
  // A paused device keeps its voices where they are and plays silence.
  void setPaused(bool paused);
  // Effects still sounding (or waiting while paused).
  size_t activeVoices() const;

 private:
  SdlAudio() = default;
  static void fill(void* self, Uint8* stream, int bytes);

  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec spec_{};
  Mixer mixer_;  // shared with the device's thread: only touched with the device locked
  std::unordered_map<std::string, std::shared_ptr<const Mixer::Sound>> sounds_;
};

}  // namespace desktop
