// A single-line text field over a stretched background picture. A tap on it opens the keyboard;
// the platform (or a test) then types into the focused box.
#pragma once

#include <functional>
#include <string>

#include "platform/engine/nodes/Scale9Sprite.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Node.h"

namespace engine {

class TextBox;

// Optional listener; the std::function members of TextBox serve the same purpose.
class TextBoxDelegate {
 public:
  virtual ~TextBoxDelegate() = default;
  virtual void editBoxEditingDidBegin(TextBox*) {}
  virtual void editBoxTextChanged(TextBox*, const std::string&) {}
  virtual void editBoxEditingDidEnd(TextBox*) {}
  virtual void editBoxReturn(TextBox*) {}
};

class TextBox : public Node {
 public:
  // `size` is the box's size; the background picture is stretched to it.
  static RefPtr<TextBox> create(Size size, const std::string& backgroundFile);

  // Text is cut to the maximum length (in characters); setting it does not count as typing.
  void setText(const std::string& text);
  const std::string& getText() const { return text_; }
  void setPlaceHolder(const std::string& text);
  const std::string& getPlaceHolder() const { return placeholder_; }
  // 0 or less: no limit.
  void setMaxLength(int length);
  int getMaxLength() const { return maxLength_; }
  void setFont(const std::string& fontName, float size);
  void setFontName(const std::string& fontName);
  void setFontSize(float size);
  const std::string& getFontName() const { return fontName_; }
  float getFontSize() const { return fontSize_; }
  void setFontColor(Color3B color);
  Color3B getFontColor() const { return fontColor_; }
  void setPlaceholderFontColor(Color3B color);
  Color3B getPlaceholderFontColor() const { return placeholderColor_; }

  void setDelegate(TextBoxDelegate* delegate) { delegate_ = delegate; }
  TextBoxDelegate* getDelegate() const { return delegate_; }
  std::function<void(TextBox*)> onEditingBegan;
  std::function<void(TextBox*, const std::string&)> onTextChanged;
  std::function<void(TextBox*)> onReturn;
  std::function<void(TextBox*)> onEditingEnded;

  // The keyboard: opening focuses this box (and unfocuses any other); a platform types into
  // focused(). Closing ends the editing.
  void openKeyboard();
  void closeKeyboard();
  bool isKeyboardOpen() const { return focused() == this; }
  static TextBox* focused();

  // Typing (from the platform's keyboard, or a test). Ignored unless the keyboard is open.
  // Text past the maximum length is dropped.
  void insertText(const std::string& utf8);
  void deleteBackward();
  // The return key: tells the listeners, then closes the keyboard.
  void sendReturn();

  Scale9Sprite* getBackground() const { return background_; }
  // What a renderer shows: the text, or the placeholder while the text is empty.
  Label* getDisplayLabel() const { return label_; }

  void onExit() override;
  const char* typeName() const override { return "TextBox"; }

  bool init(Size size, const std::string& backgroundFile);
  ~TextBox() override;

 private:
  void refreshLabel();
  void changed();

  std::string text_, placeholder_;
  int maxLength_ = 0;
  std::string fontName_ = "Arial";
  float fontSize_ = 20;
  Color3B fontColor_ = Color3B::WHITE;
  Color3B placeholderColor_ = Color3B::WHITE;
  TextBoxDelegate* delegate_ = nullptr;
  Scale9Sprite* background_ = nullptr;
  Label* label_ = nullptr;
};

}  // namespace engine
