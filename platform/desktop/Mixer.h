// Mixes sound effects into one interleaved stereo stream of floats. Knows nothing of SDL, so
// the mixing can be checked without a sound device.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace desktop {

class Mixer {
 public:
  // Interleaved stereo samples (left, right) at the output rate.
  using Sound = std::vector<float>;
  // Beyond this many voices the oldest is dropped: a burst of taps must not pile up without end.
  static constexpr size_t kMaxVoices = 32;

  // `pan` -1 (left) to 1 (right); `gain` already holds the effects volume; `pitch` scales the
  // playback speed (clamped to 0.25..4).
  void play(std::shared_ptr<const Sound> sound, bool loop, float pitch, float pan, float gain);
  // Writes `frames` stereo frames into `out` (2 * frames floats); finished voices are dropped.
  void mix(float* out, size_t frames);
  size_t activeVoices() const { return voices_.size(); }
  void stopAll() { voices_.clear(); }

 private:
  struct Voice {
    std::shared_ptr<const Sound> sound;
    double position = 0;  // in frames, fractional with a pitch other than 1
    double step = 1;
    float left = 1, right = 1;
    bool loop = false;
  };
  std::vector<Voice> voices_;
};

}  // namespace desktop
