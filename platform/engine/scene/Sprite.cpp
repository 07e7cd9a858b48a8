#include "platform/engine/scene/Sprite.h"

#include "platform/engine/services/TextureCache.h"

namespace engine {

Sprite::Sprite() {
  setAnchorPoint(Vec2(0.5f, 0.5f));
}

RefPtr<Sprite> Sprite::create(const std::string& fileName) {
  RefPtr<Sprite> sprite(new Sprite());
  sprite->initWithFile(fileName);
  return sprite;
}

RefPtr<Sprite> Sprite::create() {
  return RefPtr<Sprite>(new Sprite());
}

RefPtr<Sprite> Sprite::createWithTexture(RefPtr<Texture2D> texture) {
  RefPtr<Sprite> sprite(new Sprite());
  sprite->initWithTexture(std::move(texture));
  return sprite;
}

bool Sprite::initWithFile(const std::string& fileName) {
  setTexture(fileName);
  return texture_ != nullptr;
}

bool Sprite::initWithTexture(RefPtr<Texture2D> texture) {
  setTexture(std::move(texture));
  return texture_ != nullptr;
}

void Sprite::setTexture(const std::string& fileName) {
  syncActions(kAffectsPicture);
  // The cache logs a missing picture; the sprite stays, empty, and keeps the name it was asked
  // for so that a missing file can still be told apart from no file at all.
  texture_ = fileName.empty() ? RefPtr<Texture2D>() : TextureCache::shared().addImage(fileName);
  fileName_ = fileName;
  setContentSize(texture_ ? texture_->getContentSize() : Size());
}

void Sprite::setTexture(RefPtr<Texture2D> texture) {
  syncActions(kAffectsPicture);
  texture_ = std::move(texture);
  fileName_ = texture_ ? texture_->key() : std::string();
  setContentSize(texture_ ? texture_->getContentSize() : Size());
}

}  // namespace engine
