/*
 * Draws a tree of engine nodes with SDL. Each frame picks the scene to show, walks it from the
 * root while carrying a transform to pixels and a tint, and hands each visible node to the drawing
 * method for its kind, which mostly ends in textured triangles. Clips form a stack whose top is
 * SDL's clip rectangle. Masks that no rectangle can express are drawn into offscreen textures,
 * combined on the CPU and copied back. Textures for pictures and lines of text are cached, stamped
 * with the frame that last used them, and freed at the end of a frame once they are too old.
 */
#include "platform/desktop/SceneRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/desktop/MaskCompositing.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/nodes/Button.h"
#include "platform/engine/nodes/ClippingNode.h"
#include "platform/engine/nodes/ParticleSystemQuad.h"
#include "platform/engine/nodes/ProgressTimer.h"
#include "platform/engine/nodes/Scale9Sprite.h"
#include "platform/engine/nodes/ScrollView.h"
#include "platform/engine/nodes/TextBox.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Layer.h"
#include "platform/engine/scene/Sprite.h"
#include "platform/engine/services/Font.h"
#include "platform/engine/services/TextureCache.h"

namespace desktop {

using engine::AffineTransform;
using engine::Director;
using engine::Node;
using engine::Rect;
using engine::Size;
using engine::Vec2;

namespace {

// Cached textures unused for this many frames are freed: pictures change rarely, while text
// that changes every frame (a countdown) would otherwise pile up.
constexpr uint64_t kPictureKeepFrames = 600;
// Counted in calls of drawFrame, not in time: 120 is two seconds at sixty frames a second.
constexpr uint64_t kTextKeepFrames = 120;
// Stands in for a label's font that cannot be found (a system name: the sans-serif family).
const std::string kFallbackFont = "Sans";

// Clamped first, so a colour beyond the range saturates instead of wrapping round; 0.5 gives
// 127.5, which rounds to 128.
uint8_t toByte(float v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
}

SDL_Color colorOf(const SceneRenderer::Tint& t) {
  return {toByte(t.r), toByte(t.g), toByte(t.b), toByte(t.a)};
}

SceneRenderer::Tint tintOf(const Node* node) {
  engine::Color3B c = node->getColor();
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, node->getOpacity() / 255.0f};
}

// Tints multiply channel by channel, so half opacity within half opacity leaves a quarter.
SceneRenderer::Tint operator*(const SceneRenderer::Tint& x, const SceneRenderer::Tint& y) {
  return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a};
}

// Widgets pass their colour and opacity on to the pictures and labels they are made of, so a
// button dimmed as a whole looks dimmed; plain nodes keep theirs to themselves.
bool passesTintOn(const Node* node) {
  return dynamic_cast<const engine::Button*>(node) || dynamic_cast<const engine::TextBox*>(node);
}

// Design points (y up) to frame pixels (y down), as the director maps touches back.
AffineTransform designToPixels() {
  const Director* d = Director::getInstance();
  AffineTransform t;
  t.a = d->getScaleX();
  t.d = -d->getScaleY();
  // Moves the design's top edge to pixel row 0. With a visible height of 320 and a scale of 2, y =
  // 320 gives -640 + 640 = 0 and y = 0 gives 640.
  t.ty = d->getVisibleSize().height * d->getScaleY();
  return t;
}

// Pixels per node unit along the node's axes (the geometric mean when they differ).
float pixelScale(const AffineTransform& t) {
  // The root of the determinant, which turning does not change: scales of 2 and 8 give 4. The flip
  // of y makes the determinant negative, hence the abs.
  return std::sqrt(std::abs(t.a * t.d - t.b * t.c));
}

SDL_FPoint toPoint(Vec2 p) {
  return {p.x, p.y};
}

// Keeps empty pieces: "a\n\nb" gives three lines, "a\n" two and an empty text one. The result is
// never empty, which drawLabel needs when it divides by the number of lines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

SceneRenderer::SceneRenderer(SDL_Renderer* renderer) : renderer_(renderer) {}

// The renderer itself is not destroyed here. It must outlive this object, since SDL frees a
// renderer's textures along with it and these pointers would then be stale.
SceneRenderer::~SceneRenderer() {
  for (auto& [key, picture] : pictures_)
    if (picture.texture)
      SDL_DestroyTexture(picture.texture);
  for (auto& [key, line] : texts_)
    if (line.texture)
      SDL_DestroyTexture(line.texture);
  for (MaskLayer& layer : maskLayers_)
    for (SDL_Texture* t : {layer.content, layer.stencil, layer.result})
      if (t)
        SDL_DestroyTexture(t);
}

// ---- frame ----

void SceneRenderer::drawFrame() {
  drawFrame({});
}

