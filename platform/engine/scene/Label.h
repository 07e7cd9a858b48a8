// A line (or lines) of text in a TrueType or system font; its content size is measured from
// the real font.
#pragma once

#include <string>

#include "platform/engine/scene/Node.h"

namespace engine {

enum class TextHAlignment { LEFT, CENTER, RIGHT };
enum class TextVAlignment { TOP, CENTER, BOTTOM };

class Label : public Node {
 public:
  // A font that cannot be found is logged and yields an empty label (size 0) that still keeps
  // its text, so the game keeps running.
  static RefPtr<Label> createWithTTF(const std::string& text, const std::string& fontFile,
                                     float fontSize, Size dimensions = Size(),
                                     TextHAlignment hAlign = TextHAlignment::LEFT,
                                     TextVAlignment vAlign = TextVAlignment::TOP);
  static RefPtr<Label> createWithSystemFont(const std::string& text, const std::string& font,
                                            float fontSize, Size dimensions = Size(),
                                            TextHAlignment hAlign = TextHAlignment::LEFT,
                                            TextVAlignment vAlign = TextVAlignment::TOP);

  void setString(const std::string& text);
  const std::string& getString() const { return text_; }
  void setTextColor(Color4B color);
  Color4B getTextColor() const { return textColor_; }
  void setAlignment(TextHAlignment h) { hAlign_ = h; }
  void setAlignment(TextHAlignment h, TextVAlignment v) {
    hAlign_ = h;
    vAlign_ = v;
  }
  TextHAlignment getHorizontalAlignment() const { return hAlign_; }
  TextVAlignment getVerticalAlignment() const { return vAlign_; }
  void setDimensions(Size dimensions);
  const std::string& getFontFile() const { return fontFile_; }
  float getFontSize() const { return fontSize_; }
  bool isSystemFont() const { return systemFont_; }

  const char* typeName() const override { return "Label"; }

  Label();
  // Set-up shared by the create functions.
  void configure(const std::string& text, const std::string& font, float fontSize, Size dimensions,
                 TextHAlignment hAlign, TextVAlignment vAlign, bool systemFont);
  bool isFontFound() const { return fontFound_; }
  Size getDimensions() const { return dimensions_; }

 private:
  void remeasure();

  std::string text_;
  std::string fontFile_;
  float fontSize_ = 12;
  bool systemFont_ = false;
  bool fontFound_ = false;
  Size dimensions_;
  TextHAlignment hAlign_ = TextHAlignment::LEFT;
  TextVAlignment vAlign_ = TextVAlignment::TOP;
  Color4B textColor_;
};

}  // namespace engine
