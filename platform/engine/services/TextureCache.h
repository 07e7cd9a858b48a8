// Shares one texture per picture file, so a picture used by many sprites is decoded once.
#pragma once

#include <string>
#include <unordered_map>

#include "platform/engine/base/Ref.h"
#include "platform/engine/services/Image.h"
#include "platform/engine/services/Texture2D.h"

namespace engine {

// Engine thread only.
class TextureCache {
 public:
  static TextureCache& shared();

  // Found through FileUtils and cached by full path, so a change of search paths that finds a
  // different file loads that file. The texture's key is the name as given. A missing or
  // undecodable file logs one line and returns empty; failures are not cached, so a file that
  // appears later (unpacked resources) loads then.
  RefPtr<Texture2D> addImage(const std::string& fileName);
  // Caches `image` under `key`; a key already cached returns the cached texture unchanged.
  RefPtr<Texture2D> addImage(RefPtr<Image> image, const std::string& key);
  void removeAll();

 private:
  std::unordered_map<std::string, RefPtr<Texture2D>> textures_;
  // The same textures by the name as asked for, so that a sprite changing its picture every
  // roll costs one look-up. Forgotten whenever FileUtils may resolve names differently.
  std::unordered_map<std::string, RefPtr<Texture2D>> byName_;
  unsigned byNameGeneration_ = 0;
};

}  // namespace engine
