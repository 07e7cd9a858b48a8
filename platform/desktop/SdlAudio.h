// The desktop's sound output: effects decoded by SDL_mixer (the pack's MP3 files, and any WAV
// or Ogg file a pack may bring) and played on its channels.
#pragma once

#include <SDL.h>
#include <SDL_mixer.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/engine/services/Audio.h"

namespace desktop {

class SdlAudio : public engine::AudioBackend {
 public:
  // Effects sounding at once; beyond this the oldest one-shot makes way, so a burst of taps
  // never piles up without end.
  static constexpr int kChannels = 32;

  // Null, with the reason in `error`, when there is no sound device; the game then stays silent
  // and engine::Audio still records what it asked for.
  static std::unique_ptr<SdlAudio> open(std::string* error);
  ~SdlAudio() override;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // `pitch` is not applied: the mixer plays every effect at its own speed.
  void playEffect(const std::string& fullPath, bool loop, float pitch, float pan, float gain,
                  float volume) override;

  // Decoded once and kept; null (and logged once) when the file is no sound the mixer reads.
  const Mix_Chunk* load(const std::string& fullPath);
  // A paused output keeps its effects where they are and plays silence.
  void setPaused(bool paused);
  // Effects still sounding (or waiting while paused).
  size_t activeVoices() const;

 private:
  SdlAudio() = default;

  struct FreeChunk {
    void operator()(Mix_Chunk* chunk) const { Mix_FreeChunk(chunk); }
  };
  std::unordered_map<std::string, std::unique_ptr<Mix_Chunk, FreeChunk>> sounds_;
  bool paused_ = false;
};

}  // namespace desktop
