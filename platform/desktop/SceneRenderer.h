// Draws the engine's scene graph with an SDL renderer. It reads the graph and never writes it:
// everything that changes a node happens on the engine's side of the frame, in Director::tick.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine/base/Geometry.h"
#include "platform/engine/base/Ref.h"
#include "platform/engine/nodes/ParticleSystemQuad.h"
#include "platform/engine/services/Texture2D.h"

namespace engine {
class ClippingNode;
class Label;
class Node;
class ProgressTimer;
class Scale9Sprite;
class Scene;
class Sprite;
class TextBox;
}  // namespace engine

namespace desktop {

class SceneRenderer {
 public:
  // Not owned; must outlive this object.
  explicit SceneRenderer(SDL_Renderer* renderer);
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  // One whole frame into the renderer's current target, whose size is the director's frame
  // size: the clear colour, the scene the director shows (the outgoing one until a fade's cover
  // is at its darkest, the running one after), then the fade's cover.
  void drawFrame();
  // The same frame, drawn only inside `areas` (pixel rectangles of the target); what lies
  // outside them is left as it was. Empty: the whole frame. `overlay` is a tree of its own
  // drawn over everything (the window's message box).
  void drawFrame(const std::vector<SDL_Rect>& areas, const engine::Node* overlay = nullptr);
  // Design points (y up) to frame pixels (y down), as the director maps touches back.
  static engine::AffineTransform designTransform();
  // One subtree, mapped from design space to frame pixels as the director maps it; no clear.
  void drawTree(const engine::Node* root);

  void setClearColor(SDL_Color color) { clearColor_ = color; }
  // Textures kept for pictures and text lines, for tests and diagnostics.
  size_t cachedPictureCount() const { return pictures_.size(); }
  size_t cachedTextCount() const { return texts_.size(); }

  // The colour and opacity a node is drawn with, as multipliers 0..1.
  struct Tint {
    float r = 1, g = 1, b = 1, a = 1;
  };

 private:
  struct Picture {
    engine::RefPtr<engine::Texture2D> keep;  // so the key pointer stays unique while cached
    SDL_Texture* texture = nullptr;
    uint64_t lastUsed = 0;
  };
  struct TextLine {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
    uint64_t lastUsed = 0;
  };
  // Offscreen pictures for one level of mask clipping: what the children drew, what the stencil
  // drew, and the two combined. Masks inside masks use the next level.
  struct MaskLayer {
    SDL_Texture* content = nullptr;
    SDL_Texture* stencil = nullptr;
    SDL_Texture* result = nullptr;
    int width = 0, height = 0;
    std::vector<uint8_t> contentPixels, stencilPixels;  // read back from the two pictures
  };

  const engine::Scene* sceneToShow(float cover);
  void visit(const engine::Node* node, const engine::AffineTransform& parentToPixels,
             const Tint& inherited);
  // The node's own picture between its children behind (negative z-order) and in front.
  void drawNodeAndChildren(const engine::Node* node, const engine::AffineTransform& toPixels,
                           const Tint& tint, const Tint& forChildren);
  // Children of a clipping node, shown only where its stencil is drawn (or, inverted, only
  // where it is not). False when that needs offscreen pictures the renderer cannot make.
  bool drawMasked(const engine::ClippingNode* clipping, const engine::AffineTransform& toPixels,
                  const Tint& tint, const Tint& forChildren);
  MaskLayer* maskLayer(int width, int height);
  void drawSelf(const engine::Node* node, const engine::AffineTransform& toPixels,
                const Tint& tint);
  void drawSprite(const engine::Sprite* sprite, const engine::AffineTransform& toPixels,
                  const Tint& tint);
  void drawScale9(const engine::Scale9Sprite* sprite, const engine::AffineTransform& toPixels,
                  const Tint& tint);
  void drawLabel(const engine::Label* label, const engine::AffineTransform& toPixels,
                 const Tint& tint);
  void drawProgress(const engine::ProgressTimer* timer, const engine::AffineTransform& toPixels,
                    const Tint& tint);
  void drawParticles(const engine::ParticleSystemQuad* system,
                     const engine::AffineTransform& toPixels, const Tint& tint);
  void drawCaret(const engine::TextBox* box, const engine::AffineTransform& toPixels,
                 const Tint& tint);

  // Node-space rectangle `dest` showing the picture part (uLeft..uRight, vTop..vBottom).
  void drawQuad(SDL_Texture* texture, const engine::AffineTransform& toPixels,
                const engine::Rect& dest, float uLeft, float uRight, float vTop, float vBottom,
                SDL_Color color);
  SDL_Texture* pictureTexture(const engine::Texture2D* texture);
  const TextLine* textLine(const std::string& font, float pixelSize, const std::string& text);
  SDL_Texture* particleTexture(const std::string& file);

  // The pixel rectangle drawing may touch now: the innermost clip, else the whole target.
  SDL_Rect drawableArea() const;
  // Clipping by a rectangle in node space; false when nothing of it is visible.
  bool pushClip(const engine::AffineTransform& toPixels, const engine::Rect& nodeRect);
  void popClip();
  void applyClip();
  void forgetUnused();

  SDL_Renderer* renderer_;
  SDL_Color clearColor_{0, 0, 0, 255};
  uint64_t frame_ = 1;
  std::unordered_map<const engine::Texture2D*, Picture> pictures_;
  std::unordered_map<std::string, TextLine> texts_;
  // Particle pictures by file name; a name that fails to load is remembered as null so that a
  // missing file is looked for (and logged) once, not every frame.
  std::unordered_map<std::string, engine::RefPtr<engine::Texture2D>> particlePictures_;
  std::vector<SDL_Rect> clips_;
  // A deque: a mask inside a mask adds a level while the outer one still uses its own.
  std::deque<MaskLayer> maskLayers_;
  size_t maskDepth_ = 0;
  bool maskLayersFailed_ = false;  // logged once
  // While a stencil with the whole-shape threshold is drawn, pictures count as solid quads.
  bool solidStencil_ = false;
  // Which outgoing scene a fade is showing, and whether its cover has begun to fall.
  const engine::Scene* fadingFrom_ = nullptr;
  float lastCover_ = 0;
  bool coverFalling_ = false;
  // Scratch buffers reused between draws.
  std::vector<SDL_Vertex> vertices_;
  std::vector<engine::ParticleState> particleStates_;
  std::vector<int> indices_;
};

}  // namespace desktop
