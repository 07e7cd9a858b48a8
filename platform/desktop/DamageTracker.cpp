/*
 * Works out which parts of the window must be redrawn by comparing each drawing node with its
 * state at the previous call. A Walk goes down the tree and gives every such node an Item: a hash
 * of what decides its pixels and the pixel box it covers. update() collects the boxes of new,
 * changed and vanished nodes, and mergeRects() turns them into a few rectangles. Live particles, a
 * changed extra value or an invalid previous state give the whole window instead. Each call
 * replaces the stored state, so the rectangles it returns have to be drawn before the next one.
 */
#include "platform/desktop/DamageTracker.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/engine/nodes/Button.h"
#include "platform/engine/nodes/ClippingNode.h"
#include "platform/engine/nodes/ParticleSystemQuad.h"
#include "platform/engine/nodes/ProgressTimer.h"
#include "platform/engine/nodes/Scale9Sprite.h"
#include "platform/engine/nodes/ScrollView.h"
#include "platform/engine/nodes/TextBox.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Node.h"
#include "platform/engine/scene/Sprite.h"
#include "platform/engine/services/Font.h"

namespace desktop {

using engine::AffineTransform;
using engine::Node;
using engine::Rect;
using engine::Size;

namespace {

// Glyphs and smoothed edges reach a little past a node's exact box.
constexpr int kPad = 2;
// Rectangles closer than this are drawn as one: a few extra pixels cost less than another
// pass over the tree.
constexpr int kMergeGap = 16;

// The order of calls counts: mixing in x and then y gives another hash than y and then x, so
// swapped values are noticed. Overflow wraps, as it does for unsigned arithmetic.
uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 27);
}

// Half a pixel: smaller moves hardly show on smoothed pictures, so a slow drift redraws a few
// times a second instead of every frame.
uint64_t quarter(float v) {
  // 10.3 becomes 20.6 and rounds to 21, and 10.7 becomes 21.4 and rounds to 21 too, so a move
  // between them leaves the hash alone.
  return static_cast<uint64_t>(std::lround(static_cast<double>(v) * 2));
}

uint64_t byte(float v) {
  return static_cast<uint64_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
}

// The value only has to be stable within one run, since hashes are compared from call to call and
// not stored.
uint64_t text(const std::string& s) {
  return std::hash<std::string>()(s);
}

// Factors from 0 to 1. The default, all ones, is the neutral tint: multiplying by it changes
// nothing.
struct Tint {
  float r = 1, g = 1, b = 1, a = 1;
};

Tint tintOf(const Node* node, const Tint& inherited) {
  engine::Color3B c = node->getColor();
  return {c.r / 255.0f * inherited.r, c.g / 255.0f * inherited.g, c.b / 255.0f * inherited.b,
          node->getOpacity() / 255.0f * inherited.a};
}

SDL_Rect pixelBox(const AffineTransform& toPixels, const Rect& r) {
  Rect p = toPixels.applyToRect(r);
  SDL_Rect box;
  box.x = static_cast<int>(std::floor(p.minX())) - kPad;
  box.y = static_cast<int>(std::floor(p.minY())) - kPad;
  box.w = static_cast<int>(std::ceil(p.maxX())) + kPad - box.x;
  box.h = static_cast<int>(std::ceil(p.maxY())) + kPad - box.y;
  return box;
}

// Only one rectangle is grown, so the gap is counted once: 15 pixels apart still joins, 16 does
// not.
bool nearby(const SDL_Rect& a, const SDL_Rect& b) {
  SDL_Rect grown{a.x - kMergeGap, a.y - kMergeGap, a.w + 2 * kMergeGap, a.h + 2 * kMergeGap};
  return SDL_HasIntersection(&grown, &b);
}

}  // namespace

std::vector<SDL_Rect> mergeRects(std::vector<SDL_Rect> rects, size_t maxRects) {
  std::erase_if(rects, [](const SDL_Rect& r) { return r.w <= 0 || r.h <= 0; });
  // The search starts again after each merge, because the grown rectangle may now be near one that
  // was already passed over. It ends because every merge removes a rectangle.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < rects.size() && !merged; ++i) {
      for (size_t j = i + 1; j < rects.size(); ++j) {
        if (nearby(rects[i], rects[j])) {
          SDL_UnionRect(&rects[i], &rects[j], &rects[i]);
          rects.erase(rects.begin() + static_cast<long>(j));
          merged = true;
          break;
        }
      }
    }
  }
  // Still too many after merging: a single box around all of them replaces the list.
  if (rects.size() > maxRects) {
    for (size_t i = 1; i < rects.size(); ++i)
      SDL_UnionRect(&rects[0], &rects[i], &rects[0]);
    rects.resize(1);
  }
  return rects;
}

