/*
 * Edits one line of UTF-8 text and shows it, or the placeholder, through a single child label. A
 * tap that ends inside the box takes the focus, which is one pointer shared by all boxes; typing
 * calls act only on the box it names. Typed edits go through changed(), which redraws and
 * notifies, while setters only redraw. Each notification goes to the delegate first and then to
 * the matching std::function.
 */
#include "platform/engine/nodes/TextBox.h"

#include "platform/engine/scene/Touch.h"

namespace engine {
namespace {

// Not an owning reference, so the destructor clears it when the focused box dies.
TextBox* gFocused = nullptr;

// Length in characters: UTF-8 continuation bytes do not start one.
size_t characterCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80)
      ++n;
  }
  return n;
}

// The first `count` characters of `s`, never cutting a character in half.
std::string firstCharacters(const std::string& s, size_t count) {
  size_t seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character. For "aé" (61 C3 A9) and a count of 1, the
    // cut comes at C3, the second lead byte, and leaves "a".
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == count)
        return s.substr(0, i);
      ++seen;
    }
  }
  return s;
}

}  // namespace

RefPtr<TextBox> TextBox::create(Size size, const std::string& backgroundFile) {
  return createNode<TextBox>(size, backgroundFile);
}

TextBox::~TextBox() {
  if (gFocused == this)
    gFocused = nullptr;
}

bool TextBox::init(Size size, const std::string& backgroundFile) {
  setAnchorPoint(Vec2(0.5f, 0.5f));
  setContentSize(size);
  RefPtr<Scale9Sprite> background = Scale9Sprite::create(backgroundFile);
  background_ = background.get();
  background_->setPreferredSize(size);
  background_->setPosition(size.width / 2, size.height / 2);
  addChild(background_, -1);

  RefPtr<Label> label = Label::createWithSystemFont("", fontName_, fontSize_);
  label_ = label.get();
  label_->setAnchorPoint(Vec2(0, 0.5f));
  label_->setPosition(0, size.height / 2);
  addChild(label_, 1);
  refreshLabel();

  auto listener = EventListenerTouchOneByOne::create();
  listener->onTouchBegan = [this](Touch* touch, Event*) {
    Vec2 p = convertToNodeSpace(touch->getLocation());
    Size s = getContentSize();
    return isVisibleInTree() && Rect(0, 0, s.width, s.height).containsPoint(p);
  };
  listener->onTouchEnded = [this](Touch* touch, Event*) {
    Vec2 p = convertToNodeSpace(touch->getLocation());
    Size s = getContentSize();
    if (Rect(0, 0, s.width, s.height).containsPoint(p))
      openKeyboard();
  };
  addTouchListener(listener.get());
  return true;
}

void TextBox::setText(const std::string& text) {
  text_ = maxLength_ > 0 ? firstCharacters(text, static_cast<size_t>(maxLength_)) : text;
  refreshLabel();
}

void TextBox::setPlaceHolder(const std::string& text) {
  placeholder_ = text;
  refreshLabel();
}

void TextBox::setMaxLength(int length) {
  maxLength_ = length;
  // Passing the current text back through setText cuts it to the new limit without notifying
  // listeners.
  if (maxLength_ > 0 && characterCount(text_) > static_cast<size_t>(maxLength_))
    setText(text_);
}

void TextBox::setFont(const std::string& fontName, float size) {
  fontName_ = fontName;
  fontSize_ = size;
  refreshLabel();
}

void TextBox::setFontName(const std::string& fontName) {
  setFont(fontName, fontSize_);
}

void TextBox::setFontSize(float size) {
  setFont(fontName_, size);
}

void TextBox::setFontColor(Color3B color) {
  fontColor_ = color;
  refreshLabel();
}

void TextBox::setPlaceholderFontColor(Color3B color) {
  placeholderColor_ = color;
  refreshLabel();
}