// Without areas the whole target is redrawn. With them the full tree is walked once for each area,
// clipped to it, and the pixels outside the areas are left as they were.
void SceneRenderer::drawFrame(const std::vector<SDL_Rect>& areas, const Node* overlay) {
  const Director* director = Director::getInstance();
  float cover = std::clamp(director->getTransitionCover(), 0.0f, 1.0f);
  // Asked once per frame, outside the lambda, because sceneToShow compares the cover with that of
  // the previous call.
  const engine::Scene* scene = sceneToShow(cover);
  auto drawArea = [&](const SDL_Rect* area) {
    // The area becomes the bottom of the clip stack. Clips pushed later are cut to it, so the
    // nodes cannot draw outside it.
    clips_.clear();
    if (area)
      clips_.push_back(*area);
    applyClip();
    SDL_SetRenderDrawColor(renderer_, clearColor_.r, clearColor_.g, clearColor_.b, clearColor_.a);
    // SDL_RenderClear ignores the clip rectangle and would wipe the whole target, so a single area
    // is filled instead, with blending off so that the colour replaces what was there.
    if (area) {
      SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
      SDL_RenderFillRect(renderer_, area);
    } else {
      SDL_RenderClear(renderer_);
    }
    if (scene)
      drawTree(scene);
    if (cover > 0) {
      SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, toByte(cover));
      SDL_RenderFillRect(renderer_, area);
    }
    // Drawn after the cover, so a transition does not darken the overlay.
    if (overlay)
      drawTree(overlay);
  };
  if (areas.empty()) {
    drawArea(nullptr);
  } else {
    for (const SDL_Rect& area : areas)
      drawArea(&area);
  }
  // Leaves SDL without a clip, so that later drawing by the caller is not cut to the last area.
  clips_.clear();
  SDL_RenderSetClipRect(renderer_, nullptr);
  // Runs before the counter moves on, so whatever this frame drew has an age of 0 here.
  forgetUnused();
  ++frame_;
}

AffineTransform SceneRenderer::designTransform() {
  return designToPixels();
}

// Follows a transition over successive frames. With covers of 0.2, 0.7, 1 and 0.6 the outgoing
// scene shows for the first two and the running scene from the third. If no frame hits 1 exactly,
// as in 0.9 then 0.8, the drop makes the switch. Without an outgoing scene fadingFrom_ is cleared,
// so the same scene leaving again later counts as a new transition.
const engine::Scene* SceneRenderer::sceneToShow(float cover) {
  const Director* director = Director::getInstance();
  const engine::Scene* outgoing = director->getOutgoingScene();
  if (!outgoing) {
    fadingFrom_ = nullptr;
    return director->getRunningScene();
  }
  // The director gives the cover's opacity, not its direction: the old scene stays until the
  // cover starts to fall, which is when it is fully dark.
  if (outgoing != fadingFrom_) {
    fadingFrom_ = outgoing;
    coverFalling_ = false;
  } else if (cover < lastCover_ || cover >= 1) {
    coverFalling_ = true;
  }
  lastCover_ = cover;
  return coverFalling_ ? director->getRunningScene() : outgoing;
}

void SceneRenderer::drawTree(const Node* root) {
  if (!root)
    return;
  visit(root, designToPixels(), Tint{});
}

// Draws one node with everything below it; an invisible node hides its whole subtree. The node's
// own transform comes first and its parent's after it, so toPixels takes this node's space
// straight to pixels.
void SceneRenderer::visit(const Node* node, const AffineTransform& parentToPixels,
                          const Tint& inherited) {
  if (!node->isVisible())
    return;
  const AffineTransform toPixels = node->nodeToParentTransform().concat(parentToPixels);
  const Tint tint = tintOf(node) * inherited;
  // Under a plain node the children start from a fresh tint, so a button's tint reaches only its
  // direct children and stops at the first plain node between it and a deeper label.
  const Tint forChildren = passesTintOn(node) ? tint : Tint{};

  bool clipped = false;
  if (auto* clipping = dynamic_cast<const engine::ClippingNode*>(node)) {
    const Node* stencil = clipping->getStencil();
    if (stencil) {
      // The stencil is placed in the clipping node's space, so it moves, turns and scales with
      // that node.
      const AffineTransform stencilToPixels = stencil->nodeToParentTransform().concat(toPixels);
      // A plain upright rectangle is clipped exactly by the clip rectangle; every other mask
      // (a shape cut by alpha, a turned stencil, an inverted one) goes through offscreen
      // pictures.
      const bool upright = stencilToPixels.b == 0 && stencilToPixels.c == 0;
      // A threshold of 1 or more means that the stencil's alpha is ignored and its box is the
      // mask. Children could reach beyond that box, so a stencil with children does not count as a
      // rectangle.
      const bool rectangle = clipping->getAlphaThreshold() >= 1 && !clipping->isInverted() &&
                             upright && stencil->getChildrenCount() == 0;
      if (!rectangle && drawMasked(clipping, toPixels, tint, forChildren))
        return;
      // An inverted mask has no rectangle to fall back on: if drawMasked cannot do it, the content
      // is drawn unclipped.
      if (!clipping->isInverted()) {
        // The fallback without offscreen pictures: the stencil's bounding box.
        Size s = stencil->getContentSize();
        // False means that nothing inside the clip can show, and that nothing was pushed, so
        // returning without popClip keeps the stack balanced.
        if (!pushClip(stencilToPixels, Rect(0, 0, s.width, s.height)))
          return;
        clipped = true;
      }
    }
  } else if (auto* scroll = dynamic_cast<const engine::ScrollView*>(node)) {
    if (scroll->isClippingToBounds()) {
      Size s = scroll->getViewSize();
      if (!pushClip(toPixels, Rect(0, 0, s.width, s.height)))
        return;
      clipped = true;
    }
  }

  drawNodeAndChildren(node, toPixels, tint, forChildren);
  if (clipped)
    popClip();
}