// Reads the previous items while filling the new ones, so the old map must stay untouched until
// the walk and the comparison are over. Once everything is set, visit() returns at once and next
// stays incomplete.
struct DamageTracker::Walk {
  std::unordered_map<const Node*, Item>& previous;
  std::unordered_map<const Node*, Item> next;
  bool everything = false;

  // `context` holds what the ancestors decide about a node's pixels beyond its own transform:
  // the clip rectangles and masks it is drawn through.
  void visit(const Node* node, const AffineTransform& parentToPixels, const Tint& inherited,
             uint64_t context, uint64_t index) {
    // A hidden node drops out with its whole subtree. Its items are then missing from next, and
    // update() damages the boxes where they last showed.
    if (!node->isVisible() || everything)
      return;
    const AffineTransform toPixels = node->nodeToParentTransform().concat(parentToPixels);
    const Tint tint = tintOf(node, inherited);
    // Only buttons and text boxes hand their tint down. Children of other nodes start from the
    // neutral tint, so a transparent parent does not make them transparent.
    const bool passesTint =
        dynamic_cast<const engine::Button*>(node) || dynamic_cast<const engine::TextBox*>(node);
    const Tint forChildren = passesTint ? tint : Tint{};
    const Size size = node->getContentSize();
    const Rect own(0, 0, size.width, size.height);

    // The parent's address is part of the context, so moving a node to another parent changes its
    // hash.
    uint64_t childContext = mix(context, reinterpret_cast<uintptr_t>(node));
    if (auto* clipping = dynamic_cast<const engine::ClippingNode*>(node)) {
      childContext = mix(childContext, byte(clipping->getAlphaThreshold()));
      childContext = mix(childContext, clipping->isInverted());
      if (const Node* stencil = clipping->getStencil()) {
        // The mask is drawn through like any picture; a change in it changes what shows.
        const AffineTransform stencilToPixels = stencil->nodeToParentTransform().concat(toPixels);
        Size s = stencil->getContentSize();
        SDL_Rect box = pixelBox(stencilToPixels, Rect(0, 0, s.width, s.height));
        // The mask's box goes into the context of everything below, so moving the mask changes the
        // hash of each clipped descendant even if that one stood still.
        childContext = mix(mix(mix(childContext, box.x), box.y), mix(box.w, box.h));
        visit(stencil, toPixels, Tint{}, mix(childContext, 0x57E9C11ull), 0);
      }
    } else if (dynamic_cast<const engine::ScrollView*>(node)) {
      SDL_Rect box = pixelBox(toPixels, own);
      childContext = mix(mix(mix(childContext, box.x), box.y), mix(box.w, box.h));
    }

    if (tint.a > 0)
      record(node, toPixels, tint, own, mix(context, index));

    // A node's position among its siblings is hashed, so reordering redraws them. Inserting a
    // child at the front also shifts, and thus redraws, those after it.
    uint64_t i = 0;
    for (const auto& child : node->getChildren())
      visit(child.get(), toPixels, forChildren, childContext, ++i);
  }

