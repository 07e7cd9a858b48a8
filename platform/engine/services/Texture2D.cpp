/*
 * Wraps an image and its key as a texture. fromImage() refuses an empty image, so getContentSize()
 * can read image_ directly on textures made there.
 */
#include "platform/engine/services/Texture2D.h"

namespace engine {

RefPtr<Texture2D> Texture2D::fromImage(RefPtr<Image> image, const std::string& key) {
  if (!image)
    return nullptr;
  RefPtr<Texture2D> texture = makeRef<Texture2D>();
  texture->image_ = std::move(image);
  texture->key_ = key;
  return texture;
}

Size Texture2D::getContentSize() const {
  return {static_cast<float>(image_->width()), static_cast<float>(image_->height())};
}

}  // namespace engine