// Children with a negative z order go behind the node and the others in front: orders -2, -1, 0
// and 3 put two on each side. The first loop stops at the first child that is not negative, so
// this relies on the list being sorted by z order.
void SceneRenderer::drawNodeAndChildren(const Node* node, const AffineTransform& toPixels,
                                        const Tint& tint, const Tint& forChildren) {
  const auto& children = node->getChildren();
  size_t i = 0;
  for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i)
    visit(children[i].get(), toPixels, forChildren);
  drawSelf(node, toPixels, tint);
  for (; i < children.size(); ++i)
    visit(children[i].get(), toPixels, forChildren);
}

// ---- mask clipping ----

SDL_Rect SceneRenderer::drawableArea() const {
  // The top clip already lies within those under it, so it alone bounds the drawing. With no clip
  // the bound is the current target, which inside another mask is that mask's texture and not the
  // window.
  if (!clips_.empty())
    return clips_.back();
  SDL_Rect all{0, 0, 0, 0};
  if (SDL_Texture* target = SDL_GetRenderTarget(renderer_)) {
    SDL_QueryTexture(target, nullptr, nullptr, &all.w, &all.h);
  } else {
    SDL_GetRendererOutputSize(renderer_, &all.w, &all.h);
  }
  return all;
}

// Returns the textures for the present nesting depth, at least as large as asked for. Each depth
// has its own set, because an inner mask is drawn while the outer one's textures are still being
// filled. Null means that they could not be made.
SceneRenderer::MaskLayer* SceneRenderer::maskLayer(int width, int height) {
  if (maskLayers_.size() <= maskDepth_)
    maskLayers_.resize(maskDepth_ + 1);
  MaskLayer& layer = maskLayers_[maskDepth_];
  if (layer.content && layer.width >= width && layer.height >= height)
    return &layer;
  for (SDL_Texture* t : {layer.content, layer.stencil, layer.result})
    if (t)
      SDL_DestroyTexture(t);
  // Grown to the largest size asked for, so masks of a few sizes do not remake them each frame.
  layer.width = std::max(width, layer.width);
  layer.height = std::max(height, layer.height);
  auto make = [&](int access) {
    return SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, access, layer.width, layer.height);
  };
  // Content and stencil are drawn into by the renderer and read back; the result is only written
  // from memory, hence its streaming access.
  layer.content = make(SDL_TEXTUREACCESS_TARGET);
  layer.stencil = make(SDL_TEXTUREACCESS_TARGET);
  layer.result = make(SDL_TEXTUREACCESS_STREAMING);
  if (!layer.content || !layer.stencil || !layer.result) {
    if (!maskLayersFailed_)
      engine::log("desktop: clipping masks drawn as rectangles: %s", SDL_GetError());
    // Once set, drawMasked gives up at once, so neither the attempt nor the log line is repeated
    // every frame.
    maskLayersFailed_ = true;
    for (SDL_Texture* t : {layer.content, layer.stencil, layer.result})
      if (t)
        SDL_DestroyTexture(t);
    // Clears the freed pointers, which the destructor would otherwise destroy a second time.
    layer = MaskLayer{};
    return nullptr;
  }
  SDL_SetTextureBlendMode(layer.result, SDL_BLENDMODE_BLEND);
  // The result is copied one texel to one pixel, so there is nothing to smooth.
  SDL_SetTextureScaleMode(layer.result, SDL_ScaleModeNearest);
  return &layer;
}

