// A picture drawn in nine slices so it can be stretched to any size: the corners keep their size,
// the edges stretch along one axis and the centre along both.
#pragma once

#include <array>

#include "platform/engine/scene/Sprite.h"

namespace engine {

class Scale9Sprite : public Sprite {
 public:
  // A missing picture gives an empty sprite, as for Sprite.
  static RefPtr<Scale9Sprite> create(const std::string& fileName);
  // `capInsets` is the centre slice in picture pixels (origin top-left, as in the file); an
  // empty rectangle takes the middle third of each side.
  static RefPtr<Scale9Sprite> create(const std::string& fileName, Rect capInsets);

  void setCapInsets(Rect capInsets) { capInsets_ = capInsets; }
  Rect getCapInsets() const { return capInsets_; }
  // The size the picture is stretched to: the node's content size.
  void setPreferredSize(Size size) { setContentSize(size); }
  Size getPreferredSize() const { return getContentSize(); }
  // The picture's own size.
  Size getOriginalSize() const;

  // For renderers: each slice's part of the picture (pixels, top-left origin) and where it goes
  // in node space (points, bottom-left origin). Slices of zero size are left out.
  struct Slice {
    Rect source;
    Rect dest;
  };
  std::vector<Slice> slices() const;

  const char* typeName() const override { return "Scale9Sprite"; }

 private:
  Rect effectiveInsets() const;
  Rect capInsets_;
};

}  // namespace engine
