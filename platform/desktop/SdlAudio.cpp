/*
 * Decodes WAV files to stereo float samples and plays them through an SDL audio device.
 * playEffect() gets samples from load(), which keeps them in sounds_ by path, then starts a voice
 * in mixer_ under the device lock. SDL calls fill() from its audio thread with that lock held, so
 * mixer_ is shared between the two sides, while sounds_ is used without the lock.
 */
#include "platform/desktop/SdlAudio.h"

#include <cstring>

#include "platform/engine/base/Log.h"

namespace desktop {

namespace {

// Effects are short; a file claiming more than this is refused rather than decoded.
constexpr Uint32 kMaxWavBytes = 32u << 20;

}  // namespace

std::unique_ptr<SdlAudio> SdlAudio::open(std::string* error) {
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error)
      *error = SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<SdlAudio> audio(new SdlAudio());
  SDL_AudioSpec want{};
  want.freq = 44100;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &SdlAudio::fill;
  want.userdata = audio.get();
  // SDL converts to whatever the device really takes; the mixer always sees this format.
  audio->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &audio->spec_, 0);
  if (audio->device_ == 0) {
    if (error)
      *error = SDL_GetError();
    return nullptr;
  }
  // SDL opens a device paused, so the callbacks start here, once the object is ready.
  SDL_PauseAudioDevice(audio->device_, 0);
  return audio;
}

SdlAudio::~SdlAudio() {
  // Closing the device ends the callbacks before mixer_, which they use, is destroyed.
  if (device_)
    SDL_CloseAudioDevice(device_);
}

void SdlAudio::fill(void* self, Uint8* stream, int bytes) {
  auto* audio = static_cast<SdlAudio*>(self);
  // A stereo frame is two floats, 8 bytes: a request for 8192 bytes becomes 1024 frames.
  audio->mixer_.mix(reinterpret_cast<float*>(stream),
                    static_cast<size_t>(bytes) / (2 * sizeof(float)));
}

std::shared_ptr<const Mixer::Sound> SdlAudio::load(const std::string& fullPath) {
  auto found = sounds_.find(fullPath);
  if (found != sounds_.end())
    return found->second;

  std::shared_ptr<Mixer::Sound> sound;
  SDL_AudioSpec spec{};
  Uint8* data = nullptr;
  Uint32 length = 0;
  if (!SDL_LoadWAV(fullPath.c_str(), &spec, &data, &length)) {
    engine::log("desktop: cannot play %s: %s", fullPath.c_str(), SDL_GetError());
  } else if (length > kMaxWavBytes) {
    engine::log("desktop: sound %s is too long to play", fullPath.c_str());
  } else {
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_F32SYS, 2,
                          spec_.freq) >= 0) {
      // SDL converts in place, so the buffer needs room for the largest intermediate size, length
      // times len_mult.
      std::vector<Uint8> buffer(static_cast<size_t>(length) * cvt.len_mult);
      std::memcpy(buffer.data(), data, length);
      cvt.buf = buffer.data();
      cvt.len = static_cast<int>(length);
      if (cvt.needed == 0 || SDL_ConvertAudio(&cvt) == 0) {
        // SDL_ConvertAudio fills in len_cvt; when no conversion was needed, the input length
        // counts.
        int bytes = cvt.needed ? cvt.len_cvt : cvt.len;
        sound = std::make_shared<Mixer::Sound>(static_cast<size_t>(bytes) / sizeof(float));
        std::memcpy(sound->data(), buffer.data(), sound->size() * sizeof(float));
      }
    }
    if (!sound)
      engine::log("desktop: cannot convert %s: %s", fullPath.c_str(), SDL_GetError());
  }
  if (data)
    SDL_FreeWAV(data);
  // A failed load is stored as null, so later calls return it without reading or logging again.
  return sounds_.emplace(fullPath, std::move(sound)).first->second;
}

void SdlAudio::setPaused(bool paused) {
  SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

size_t SdlAudio::activeVoices() const {
  SDL_LockAudioDevice(device_);
  size_t count = mixer_.activeVoices();
  SDL_UnlockAudioDevice(device_);
  return count;
}

void SdlAudio::playEffect(const std::string& fullPath, bool loop, float pitch, float pan,
                          float gain, float volume) {
  // Loading comes before the lock, so decoding a file does not hold up the audio thread.
  auto sound = load(fullPath);
  if (!sound)
    return;
  SDL_LockAudioDevice(device_);
  mixer_.play(std::move(sound), loop, pitch, pan, gain * volume);
  SDL_UnlockAudioDevice(device_);
}

}  // namespace desktop
