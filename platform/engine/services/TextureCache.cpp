/*
 * Finds a texture in two steps: byName_ answers repeated names, then textures_ answers by full
 * path, and a file is decoded when both miss. Two names that resolve to the same path thus share
 * one texture.
 */
#include "platform/engine/services/TextureCache.h"

#include "platform/engine/base/Log.h"
#include "platform/engine/services/FileUtils.h"

namespace engine {

TextureCache& TextureCache::shared() {
  static TextureCache cache;
  return cache;
}

RefPtr<Texture2D> TextureCache::addImage(const std::string& fileName) {
  const FileUtils& files = FileUtils::shared();
  if (byNameGeneration_ != files.lookupGeneration()) {
    // File entries in textures_ stay, being keyed by full path, so a name that resolves as before
    // is not decoded again.
    byName_.clear();
    byNameGeneration_ = files.lookupGeneration();
  }
  if (auto it = byName_.find(fileName); it != byName_.end())
    return it->second;

  const std::string& fullPath = files.findFullPath(fileName);
  if (fullPath.empty()) {
    log("texture not found: %s", fileName.c_str());
    return nullptr;
  }
  RefPtr<Texture2D> texture;
  if (auto it = textures_.find(fullPath); it != textures_.end()) {
    texture = it->second;
  } else {
    RefPtr<Image> image = Image::fromFile(fullPath);
    if (!image) {
      log("texture not decodable: %s", fileName.c_str());
      return nullptr;
    }
    texture = Texture2D::fromImage(image, fileName);
    textures_[fullPath] = texture;
  }
  byName_.emplace(fileName, texture);
  return texture;
}

RefPtr<Texture2D> TextureCache::addImage(RefPtr<Image> image, const std::string& key) {
  // Caller keys and full paths share textures_, so a key equal to a loaded file's path returns
  // that file's texture.
  if (auto it = textures_.find(key); it != textures_.end())
    return it->second;
  RefPtr<Texture2D> texture = Texture2D::fromImage(std::move(image), key);
  if (texture)
    textures_[key] = texture;
  return texture;
}

void TextureCache::removeAll() {
  textures_.clear();
  byName_.clear();
}

}  // namespace engine
