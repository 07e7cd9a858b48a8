/*
 * Builds nodes, hangs them on a parent and returns plain pointers that stay valid while the parent
 * holds the node. The create helpers check the parent first and return null without one, so
 * callers have to expect null. The rest starts the shared scale animations and sounds, tests
 * whether a point hits a node, and maps design points to the window.
 */
#include "game/app/SceneHelpers.h"

#include <algorithm>

#include "platform/engine/actions/Action.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/nodes/ParticleSystemQuad.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/scene/Layer.h"
#include "platform/engine/services/Audio.h"

namespace {

// The parent keeps the only reference; a helper without a parent would hand out a dangling
// pointer, so it creates nothing.
bool hasParent(engine::Node* parent, const std::string& what) {
  if (parent)
    return true;
  engine::log("scene helper: no parent for %s", what.c_str());
  return false;
}

// Both targets are absolute, so a node that rests at another scale, say 0.8, ends the pulse at
// 1.0.
engine::RefPtr<engine::ActionInterval> pulseOnce() {
  return engine::Sequence::create(
      {engine::ScaleTo::create(0.2f, 1.1f), engine::ScaleTo::create(0.2f, 1.0f)});
}

}  // namespace

engine::Sprite* createSprite(engine::Node* parent, const std::string& file, engine::Vec2 position,
                             int tag, int zOrder) {
  if (!hasParent(parent, file))
    return nullptr;
  auto sprite = engine::Sprite::create(file);
  sprite->setPosition(position);
  if (dynamic_cast<engine::Layer*>(parent))
    sprite->setScale(1, 1);
  parent->addChild(sprite.get(), zOrder);
  sprite->setTag(tag);
  return sprite.get();
}

engine::Sprite* createBackgroundSprite(engine::Node* parent, const std::string& file,
                                       engine::Vec2 position, int tag, int zOrder) {
  engine::Sprite* sprite = createSprite(parent, file, position, tag, zOrder);
  if (!sprite)
    return nullptr;
  engine::Size picture = sprite->getContentSize();
  // A missing picture has no size to cover with; it stays unscaled instead of infinite.
  if (picture.width <= 0 || picture.height <= 0)
    return sprite;
  engine::Size visible = engine::Director::getInstance()->getVisibleSize();
  // The larger ratio wins, so no edge stays bare: a 768 × 1024 picture on a visible 1080 × 1920
  // gets max(1.41, 1.875) = 1.875 and becomes 1440 × 1920, with the extra width running off the
  // sides.
  sprite->setScale(std::max(visible.width / picture.width, visible.height / picture.height));
  return sprite;
}

engine::Label* createLabelWithTTF(engine::Node* parent, const std::string& text,
                                  const std::string& fontFile, engine::Vec2 position,
                                  float fontSize, engine::Color3B color, int tag, int zOrder) {
  if (!hasParent(parent, text))
    return nullptr;
  auto label =
      engine::Label::createWithTTF(text, fontFile, fontSize, engine::Size(),
                                   engine::TextHAlignment::LEFT, engine::TextVAlignment::TOP);
  label->setPosition(position);
  label->setScale(1, 1);
  label->setColor(color);
  label->setTag(tag);
  parent->addChild(label.get(), zOrder);
  return label.get();
}

engine::ParticleSystemQuad* AddParticle(engine::Node* parent, const std::string& file,
                                        engine::Vec2 position, bool stopAtOnce,
                                        bool removeWhenFinished, int zOrder) {
  if (!hasParent(parent, file))
    return nullptr;
  auto particle = engine::ParticleSystemQuad::create(file);
  if (!particle)
    return nullptr;
  particle->setPosition(position);
  parent->addChild(particle.get(), zOrder);
  particle->setAutoRemoveOnFinish(removeWhenFinished);
  if (stopAtOnce)
    particle->stopSystem();
  return particle.get();
}

void ScaleInOutEffectOnce(engine::Node* node) {
  if (node)
    node->runAction(pulseOnce());
}

// Runs until the action is stopped. PopupLayer::hits turns down a node with a running action, so a
// button pulsing this way does not answer taps there.
void ScaleInOutEffect(engine::Node* node) {
  if (node)
    node->runAction(engine::RepeatForever::create(pulseOnce()));
}

void TapSound() {
  playEffect("btn.mp3");
}

void playEffect(const std::string& file) {
  engine::Audio::shared().playEffect(file, false, 1.0f, 0.0f, 1.0f);
}

bool buttonHit(const engine::Node* node, engine::Vec2 pointInParent) {
  return node && node->getBoundingBox().containsPoint(pointInParent);
}

bool buttonHit(const engine::Node* node, const engine::Node* from, engine::Vec2 point) {
  if (!node || !node->getParent() || !from)
    return false;
  // The bounding box is in the coordinates of the node's parent, so the point goes from `from` to
  // world space and from there into that parent's space.
  const engine::Vec2 local =
      node->getParent()->convertToNodeSpace(from->convertToWorldSpace(point));
  return node->getBoundingBox().containsPoint(local);
}

engine::Vec2 designToWindow(engine::Vec2 designPoint, float windowHeight) {
  // Half the height difference goes below the design area: on a window 1280 tall, y 512 becomes
  // 512 + 128 = 640, the middle. x is passed through unchanged.
  return {designPoint.x, designPoint.y + (windowHeight - 1024.0f) / 2};
}

void growIn(engine::Node* node, float seconds, float delay, bool overshoot) {
  // Set at once and not after the delay, so the node stays invisible while it waits. The delay is
  // part of the running action, which is why a waiting popup ignores taps too.
  node->setScale(0);
  engine::RefPtr<engine::ActionInterval> grow = engine::ScaleTo::create(seconds, 1.0f);
  if (overshoot)
    grow = engine::EaseBackOut::create(grow);
  if (delay > 0)
    node->runAction(engine::Sequence::create({engine::DelayTime::create(delay), grow}));
  else
    node->runAction(grow);
}