// Draws the node's content and its stencil into two textures, reads both back, keeps the content's
// pixels that the stencil allows and copies the result to the target. True means the node is dealt
// with, even if nothing showed; false asks visit to fall back to a plain clip.
bool SceneRenderer::drawMasked(const engine::ClippingNode* clipping,
                               const AffineTransform& toPixels, const Tint& tint,
                               const Tint& forChildren) {
  if (maskLayersFailed_)
    return false;
  const Node* stencil = clipping->getStencil();
  // An inverted mask works on all of this area, since its content shows outside the stencil.
  SDL_Rect area = drawableArea();
  if (!clipping->isInverted()) {
    // Nothing shows outside the stencil's own box.
    Size s = stencil->getContentSize();
    Rect r = stencil->nodeToParentTransform().concat(toPixels).applyToRect(
        Rect(0, 0, s.width, s.height));
    // Rounded outwards so that partly covered edge pixels stay in: 10.3 to 20.1 becomes x = 10
    // with a width of 11.
    SDL_Rect box{static_cast<int>(std::floor(r.minX())), static_cast<int>(std::floor(r.minY())), 0,
                 0};
    box.w = static_cast<int>(std::ceil(r.maxX())) - box.x;
    box.h = static_cast<int>(std::ceil(r.maxY())) - box.y;
    SDL_Rect both;
    if (!SDL_IntersectRect(&area, &box, &both))
      return true;  // nothing to show, and nothing left to do
    area = both;
  }
  if (area.w <= 0 || area.h <= 0)
    return true;
  MaskLayer* layer = maskLayer(area.w, area.h);
  if (!layer)
    return false;

  // Both pictures are drawn with the area's corner at their origin; inner clips start afresh.
  SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
  // The outer clips are in the coordinates of the previous target and mean nothing in the layer.
  // Dropping them for now loses nothing, because the area was already cut to the top one.
  std::vector<SDL_Rect> outerClips = std::move(clips_);
  clips_.clear();
  AffineTransform shift;
  // With the area at (100, 40), what would land on pixel (100, 40) lands on (0, 0) of the layer.
  shift.tx = static_cast<float>(-area.x);
  shift.ty = static_cast<float>(-area.y);
  const AffineTransform shifted = toPixels.concat(shift);
  const SDL_Rect part{0, 0, area.w, area.h};
  const size_t bytes = static_cast<size_t>(area.w) * area.h * 4;
  layer->contentPixels.resize(bytes);
  layer->stencilPixels.resize(bytes);
  // Clears the target to full transparency, draws, and reads back only the area's part. The
  // texture may be larger, but the pixels are packed in rows of area.w * 4 bytes, so both buffers
  // line up pixel for pixel.
  auto drawInto = [&](SDL_Texture* target, std::vector<uint8_t>& pixels, auto&& draw) {
    SDL_SetRenderTarget(renderer_, target);
    applyClip();
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
    SDL_RenderClear(renderer_);
    draw();
    SDL_RenderReadPixels(renderer_, &part, SDL_PIXELFORMAT_RGBA32, pixels.data(), area.w * 4);
  };

  // Raised while drawing, so that a mask inside the content or the stencil takes the next layer
  // and not this one.
  ++maskDepth_;
  // Calls drawNodeAndChildren and not visit, which would find the same clipping node and come back
  // here without end.
  drawInto(layer->content, layer->contentPixels,
           [&] { drawNodeAndChildren(clipping, shifted, tint, forChildren); });
  const bool solid = clipping->getAlphaThreshold() >= 1;
  // Kept and put back because a stencil can itself hold a mask, whose own setting must not outlast
  // it.
  const bool wasSolid = solidStencil_;
  solidStencil_ = solid;
  // Visited with a fresh tint, so that fading the clipping node does not change the shape of its
  // mask.
  drawInto(layer->stencil, layer->stencilPixels, [&] { visit(stencil, shifted, Tint{}); });
  solidStencil_ = wasSolid;
  --maskDepth_;

  // The threshold as a byte, rounded down: 0.5 gives 127 and a negative one 0. A solid stencil
  // needs only 0, as its sprites are drawn fully opaque.
  const int threshold =
      solid ? 0 : static_cast<int>(std::floor(std::max(0.0f, clipping->getAlphaThreshold()) * 255));
  keepMaskedPixels(layer->contentPixels.data(), layer->stencilPixels.data(), bytes / 4, threshold,
                   clipping->isInverted());
  SDL_UpdateTexture(layer->result, &part, layer->contentPixels.data(), area.w * 4);

  // The target is switched back before the clip is applied, so that the clip is set on this target
  // and not on the layer.
  SDL_SetRenderTarget(renderer_, previous);
  clips_ = std::move(outerClips);
  applyClip();
  SDL_RenderCopy(renderer_, layer->result, &part, &area);
  return true;
}

// The first matching kind wins. Scale9Sprite is tried before Sprite, so a node that is both is
// drawn in slices. A node of no listed kind draws nothing itself, and a fully transparent one is
// skipped, though visit still goes on to its children.
void SceneRenderer::drawSelf(const Node* node, const AffineTransform& toPixels, const Tint& tint) {
  if (tint.a <= 0)
    return;
  if (auto* scale9 = dynamic_cast<const engine::Scale9Sprite*>(node)) {
    drawScale9(scale9, toPixels, tint);
  } else if (auto* sprite = dynamic_cast<const engine::Sprite*>(node)) {
    drawSprite(sprite, toPixels, tint);
  } else if (auto* label = dynamic_cast<const engine::Label*>(node)) {
    drawLabel(label, toPixels, tint);
  } else if (auto* timer = dynamic_cast<const engine::ProgressTimer*>(node)) {
    drawProgress(timer, toPixels, tint);
  } else if (auto* particles = dynamic_cast<const engine::ParticleSystemQuad*>(node)) {
    drawParticles(particles, toPixels, tint);
  } else if (auto* box = dynamic_cast<const engine::TextBox*>(node)) {
    drawCaret(box, toPixels, tint);
  }
}

// ---- pictures ----

void SceneRenderer::drawSprite(const engine::Sprite* sprite, const AffineTransform& toPixels,
                               const Tint& tint) {
  SDL_Texture* texture = pictureTexture(sprite->getTexture());
  Size size = sprite->getContentSize();
  if (!texture || size.width <= 0 || size.height <= 0)
    return;
  // For a mask that ignores alpha the sprite counts as its full box, so an opaque white rectangle
  // replaces the picture, and flips and tint play no part.
  if (solidStencil_) {
    drawQuad(nullptr, toPixels, Rect(0, 0, size.width, size.height), 0, 0, 0, 0,
             SDL_Color{255, 255, 255, 255});
    return;
  }
  // v = 0 is the picture's first row, which drawQuad puts at the top edge of the rectangle.
  float uL = 0, uR = 1, vT = 0, vB = 1;
  if (sprite->isFlippedX())
    std::swap(uL, uR);
  if (sprite->isFlippedY())
    std::swap(vT, vB);
  drawQuad(texture, toPixels, Rect(0, 0, size.width, size.height), uL, uR, vT, vB, colorOf(tint));
}

void SceneRenderer::drawScale9(const engine::Scale9Sprite* sprite, const AffineTransform& toPixels,
                               const Tint& tint) {
  SDL_Texture* texture = pictureTexture(sprite->getTexture());
  Size original = sprite->getOriginalSize();
  if (!texture || original.width <= 0 || original.height <= 0)
    return;
  // A slice's source rectangle is turned into fractions of the original size: from x = 10 to x =
  // 30 in a picture 40 wide, u runs from 0.25 to 0.75.
  for (const auto& slice : sprite->slices()) {
    drawQuad(texture, toPixels, slice.dest, slice.source.minX() / original.width,
             slice.source.maxX() / original.width, slice.source.minY() / original.height,
             slice.source.maxY() / original.height, colorOf(tint));
  }
}

