// A picture ready for sprites: its pixels and the name it was loaded under.
#pragma once

#include <string>

#include "platform/engine/base/Geometry.h"
#include "platform/engine/base/Ref.h"
#include "platform/engine/services/Image.h"

namespace engine {

// The headless core only needs the size; the pixels stay so a renderer can upload them.
class Texture2D : public Ref {
 public:
  // Empty when there is no image.
  static RefPtr<Texture2D> fromImage(RefPtr<Image> image, const std::string& key);

  Size getContentSize() const;
  const std::string& key() const { return key_; }
  Image* image() const { return image_.get(); }

 private:
  RefPtr<Image> image_;
  std::string key_;
};

}  // namespace engine