void TextBox::refreshLabel() {
  // The label exists only once init has built it; until then setters just store their values.
  if (!label_)
    return;
  bool showPlaceholder = text_.empty();
  const std::string& shown = showPlaceholder ? placeholder_ : text_;
  // A name longer than four characters that ends in lower-case ".ttf" is a font file; anything
  // else, such as "Arial", is configured as a system font.
  bool ttf = fontName_.size() > 4 && fontName_.compare(fontName_.size() - 4, 4, ".ttf") == 0;
  // The full configure, which looks the font up again, is needed only when name or size changed;
  // otherwise replacing the string is enough.
  if (label_->getFontFile() != fontName_ || label_->getFontSize() != fontSize_) {
    label_->configure(shown, fontName_, fontSize_, Size(), TextHAlignment::LEFT,
                      TextVAlignment::CENTER, !ttf);
  } else {
    label_->setString(shown);
  }
  label_->setColor(showPlaceholder ? placeholderColor_ : fontColor_);
}

TextBox* TextBox::focused() {
  return gFocused;
}

void TextBox::openKeyboard() {
  if (gFocused == this)
    return;
  // The previous box hears that its editing ended before this one hears that its own began.
  if (gFocused)
    gFocused->closeKeyboard();
  gFocused = this;
  // Keeps the box alive if a listener drops the last outside reference to it; the later call still
  // reads its members.
  RefPtr<TextBox> keep(this);
  if (delegate_)
    delegate_->editBoxEditingDidBegin(this);
  if (onEditingBegan)
    onEditingBegan(this);
}

void TextBox::closeKeyboard() {
  if (gFocused != this)
    return;
  // Cleared before the listeners run, so a listener that calls closeKeyboard again returns at once
  // and the end is reported once.
  gFocused = nullptr;
  RefPtr<TextBox> keep(this);
  if (delegate_)
    delegate_->editBoxEditingDidEnd(this);
  if (onEditingEnded)
    onEditingEnded(this);
}

void TextBox::changed() {
  refreshLabel();
  RefPtr<TextBox> keep(this);
  if (delegate_)
    delegate_->editBoxTextChanged(this, text_);
  if (onTextChanged)
    onTextChanged(this, text_);
}

void TextBox::insertText(const std::string& utf8) {
  if (!isKeyboardOpen() || utf8.empty())
    return;
  std::string next = text_ + utf8;
  // A single line: a typed line break is the return key.
  size_t newline = next.find_first_of("\r\n");
  bool pressedReturn = newline != std::string::npos;
  // Text from the break onwards is dropped: typing "ab\ncd" into an empty box leaves "ab" and then
  // acts as return.
  if (pressedReturn)
    next.resize(newline);
  if (maxLength_ > 0)
    next = firstCharacters(next, static_cast<size_t>(maxLength_));
  // With a limit of 3 and "abc" already present, typing "d" is cut back to "abc", so no change is
  // reported.
  if (next != text_) {
    text_ = next;
    changed();
  }
  if (pressedReturn)
    sendReturn();
}

void TextBox::deleteBackward() {
  if (!isKeyboardOpen() || text_.empty())
    return;
  size_t i = text_.size() - 1;
  // Steps back to the lead byte so a whole character goes: "aé" is three bytes, i moves from 2 to
  // 1, and "a" remains.
  while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80)
    --i;
  text_.resize(i);
  changed();
}

void TextBox::sendReturn() {
  if (!isKeyboardOpen())
    return;
  RefPtr<TextBox> keep(this);
  if (delegate_)
    delegate_->editBoxReturn(this);
  if (onReturn)
    onReturn(this);
  // Does nothing if a listener has already closed the keyboard or moved the focus to another box.
  closeKeyboard();
}

void TextBox::onExit() {
  // Ends editing when the box leaves the scene, so the focus does not stay on a box no longer
  // shown.
  if (gFocused == this)
    closeKeyboard();
  Node::onExit();
}

}  // namespace engine