// Shows the part of the timer's sprite that matches the percentage, either as a growing rectangle
// or as a pie slice. A percentage of 0 or less draws nothing.
void SceneRenderer::drawProgress(const engine::ProgressTimer* timer,
                                 const AffineTransform& toPixels, const Tint& tint) {
  const engine::Sprite* sprite = timer->getSprite();
  if (!sprite)
    return;
  SDL_Texture* texture = pictureTexture(sprite->getTexture());
  Size size = sprite->getContentSize();
  float fraction = timer->getPercentage() / 100.0f;
  if (!texture || size.width <= 0 || size.height <= 0 || fraction <= 0)
    return;
  // The sprite is not visited as a node here, so its own colour and opacity have to be multiplied
  // in by hand.
  SDL_Color color = colorOf(tint * tintOf(sprite));
  const float w = size.width, h = size.height;
  const bool flipX = sprite->isFlippedX(), flipY = sprite->isFlippedY();
  // Texture coordinates for a point in the sprite's box. Node y points up and v points down, so y
  // = h gives v = 0 before any flip.
  auto uv = [&](Vec2 p) {
    float u = p.x / w, v = 1 - p.y / h;
    return SDL_FPoint{flipX ? 1 - u : u, flipY ? 1 - v : v};
  };
  Vec2 mid(timer->getMidpoint().x * w, timer->getMidpoint().y * h);

  if (timer->getType() == engine::ProgressTimer::Type::BAR) {
    // The shown part grows from the midpoint along the axes that the change rate lets grow.
    Vec2 rate = timer->getBarChangeRate();
    // An axis with rate 0 always has its full length; one with rate 1 follows the fraction. For a
    // width of 200, midpoint 0.5, rate 1 and 25 percent, gx is 0.25 and the bar covers 75 to 125.
    float gx = (1 - rate.x) + fraction * rate.x, gy = (1 - rate.y) + fraction * rate.y;
    Rect shown(mid.x * (1 - gx), mid.y * (1 - gy), w * gx, h * gy);
    SDL_FPoint a = uv({shown.minX(), shown.maxY()}), b = uv({shown.maxX(), shown.minY()});
    drawQuad(texture, toPixels, shown, a.x, b.x, a.y, b.y, color);
    return;
  }

  // Radial: a fan around the midpoint from twelve o'clock, through every corner the sweep
  // passes, to the sweep's end on the picture's edge.
  const float sign = timer->isReverseDirection() ? -1.0f : 1.0f;
  // Sends a ray from the midpoint at an angle measured from straight up, clockwise unless
  // reversed, and stops at the nearest side it meets. Components close to zero are skipped, since
  // they would divide by almost nothing; sine and cosine are never both that small, so t is always
  // set.
  auto edgePoint = [&](float angle) {
    Vec2 dir(sign * std::sin(angle), std::cos(angle));
    float t = std::numeric_limits<float>::max();
    if (dir.x > 1e-6f)
      t = std::min(t, (w - mid.x) / dir.x);
    if (dir.x < -1e-6f)
      t = std::min(t, -mid.x / dir.x);
    if (dir.y > 1e-6f)
      t = std::min(t, (h - mid.y) / dir.y);
    if (dir.y < -1e-6f)
      t = std::min(t, -mid.y / dir.y);
    return Vec2(mid.x + dir.x * t, mid.y + dir.y * t);
  };
  const float twoPi = 2 * std::numbers::pi_v<float>;
  const float sweep = std::min(fraction, 1.0f) * twoPi;
  std::vector<float> angles{0};
  // Without the corners the fan would cut straight across them. atan2 takes x before y to match
  // edgePoint's angles from straight up, and negative results are moved into the range up to a
  // full turn. At 25 percent of a centred square the sweep is a quarter turn, and the top right
  // corner, at an eighth, is kept.
  for (Vec2 corner : {Vec2(0, 0), Vec2(w, 0), Vec2(0, h), Vec2(w, h)}) {
    float a = std::atan2(sign * (corner.x - mid.x), corner.y - mid.y);
    if (a < 0)
      a += twoPi;
    if (a > 0 && a < sweep)
      angles.push_back(a);
  }
  std::sort(angles.begin(), angles.end());
  // Added after the sort without upsetting it, because the corners kept are all smaller than the
  // sweep.
  angles.push_back(sweep);

  vertices_.clear();
  indices_.clear();
  auto vertex = [&](Vec2 p) {
    vertices_.push_back(SDL_Vertex{toPoint(toPixels.apply(p)), color, uv(p)});
  };
  vertex(mid);
  for (float a : angles)
    vertex(edgePoint(a));
  // Every triangle starts at vertex 0, the midpoint: angles 0, an eighth and a quarter turn make
  // four vertices and two triangles.
  for (int k = 1; k + 1 < static_cast<int>(vertices_.size()); ++k) {
    indices_.insert(indices_.end(), {0, k, k + 1});
  }
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  SDL_RenderGeometry(renderer_, texture, vertices_.data(), static_cast<int>(vertices_.size()),
                     indices_.data(), static_cast<int>(indices_.size()));
}

