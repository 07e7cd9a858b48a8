// Sound effects: what the game asked to play, and the backend that makes it audible.
#pragma once

#include <string>
#include <vector>

namespace engine {

// Implemented by the desktop's sound output; receives the resolved file path.
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual void playEffect(const std::string& fullPath, bool loop, float pitch, float pan,
                          float gain, float volume) = 0;
};

// Every request is recorded under the name as given, found or not, with the effects volume in
// force, so tests see what a player would have heard. Recording is on from the start; a long
// headless run (a simulator playing thousands of effects per game) turns it off so that the
// record does not grow without end. A file the search paths do not find logs one line and does
// not reach the backend. Engine thread only.
class Audio {
 public:
  static Audio& shared();

  // Returns an id for the effect (counting from 1), or 0 when the file was not found.
  unsigned playEffect(const std::string& file, bool loop = false, float pitch = 1, float pan = 0,
                      float gain = 1);
  // Clamped to 0..1.
  void setEffectsVolume(float v);
  float getEffectsVolume() const { return volume_; }
  // Not owned; nullptr = headless (records only).
  void setBackend(AudioBackend* backend) { backend_ = backend; }

  struct Played {
    std::string file;
    bool loop;
    float pitch, pan, gain, volume;
  };
  const std::vector<Played>& played() const { return played_; }
  void clearPlayed() { played_.clear(); }
  // Off: effects still play (and missing files are still logged) but are no longer recorded.
  void setRecording(bool on) { recording_ = on; }
  bool isRecording() const { return recording_; }

 private:
  AudioBackend* backend_ = nullptr;
  bool recording_ = true;
  float volume_ = 1.0f;
  unsigned nextId_ = 1;
  std::vector<Played> played_;
};

}  // namespace engine
