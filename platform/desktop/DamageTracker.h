// Finds the parts of the frame that changed since the last frame drawn, so the window redraws
// only those and nothing at all when the picture would come out the same. It reads the scene
// graph as the renderer does (what each node shows, where, in which colour) and keeps a short
// fingerprint and pixel box per node; it never writes the graph.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine/base/Geometry.h"

namespace engine {
class Node;
}

namespace desktop {

class DamageTracker {
 public:
  // Beyond this many separate rectangles the damage is drawn as their common box.
  static constexpr size_t kMaxRects = 8;

  // Compares what `root` shows now (design points mapped to pixels by `designToPixels`) with
  // the last call and returns the pixel rectangles that changed, clipped to `whole`. `extra`
  // stands for everything else that decides the picture (frame size, clear colour, overlays):
  // when it changes, the whole frame is damaged.
  std::vector<SDL_Rect> update(const engine::Node* root,
                               const engine::AffineTransform& designToPixels, SDL_Rect whole,
                               uint64_t extra);
  // The next update damages the whole frame (a new canvas, an exposed window).
  void invalidate() { valid_ = false; }

 private:
  struct Item {
    uint64_t hash = 0;
    SDL_Rect box{};
    std::string measuredText;  // a label's text, and the box its glyphs cover
    engine::Size measured;
  };
  struct Walk;

  std::unordered_map<const engine::Node*, Item> items_;
  uint64_t extra_ = 0;
  bool valid_ = false;
};

// Merges overlapping or nearly touching rectangles until at most `maxRects` remain.
std::vector<SDL_Rect> mergeRects(std::vector<SDL_Rect> rects, size_t maxRects);

}  // namespace desktop