// Draws a rectangle of node space as two triangles, with the corners in the order top left, top
// right, bottom right, bottom left. A null texture gives a plain coloured rectangle.
void SceneRenderer::drawQuad(SDL_Texture* texture, const AffineTransform& toPixels,
                             const Rect& dest, float uLeft, float uRight, float vTop, float vBottom,
                             SDL_Color color) {
  SDL_Vertex quad[4] = {
      {toPoint(toPixels.apply({dest.minX(), dest.maxY()})), color, {uLeft, vTop}},
      {toPoint(toPixels.apply({dest.maxX(), dest.maxY()})), color, {uRight, vTop}},
      {toPoint(toPixels.apply({dest.maxX(), dest.minY()})), color, {uRight, vBottom}},
      {toPoint(toPixels.apply({dest.minX(), dest.minY()})), color, {uLeft, vBottom}},
  };
  // Only the part inside the clip costs anything: a quad outside it is skipped, and an upright
  // one is cut to it (the software renderer would otherwise work through the whole quad).
  if (!clips_.empty()) {
    const SDL_Rect& clip = clips_.back();
    float x0 = quad[0].position.x, x1 = x0, y0 = quad[0].position.y, y1 = y0;
    for (const SDL_Vertex& v : quad) {
      x0 = std::min(x0, v.position.x);
      x1 = std::max(x1, v.position.x);
      y0 = std::min(y0, v.position.y);
      y1 = std::max(y1, v.position.y);
    }
    const float cx0 = static_cast<float>(clip.x), cy0 = static_cast<float>(clip.y);
    const float cx1 = cx0 + static_cast<float>(clip.w), cy1 = cy0 + static_cast<float>(clip.h);
    // Compares the bounding box of the four corners with the clip; a box that merely touches the
    // clip's edge counts as outside.
    if (x1 <= cx0 || x0 >= cx1 || y1 <= cy0 || y0 >= cy1)
      return;
    const bool upright = toPixels.b == 0 && toPixels.c == 0;
    // Only upright quads are cut here; SDL's clip rectangle handles turned ones. The last two
    // tests keep the divisions below from dividing by zero.
    if (upright && (x0 < cx0 || x1 > cx1 || y0 < cy0 || y1 > cy1) && x1 > x0 && y1 > y0) {
      const float nx0 = std::max(x0, cx0), nx1 = std::min(x1, cx1);
      const float ny0 = std::max(y0, cy0), ny1 = std::min(y1, cy1);
      // Corners 0 and 2 are opposite; upright, u follows x alone and v follows y alone.
      const SDL_FPoint p0 = quad[0].position, p2 = quad[2].position;
      // These are copies, since the loop overwrites the corners it measures against.
      const SDL_FPoint t0 = quad[0].tex_coord, t2 = quad[2].tex_coord;
      for (SDL_Vertex& v : quad) {
        // Upright, each corner's x is exactly x0 or x1, so comparing floats for equality is sound.
        // A quad from 0 to 100 cut at 50 moves its right corners to 50, where tx is 0.5 and u
        // stops halfway, so the picture is cropped and not squeezed.
        v.position.x = v.position.x == x0 ? nx0 : nx1;
        v.position.y = v.position.y == y0 ? ny0 : ny1;
        const float tx = (v.position.x - p0.x) / (p2.x - p0.x);
        const float ty = (v.position.y - p0.y) / (p2.y - p0.y);
        v.tex_coord = {t0.x + (t2.x - t0.x) * tx, t0.y + (t2.y - t0.y) * ty};
      }
    }
  }
  static const int kIndices[6] = {0, 1, 2, 0, 2, 3};
  // SDL_RenderGeometry takes the blend mode from the texture if there is one, and otherwise from
  // the renderer's draw state.
  if (texture) {
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  } else {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  }
  SDL_RenderGeometry(renderer_, texture, quad, 4, kIndices, 6);
}

// Returns the SDL texture for an engine texture, uploading it on first use. The cache goes by the
// object's address, so pixels changed later under the same Texture2D are not uploaded again while
// the entry lives. A texture with no image yet is not cached, and is tried again next time.
SDL_Texture* SceneRenderer::pictureTexture(const engine::Texture2D* texture) {
  if (!texture || !texture->image())
    return nullptr;
  auto found = pictures_.find(texture);
  if (found != pictures_.end()) {
    found->second.lastUsed = frame_;
    return found->second.texture;
  }
  const engine::Image* image = texture->image();
  Picture picture;
  picture.keep = const_cast<engine::Texture2D*>(texture);
  picture.lastUsed = frame_;
  if (image->width() > 0 && image->height() > 0) {
    picture.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                        image->width(), image->height());
    if (picture.texture) {
      SDL_UpdateTexture(picture.texture, nullptr, image->rgba().data(), image->width() * 4);
      SDL_SetTextureBlendMode(picture.texture, SDL_BLENDMODE_BLEND);
      SDL_SetTextureScaleMode(picture.texture, SDL_ScaleModeLinear);
    } else {
      // Remembered as null, so the failure is logged once per picture, not every frame.
      engine::log("desktop: cannot upload picture %s (%dx%d): %s", texture->key().c_str(),
                  image->width(), image->height(), SDL_GetError());
    }
  }
  return pictures_.emplace(texture, std::move(picture)).first->second.texture;
}

// ---- text ----

