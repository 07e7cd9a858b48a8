#include "platform/desktop/SdlAudio.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "platform/engine/base/Log.h"

namespace desktop {

namespace {

// Effects are short; a file longer than this is refused rather than decoded into memory.
constexpr long long kMaxSoundFileBytes = 8ll << 20;

long long fileSize(const std::string& path) {
  SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
  if (!file)
    return -1;
  const Sint64 size = SDL_RWsize(file);
  SDL_RWclose(file);
  return size;
}

// ALSA's own complaints (no card, no default device) go to its error handler, which prints
// them on the terminal unless told otherwise; here they go to the log instead, where a machine
// without sound says so once in plain words.
void alsaToLog(const char* file, int line, const char* function, int err, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  engine::log("sound: ALSA %s:%d (%s) %s%s", file ? file : "?", line, function ? function : "?",
              text, err ? " [error]" : "");
}

void routeAlsaMessagesToTheLog() {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  // The same library SDL loads for its ALSA driver; kept loaded, as SDL keeps it.
  static void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (!alsa)
    return;
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
    set(&alsaToLog);
}

}  // namespace

std::unique_ptr<SdlAudio> SdlAudio::open(std::string* error) {
  routeAlsaMessagesToTheLog();
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error)
      *error = SDL_GetError();
    return nullptr;
  }
  // MP3 support is built into the mixer; Ogg is taken when the library has it.
  Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    if (error)
      *error = Mix_GetError();
    Mix_Quit();
    return nullptr;
  }
  Mix_AllocateChannels(kChannels);
  return std::unique_ptr<SdlAudio>(new SdlAudio());
}

SdlAudio::~SdlAudio() {
  Mix_HaltChannel(-1);
  sounds_.clear();
  Mix_CloseAudio();
  Mix_Quit();
}

const Mix_Chunk* SdlAudio::load(const std::string& fullPath) {
  auto found = sounds_.find(fullPath);
  if (found != sounds_.end())
    return found->second.get();
  Mix_Chunk* chunk = nullptr;
  const long long size = fileSize(fullPath);
  if (size < 0) {
    engine::log("desktop: cannot play %s: %s", fullPath.c_str(), SDL_GetError());
  } else if (size > kMaxSoundFileBytes) {
    engine::log("desktop: sound %s is too long to play", fullPath.c_str());
  } else if (!(chunk = Mix_LoadWAV(fullPath.c_str()))) {
    engine::log("desktop: cannot play %s: %s", fullPath.c_str(), Mix_GetError());
  }
  return sounds_.emplace(fullPath, std::unique_ptr<Mix_Chunk, FreeChunk>(chunk))
      .first->second.get();
}

void SdlAudio::setPaused(bool paused) {
  paused_ = paused;
  if (paused)
    Mix_Pause(-1);
  else
    Mix_Resume(-1);
}

size_t SdlAudio::activeVoices() const {
  return static_cast<size_t>(std::max(0, Mix_Playing(-1)));
}

void SdlAudio::playEffect(const std::string& fullPath, bool loop, float /*pitch*/, float pan,
                          float gain, float volume) {
  const float level = std::clamp(gain * volume, 0.0f, 1.0f);
  if (level <= 0)
    return;
  Mix_Chunk* chunk = const_cast<Mix_Chunk*>(load(fullPath));
  if (!chunk)
    return;
  int channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
  if (channel < 0) {
    // Every channel busy: the one playing longest gives way.
    Mix_HaltChannel(Mix_GroupOldest(-1));
    channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
    if (channel < 0)
      return;
  }
  Mix_Volume(channel, static_cast<int>(std::lround(level * MIX_MAX_VOLUME)));
  // Equal loudness across the middle: full on the near side, less on the far one.
  const float right = std::clamp((std::clamp(pan, -1.0f, 1.0f) + 1) / 2, 0.0f, 1.0f);
  const auto toByte = [](float v) {
    return static_cast<Uint8>(std::lround(std::min(1.0f, v) * 255));
  };
  Mix_SetPanning(channel, toByte(2 * (1 - right)), toByte(2 * right));
  if (paused_)
    Mix_Pause(channel);
}

}  // namespace desktop
