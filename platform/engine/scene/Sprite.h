// A node that shows a picture; its content size is the picture's real size.
#pragma once

#include <string>

#include "platform/engine/scene/Node.h"
#include "platform/engine/services/Texture2D.h"

namespace engine {

class Sprite : public Node {
 public:
  // A picture that cannot be found is logged and yields an empty sprite (no texture, size 0),
  // never a null pointer, so the game keeps running.
  static RefPtr<Sprite> create(const std::string& fileName);
  static RefPtr<Sprite> create();  // no picture yet
  static RefPtr<Sprite> createWithTexture(RefPtr<Texture2D> texture);

  bool initWithFile(const std::string& fileName);
  bool initWithTexture(RefPtr<Texture2D> texture);

  // Replaces the picture; the content size follows the new picture.
  void setTexture(const std::string& fileName);
  void setTexture(RefPtr<Texture2D> texture);
  Texture2D* getTexture() const {
    syncActions(kAffectsPicture);
    return texture_.get();
  }
  // The file name the current picture was asked for ("" when none); a file that could not be
  // found keeps its name while the sprite stays empty.
  const std::string& getFileName() const {
    syncActions(kAffectsPicture);
    return fileName_;
  }

  void setFlippedX(bool flipped) {
    syncActions(kAffectsPicture);
    flippedX_ = flipped;
  }
  void setFlippedY(bool flipped) {
    syncActions(kAffectsPicture);
    flippedY_ = flipped;
  }
  bool isFlippedX() const {
    syncActions(kAffectsPicture);
    return flippedX_;
  }
  bool isFlippedY() const {
    syncActions(kAffectsPicture);
    return flippedY_;
  }

  const char* typeName() const override { return "Sprite"; }

  Sprite();

 private:
  RefPtr<Texture2D> texture_;
  std::string fileName_;
  bool flippedX_ = false;
  bool flippedY_ = false;
};

}  // namespace engine