const SceneRenderer::TextLine* SceneRenderer::textLine(const std::string& font, float pixelSize,
                                                       const std::string& text) {
  // The separators keep the three parts of the key from running together. Colour is not part of
  // it, so the same line in two colours shares one texture.
  std::string key = font + '\x1f' + std::to_string(pixelSize) + '\x1f' + text;
  auto found = texts_.find(key);
  if (found != texts_.end()) {
    found->second.lastUsed = frame_;
    return &found->second;
  }
  TextLine line;
  line.lastUsed = frame_;
  auto bitmap = engine::FontLibrary::shared().rasterize(font, pixelSize, text);
  if (bitmap && bitmap->width > 0 && bitmap->height > 0) {
    // White glyphs whose alpha is the coverage; the label's colour comes from the vertices.
    std::vector<uint8_t> rgba(static_cast<size_t>(bitmap->width) * bitmap->height * 4, 255);
    for (size_t p = 0; p < bitmap->alpha.size(); ++p)
      rgba[p * 4 + 3] = bitmap->alpha[p];
    line.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                     bitmap->width, bitmap->height);
    if (line.texture) {
      SDL_UpdateTexture(line.texture, nullptr, rgba.data(), bitmap->width * 4);
      SDL_SetTextureBlendMode(line.texture, SDL_BLENDMODE_BLEND);
      SDL_SetTextureScaleMode(line.texture, SDL_ScaleModeLinear);
      line.width = bitmap->width;
      line.height = bitmap->height;
    }
  }
  // A line that gave no bitmap, such as an empty one, is stored too, without a texture, so it is
  // not rasterised again while it stays in use.
  return &texts_.emplace(std::move(key), line).first->second;
}

void SceneRenderer::drawLabel(const engine::Label* label, const AffineTransform& toPixels,
                              const Tint& tint) {
  const std::string& text = label->getString();
  if (text.empty())
    return;
  // A label whose font is missing still shows its text, in the default sans-serif face.
  const bool fallback = !label->isFontFound();
  const std::string& font = fallback ? kFallbackFont : label->getFontFile();
  const float fontSize = label->getFontSize();
  const float scale = pixelScale(toPixels);
  // Rasterised at the size it covers on screen, rounded so that a label pulsing in scale
  // reuses a few sizes instead of making a texture every frame.
  float pixelSize = fontSize * scale;
  // From 16 pixels up sizes go to whole pixels and below that to halves: 30.6 becomes 31, while
  // 9.3 becomes 9.5.
  pixelSize = pixelSize >= 16 ? std::round(pixelSize) : std::round(pixelSize * 2) / 2;
  if (pixelSize < 1)
    return;
  // Brings bitmap sizes back to node units, so the rounding above changes the raster and hardly
  // the size on screen. For a font size of 20 drawn at 31 pixels, a bitmap 62 wide covers 40
  // units.
  const float toNode = fontSize / pixelSize;  // node units per raster pixel

  // Measured at the unrounded font size, in node units, so the layout does not shift as the
  // label's scale changes.
  auto block = engine::FontLibrary::shared().measure(font, fontSize, text);
  if (!block)
    return;
  const std::vector<std::string> lines = splitLines(text);
  const float lineHeight = block->height / static_cast<float>(lines.size());
  Size box = label->getContentSize();
  Vec2 corner;  // the box's bottom-left corner in node space
  if (fallback && (box.width <= 0 || box.height <= 0)) {
    // The engine measured nothing for a missing font; the text's own box goes round the
    // anchor, where a found font's box would have been.
    box = *block;
    corner = Vec2(-label->getAnchorPoint().x * box.width, -label->getAnchorPoint().y * box.height);
  }
  // The upper edge of the first line, with y pointing up. Centring a block of 60 in a box of 100
  // gives 80, which leaves 20 above and 20 below.
  float top = box.height;
  switch (label->getVerticalAlignment()) {
    case engine::TextVAlignment::TOP:
      top = box.height;
      break;
    case engine::TextVAlignment::CENTER:
      top = (box.height + block->height) / 2;
      break;
    case engine::TextVAlignment::BOTTOM:
      top = block->height;
      break;
  }
  top += corner.y;

  engine::Color4B c = label->getTextColor();
  SDL_Color color = colorOf(tint * Tint{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f});
  for (const std::string& lineText : lines) {
    const TextLine* line = textLine(font, pixelSize, lineText);
    if (line && line->texture) {
      float w = line->width * toNode, h = line->height * toNode;
      // Each line is aligned by its own width. In a box of 100 a line of 60 starts at 0, at 20
      // when centred and at 40 when aligned right.
      float x = corner.x;
      if (label->getHorizontalAlignment() == engine::TextHAlignment::CENTER)
        x += (box.width - w) / 2;
      if (label->getHorizontalAlignment() == engine::TextHAlignment::RIGHT)
        x += box.width - w;
      drawQuad(line->texture, toPixels, Rect(x, top - h, w, h), 0, 1, 0, 1, color);
    }
    // Done for lines without a texture as well, so an empty line still takes up its height.
    top -= lineHeight;
  }
}

