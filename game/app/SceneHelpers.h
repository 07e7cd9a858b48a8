// The free helpers every screen and popup is built from: sprites, background covers, labels,
// particle effects and the button pulse.
#pragma once

#include <string>

#include "platform/engine/base/Color.h"
#include "platform/engine/base/Geometry.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Node.h"
#include "platform/engine/scene/Sprite.h"

namespace engine {
class ParticleSystemQuad;
}

// Creates a sprite from the picture at `position`, adds it to `parent` with the z-order and tag.
// On a screen layer the sprite's scale is reset to 1.
engine::Sprite* createSprite(engine::Node* parent, const std::string& file, engine::Vec2 position,
                             int tag, int zOrder);
// As createSprite, then scaled uniformly so the picture covers the whole visible area.
engine::Sprite* createBackgroundSprite(engine::Node* parent, const std::string& file,
                                       engine::Vec2 position, int tag, int zOrder);
// A TrueType label with no fixed box, left/top aligned.
engine::Label* createLabelWithTTF(engine::Node* parent, const std::string& text,
                                  const std::string& fontFile, engine::Vec2 position,
                                  float fontSize, engine::Color3B color, int tag, int zOrder);
engine::ParticleSystemQuad* AddParticle(engine::Node* parent, const std::string& file,
                                        engine::Vec2 position, bool stopAtOnce,
                                        bool removeWhenFinished, int zOrder);
// Scale to 1.1 in 0.2 s, then back to 1.0 in 0.2 s (absolute scales).
// The button convention's hit test: the node's box, in its parent's coordinates, holds the point
// given in those coordinates. False for no node.
bool buttonHit(const engine::Node* node, engine::Vec2 pointInParent);
// The same for a point given in `from`'s coordinates, for a button inside a popup's panel.
bool buttonHit(const engine::Node* node, const engine::Node* from, engine::Vec2 point);

void ScaleInOutEffectOnce(engine::Node* node);
// The same two steps repeated for ever.
void ScaleInOutEffect(engine::Node* node);
// A point of the 768 × 1024 design area (y up) on a window `windowHeight` tall: the reference
// node centres the design area on the window's mid-height.
engine::Vec2 designToWindow(engine::Vec2 designPoint, float windowHeight);
// Starts `node` at scale 0 and grows it to full size in `seconds`, after `delay` when one is
// given, with the back-out overshoot when asked.
void growIn(engine::Node* node, float seconds, float delay, bool overshoot);
// Plays the button sound "btn.mp3".
void TapSound();
// Plays an effect once with pitch 1, pan 0, gain 1.
void playEffect(const std::string& file);
