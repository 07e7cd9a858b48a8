/*
 * Keeps a list of playing voices and adds them up, frame by frame, into a stereo buffer. play()
 * turns pitch, pan and gain into a step and two channel gains; mix() moves each voice on by its
 * step and drops those that have run out.
 */
#include "platform/desktop/Mixer.h"

#include <algorithm>
#include <cmath>

namespace desktop {

void Mixer::play(std::shared_ptr<const Sound> sound, bool loop, float pitch, float pan,
                 float gain) {
  // Less than one stereo frame is not playable, and the negated test also turns away a NaN gain.
  if (!sound || sound->size() < 2 || !(gain > 0))
    return;
  if (voices_.size() >= kMaxVoices)
    voices_.erase(voices_.begin());
  Voice voice;
  voice.sound = std::move(sound);
  voice.loop = loop;
  voice.step = std::isfinite(pitch) ? std::clamp(pitch, 0.25f, 4.0f) : 1.0f;
  pan = std::isfinite(pan) ? std::clamp(pan, -1.0f, 1.0f) : 0.0f;
  gain = std::min(gain, 1.0f);
  // Pan only lowers the far side: 0.5 gives left 0.5 and right 1 at full gain.
  voice.left = gain * std::min(1.0f, 1 - pan);
  voice.right = gain * std::min(1.0f, 1 + pan);
  voices_.push_back(std::move(voice));
}

void Mixer::mix(float* out, size_t frames) {
  std::fill(out, out + 2 * frames, 0.0f);
  for (Voice& voice : voices_) {
    const Sound& s = *voice.sound;
    const size_t length = s.size() / 2;
    for (size_t f = 0; f < frames; ++f) {
      if (voice.position >= static_cast<double>(length)) {
        if (!voice.loop)
          break;
        // The overshoot is kept to avoid a jump: 100.5 in a 100-frame loop goes on at 0.5.
        voice.position = std::fmod(voice.position, static_cast<double>(length));
      }
      size_t i = static_cast<size_t>(voice.position);
      // A loop's last frame blends into its first; otherwise it blends with itself.
      size_t next = i + 1 < length ? i + 1 : (voice.loop ? 0 : i);
      float frac = static_cast<float>(voice.position - static_cast<double>(i));
      float l = s[2 * i] + (s[2 * next] - s[2 * i]) * frac;
      float r = s[2 * i + 1] + (s[2 * next + 1] - s[2 * i + 1]) * frac;
      out[2 * f] += l * voice.left;
      out[2 * f + 1] += r * voice.right;
      voice.position += voice.step;
    }
  }
  for (size_t i = 0; i < 2 * frames; ++i)
    out[i] = std::clamp(out[i], -1.0f, 1.0f);
  std::erase_if(voices_, [](const Voice& v) {
    return !v.loop && v.position >= static_cast<double>(v.sound->size() / 2);
  });
}

}  // namespace desktop