void SceneRenderer::drawCaret(const engine::TextBox* box, const AffineTransform& toPixels,
                              const Tint& tint) {
  if (!box->isKeyboardOpen())
    return;
  const engine::Label* label = box->getDisplayLabel();
  Size size = box->getContentSize();
  // The caret follows the label's width. The box's text is what is tested, so a label that shows
  // something while the text is empty does not push the caret to the right.
  float x = box->getText().empty() || !label ? 0 : label->getContentSize().width;
  // A little taller than the font, but at most four fifths of the box, so it stays inside a low
  // one.
  float h = std::min(size.height * 0.8f, box->getFontSize() * 1.1f);
  engine::Color3B c = box->getFontColor();
  SDL_Color color = colorOf(tint * Tint{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1});
  drawQuad(nullptr, toPixels, Rect(x + 2, (size.height - h) / 2, 2, h), 0, 0, 0, 0, color);
}

// ---- particles ----

SDL_Texture* SceneRenderer::particleTexture(const std::string& file) {
  if (file.empty())
    return nullptr;
  auto found = particlePictures_.find(file);
  // Whatever addImage returns is remembered, null included, so a missing file is not asked for
  // again on every frame. forgetUnused does not touch this map; only the SDL texture behind an
  // entry can be freed, and pictureTexture then uploads it again.
  if (found == particlePictures_.end()) {
    found = particlePictures_.emplace(file, engine::TextureCache::shared().addImage(file)).first;
  }
  return pictureTexture(found->second.get());
}

void SceneRenderer::drawParticles(const engine::ParticleSystemQuad* system,
                                  const AffineTransform& toPixels, const Tint& tint) {
  if (system->isFinished())
    return;
  // Fills a member buffer that is reused from call to call. All particles then go into one vertex
  // list and a single draw call.
  system->particlesAt(system->getElapsed(), particleStates_);
  vertices_.clear();
  indices_.clear();
  for (const engine::ParticleState& p : particleStates_) {
    SDL_Color color = colorOf(tint * Tint{p.color[0], p.color[1], p.color[2], p.color[3]});
    const float half = p.size / 2;
    if (color.a == 0 || half <= 0)
      continue;
    // Clockwise rotation in y-up node space, as nodes turn.
    const float cs = std::cos(p.rotation), sn = std::sin(p.rotation);
    auto corner = [&](float dx, float dy) {
      Vec2 q(p.position.x + dx * cs + dy * sn, p.position.y - dx * sn + dy * cs);
      return toPoint(toPixels.apply(q));
    };
    // Taken from the vertices stored so far and not from the particle's number, so skipped
    // particles leave no gap in the indices.
    int base = static_cast<int>(vertices_.size());
    vertices_.push_back({corner(-half, half), color, {0, 0}});
    vertices_.push_back({corner(half, half), color, {1, 0}});
    vertices_.push_back({corner(half, -half), color, {1, 1}});
    vertices_.push_back({corner(-half, -half), color, {0, 1}});
    indices_.insert(indices_.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  if (vertices_.empty())
    return;

  const engine::ParticleSettings& settings = system->getSettings();
  const SDL_BlendMode mode = settings.additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
  SDL_Texture* texture = particleTexture(settings.texture);
  if (texture) {
    SDL_SetTextureBlendMode(texture, mode);
  } else {
    SDL_SetRenderDrawBlendMode(renderer_, mode);
  }
  SDL_RenderGeometry(renderer_, texture, vertices_.data(), static_cast<int>(vertices_.size()),
                     indices_.data(), static_cast<int>(indices_.size()));
  // The texture may also belong to sprites through the shared cache, so an additive mode is not
  // left on it.
  if (texture)
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
}

// ---- clipping ----

bool SceneRenderer::pushClip(const AffineTransform& toPixels, const Rect& nodeRect) {
  // A turned rectangle is clipped by its upright bounding box, rounded outwards to whole pixels.
  // If nothing remains, the result is false and nothing is pushed, so popClip must be called only
  // after a true result.
  Rect r = toPixels.applyToRect(nodeRect);
  SDL_Rect rect{static_cast<int>(std::floor(r.minX())), static_cast<int>(std::floor(r.minY())), 0,
                0};
  rect.w = static_cast<int>(std::ceil(r.maxX())) - rect.x;
  rect.h = static_cast<int>(std::ceil(r.maxY())) - rect.y;
  // Cutting each clip to the one below lets the top entry alone stand for the whole stack.
  if (!clips_.empty()) {
    SDL_Rect outer = clips_.back(), inner;
    if (!SDL_IntersectRect(&outer, &rect, &inner))
      return false;
    rect = inner;
  }
  if (rect.w <= 0 || rect.h <= 0)
    return false;
  clips_.push_back(rect);
  applyClip();
  return true;
}

void SceneRenderer::popClip() {
  clips_.pop_back();
  applyClip();
}

void SceneRenderer::applyClip() {
  // Null switches clipping off altogether, whereas an empty rectangle would be a different
  // request.
  SDL_RenderSetClipRect(renderer_, clips_.empty() ? nullptr : &clips_.back());
}

// Frees what has gone unused for longer than its limit: a line last drawn in frame 10 goes at the
// end of frame 131, when its age is 121. The stamps come from frame_ itself and are never ahead of
// it, so the unsigned subtraction cannot wrap.
void SceneRenderer::forgetUnused() {
  for (auto it = pictures_.begin(); it != pictures_.end();) {
    if (frame_ - it->second.lastUsed > kPictureKeepFrames) {
      if (it->second.texture)
        SDL_DestroyTexture(it->second.texture);
      it = pictures_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = texts_.begin(); it != texts_.end();) {
    if (frame_ - it->second.lastUsed > kTextKeepFrames) {
      if (it->second.texture)
        SDL_DestroyTexture(it->second.texture);
      it = texts_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace desktop
