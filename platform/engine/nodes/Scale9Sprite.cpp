#include "platform/engine/nodes/Scale9Sprite.h"

#include <algorithm>

namespace engine {

RefPtr<Scale9Sprite> Scale9Sprite::create(const std::string& fileName) {
  return create(fileName, Rect());
}

RefPtr<Scale9Sprite> Scale9Sprite::create(const std::string& fileName, Rect capInsets) {
  RefPtr<Scale9Sprite> sprite(new Scale9Sprite());
  sprite->initWithFile(fileName);
  sprite->capInsets_ = capInsets;
  return sprite;
}

Size Scale9Sprite::getOriginalSize() const {
  Texture2D* texture = getTexture();
  return texture ? texture->getContentSize() : Size();
}

Rect Scale9Sprite::effectiveInsets() const {
  Size original = getOriginalSize();
  if (capInsets_.size.width <= 0 || capInsets_.size.height <= 0) {
    return Rect(original.width / 3, original.height / 3, original.width / 3, original.height / 3);
  }
  // Keep the centre inside the picture whatever was asked for.
  float x = std::clamp(capInsets_.origin.x, 0.0f, original.width);
  float y = std::clamp(capInsets_.origin.y, 0.0f, original.height);
  float w = std::clamp(capInsets_.size.width, 0.0f, original.width - x);
  float h = std::clamp(capInsets_.size.height, 0.0f, original.height - y);
  return Rect(x, y, w, h);
}

std::vector<Scale9Sprite::Slice> Scale9Sprite::slices() const {
  std::vector<Slice> out;
  Size original = getOriginalSize();
  Size target = getContentSize();
  if (original.width <= 0 || original.height <= 0)
    return out;
  Rect c = effectiveInsets();
  // Source columns and rows (picture pixels, rows from the top).
  std::array<float, 4> sx = {0, c.minX(), c.maxX(), original.width};
  std::array<float, 4> sy = {0, c.minY(), c.maxY(), original.height};
  // Corners keep their size unless the target is smaller than both corners together, in which
  // case they shrink in proportion.
  float left = sx[1], right = original.width - sx[2];
  float top = sy[1], bottom = original.height - sy[2];
  float fx = left + right > target.width && left + right > 0 ? target.width / (left + right) : 1;
  float fy = top + bottom > target.height && top + bottom > 0 ? target.height / (top + bottom) : 1;
  std::array<float, 4> dx = {0, left * fx, target.width - right * fx, target.width};
  // Destination rows from the bottom: the picture's top row goes to the top of the node.
  std::array<float, 4> dyTop = {0, top * fy, target.height - bottom * fy, target.height};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      Rect source(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]);
      float destTop = dyTop[row], destBottom = dyTop[row + 1];
      Rect dest(dx[col], target.height - destBottom, dx[col + 1] - dx[col], destBottom - destTop);
      if (source.size.width <= 0 || source.size.height <= 0)
        continue;
      if (dest.size.width <= 0 || dest.size.height <= 0)
        continue;
      out.push_back(Slice{source, dest});
    }
  }
  return out;
}

}  // namespace engine
