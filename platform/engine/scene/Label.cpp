/*
 * Keeps a label's content size in step with its text, font and fixed box. Both create functions go
 * through configure, which stores the settings, checks the font and measures; later text or box
 * changes only measure again. The font check is remembered, so a missing font is logged once per
 * configure rather than on each text change.
 */
#include "platform/engine/scene/Label.h"

#include "platform/engine/base/Log.h"
#include "platform/engine/services/Font.h"

namespace engine {
namespace {

RefPtr<Label> makeLabel(const std::string& text, const std::string& font, float fontSize,
                        Size dimensions, TextHAlignment hAlign, TextVAlignment vAlign,
                        bool systemFont) {
  RefPtr<Label> label(new Label());
  label->configure(text, font, fontSize, dimensions, hAlign, vAlign, systemFont);
  return label;
}

}  // namespace

Label::Label() {
  setAnchorPoint(Vec2(0.5f, 0.5f));
}

RefPtr<Label> Label::createWithTTF(const std::string& text, const std::string& fontFile,
                                   float fontSize, Size dimensions, TextHAlignment hAlign,
                                   TextVAlignment vAlign) {
  return makeLabel(text, fontFile, fontSize, dimensions, hAlign, vAlign, false);
}

RefPtr<Label> Label::createWithSystemFont(const std::string& text, const std::string& font,
                                          float fontSize, Size dimensions, TextHAlignment hAlign,
                                          TextVAlignment vAlign) {
  return makeLabel(text, font, fontSize, dimensions, hAlign, vAlign, true);
}

void Label::configure(const std::string& text, const std::string& font, float fontSize,
                      Size dimensions, TextHAlignment hAlign, TextVAlignment vAlign,
                      bool systemFont) {
  text_ = text;
  fontFile_ = font;
  fontSize_ = fontSize;
  dimensions_ = dimensions;
  hAlign_ = hAlign;
  vAlign_ = vAlign;
  systemFont_ = systemFont;
  // Measuring an empty string serves as the test for whether the font exists. It must come before
  // remeasure(), which reads the result.
  fontFound_ = FontLibrary::shared().measure(fontFile_, fontSize_, "").has_value();
  if (!fontFound_)
    log("font not found: %s", fontFile_.c_str());
  remeasure();
}

void Label::setString(const std::string& text) {
  // Unchanged text skips the measuring, so setting the same string repeatedly is cheap.
  if (text == text_)
    return;
  text_ = text;
  remeasure();
}

void Label::setTextColor(Color4B color) {
  textColor_ = color;
}

void Label::setDimensions(Size dimensions) {
  dimensions_ = dimensions;
  remeasure();
}

void Label::remeasure() {
  Size size;
  if (fontFound_) {
    if (auto measured = FontLibrary::shared().measure(fontFile_, fontSize_, text_)) {
      size = *measured;
    }
  }
  // A fixed box keeps its sides; a side left at 0 follows the text.
  if (dimensions_.width > 0)
    size.width = dimensions_.width;
  // Text measured at 150 by 24 with dimensions of 200 by 0 gives a content size of 200 by 24.
  if (dimensions_.height > 0)
    size.height = dimensions_.height;
  // Without a font there is no measured side to fill in, so a box with only one fixed side
  // collapses to zero; one with both sides fixed keeps its size.
  if (!fontFound_ && (dimensions_.width <= 0 || dimensions_.height <= 0))
    size = Size();
  setContentSize(size);
}

}  // namespace engine