  void record(const Node* node, const AffineTransform& toPixels, const Tint& tint, Rect own,
              uint64_t place) {
    uint64_t h = mix(place, text(node->typeName()));
    bool draws = true;
    if (auto* particles = dynamic_cast<const engine::ParticleSystemQuad*>(node)) {
      // Particles move every frame and may fly anywhere while any are alive.
      if (!particles->isFinished())
        everything = true;
      return;
    }
    Item item;
    if (auto* label = dynamic_cast<const engine::Label*>(node)) {
      const std::string& s = label->getString();
      draws = !s.empty();
      engine::Color4B c = label->getTextColor();
      h = mix(h, text(s));
      h = mix(h, text(label->getFontFile()));
      h = mix(h, quarter(label->getFontSize()));
      h = mix(h, (uint64_t(c.r) << 24) | (uint64_t(c.g) << 16) | (uint64_t(c.b) << 8) | c.a);
      h = mix(h, static_cast<uint64_t>(label->getHorizontalAlignment()) * 8 +
                     static_cast<uint64_t>(label->getVerticalAlignment()));
      // The glyphs may spill out of a box set smaller than the text: measured once per text.
      auto found = previous.find(node);
      if (found != previous.end() && found->second.measuredText == s) {
        item.measured = found->second.measured;
      } else if (draws) {
        const std::string font = label->isFontFound() ? label->getFontFile() : "Sans";
        item.measured = engine::FontLibrary::shared()
                            .measure(font, label->getFontSize(), s)
                            .value_or(Size(0, 0));
      }
      item.measuredText = s;
      // The excess is added on both sides, so the box holds for any alignment. A text 120 wide in
      // a box of 100 gives dx = 20 and a span from -20 to 120.
      const float dx = std::max(0.0f, item.measured.width - own.size.width);
      const float dy = std::max(0.0f, item.measured.height - own.size.height);
      own = Rect(own.origin.x - dx, own.origin.y - dy, own.size.width + 2 * dx,
                 own.size.height + 2 * dy);
    } else if (auto* scale9 = dynamic_cast<const engine::Scale9Sprite*>(node)) {
      h = mix(h, reinterpret_cast<uintptr_t>(scale9->getTexture()));
      Rect insets = scale9->getCapInsets();
      h = mix(mix(h, quarter(insets.origin.x)), quarter(insets.size.width));
    } else if (auto* sprite = dynamic_cast<const engine::Sprite*>(node)) {
      h = mix(h, reinterpret_cast<uintptr_t>(sprite->getTexture()));
      h = mix(h, sprite->isFlippedX() * 2 + sprite->isFlippedY());
    } else if (auto* timer = dynamic_cast<const engine::ProgressTimer*>(node)) {
      // The factor 10 makes the step finer: with the doubling in quarter(), a change of 0.05
      // percent counts.
      h = mix(h, quarter(timer->getPercentage() * 10));
      h = mix(h, static_cast<uint64_t>(timer->getType()) * 2 + timer->isReverseDirection());
      h = mix(mix(h, quarter(timer->getMidpoint().x)), quarter(timer->getMidpoint().y));
      h = mix(mix(h, quarter(timer->getBarChangeRate().x)), quarter(timer->getBarChangeRate().y));
      // The timer's picture comes from its sprite, so the sprite's texture, tint and size are
      // counted as the timer's own.
      if (const engine::Sprite* sprite = timer->getSprite()) {
        h = mix(h, reinterpret_cast<uintptr_t>(sprite->getTexture()));
        Tint t = tintOf(sprite, Tint{});
        h = mix(h, byte(t.r) << 24 | byte(t.g) << 16 | byte(t.b) << 8 | byte(t.a));
        Size s = sprite->getContentSize();
        own = Rect(0, 0, std::max(own.size.width, s.width), std::max(own.size.height, s.height));
      }
    } else if (auto* box = dynamic_cast<const engine::TextBox*>(node)) {
      engine::Color3B c = box->getFontColor();
      h = mix(h, box->isKeyboardOpen());
      h = mix(h, text(box->getText()));
      h = mix(h, (uint64_t(c.r) << 16) | (uint64_t(c.g) << 8) | c.b);
    } else {
      draws = false;  // plain nodes and layers show only their children
    }
    if (!draws)
      return;
    // Three corners are enough: under an affine transform the fourth follows from them. This
    // catches moves, scaling, rotation and skew alike.
    for (const engine::Vec2& corner :
         {engine::Vec2(own.minX(), own.minY()), engine::Vec2(own.maxX(), own.minY()),
          engine::Vec2(own.minX(), own.maxY())}) {
      engine::Vec2 p = toPixels.apply(corner);
      h = mix(mix(h, quarter(p.x)), quarter(p.y));
    }
    h = mix(h, byte(tint.r) << 24 | byte(tint.g) << 16 | byte(tint.b) << 8 | byte(tint.a));
    item.hash = h;
    item.box = pixelBox(toPixels, own);
    next[node] = std::move(item);
  }
};

std::vector<SDL_Rect> DamageTracker::update(const Node* root, const AffineTransform& designToPixels,
                                            SDL_Rect whole, uint64_t extra) {
  Walk walk{items_, {}};
  if (root)
    walk.visit(root, designToPixels, Tint{}, 0, 0);
  const bool everything = walk.everything || !valid_ || extra != extra_;
  std::vector<SDL_Rect> damage;
  if (!everything) {
    for (const auto& [node, item] : walk.next) {
      auto found = items_.find(node);
      if (found == items_.end()) {
        damage.push_back(item.box);
      } else if (found->second.hash != item.hash) {
        // Both places need drawing: the new box to show the node, the old one to clear what it
        // leaves behind.
        damage.push_back(item.box);
        damage.push_back(found->second.box);
      }
    }
    for (const auto& [node, item] : items_)
      if (!walk.next.count(node))
        damage.push_back(item.box);
  }
  items_ = std::move(walk.next);
  extra_ = extra;
  // A walk cut short by particles leaves an incomplete map, so the next call must not compare
  // against it. That call returns the whole window as well, which also clears the last particles
  // once they have finished.
  valid_ = !walk.everything;
  if (everything)
    return {whole};
  // Boxes outside the window become empty and are dropped by mergeRects(). Left unclipped, they
  // could stretch a merged rectangle far beyond what is visible.
  for (SDL_Rect& r : damage) {
    SDL_Rect clipped;
    r = SDL_IntersectRect(&r, &whole, &clipped) ? clipped : SDL_Rect{0, 0, 0, 0};
  }
  return mergeRects(std::move(damage), kMaxRects);
}

}  // namespace desktop
