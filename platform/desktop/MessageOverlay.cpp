/*
 * Keeps a queue of message boxes and a loading state, and turns whichever is due into a small node
 * tree on demand. Changes to what is shown only drop root_ and raise revision_; the next root()
 * call measures the visible size and builds the tree. Building also sets ok_, the rectangle
 * click() tests, so root() has to run for a box before its button can be hit.
 */
#include "platform/desktop/MessageOverlay.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "platform/engine/scene/Director.h"
#include "platform/engine/scene/Label.h"
#include "platform/engine/scene/Sprite.h"
#include "platform/engine/services/Font.h"
#include "platform/engine/services/Image.h"
#include "platform/engine/services/Texture2D.h"

namespace desktop {

using engine::Color3B;
using engine::Node;
using engine::Rect;
using engine::Size;
using engine::Vec2;

namespace {

constexpr float kPanelWidth = 600;
constexpr float kPadding = 36;
constexpr float kTitleSize = 38;
constexpr float kTextSize = 30;
constexpr float kButtonWidth = 200, kButtonHeight = 72;
constexpr float kBorder = 5;

// One white pixel, stretched and tinted into every plain rectangle of the box.
engine::RefPtr<engine::Texture2D> whitePixel() {
  // Made on the first call and shared by every rectangle from then on.
  static engine::RefPtr<engine::Texture2D> texture = engine::Texture2D::fromImage(
      engine::Image::fromPixels(1, 1, {255, 255, 255, 255}), "message-box-pixel");
  return texture;
}

Node* addRect(Node* parent, const Rect& r, Color3B colour, uint8_t opacity = 255) {
  auto sprite = engine::Sprite::createWithTexture(whitePixel());
  sprite->setAnchorPoint(Vec2(0, 0));
  sprite->setPosition(r.origin);
  // The picture is one pixel in size, so the scale is the rectangle's width and height.
  sprite->setScale(r.size.width, r.size.height);
  sprite->setColor(colour);
  sprite->setOpacity(opacity);
  parent->addChild(sprite.get());
  return sprite.get();
}

engine::RefPtr<engine::Label> makeLabel(const std::string& text, float size, Color3B colour) {
  auto label = engine::Label::createWithTTF(text, MessageOverlay::kFont, size, Size(),
                                            engine::TextHAlignment::CENTER);
  label->setTextColor(engine::Color4B{colour.r, colour.g, colour.b, 255});
  // Anchored at the top centre, so a label's y is its upper edge and build() can stack downwards.
  label->setAnchorPoint(Vec2(0.5f, 1));
  return label;
}

float lineWidth(const std::string& font, float size, const std::string& line) {
  auto measured = engine::FontLibrary::shared().measure(font, size, line);
  // Text that cannot be measured counts as width 0 and so causes no line break.
  return measured ? measured->width : 0;
}

}  // namespace

std::string wrapText(const std::string& text, const std::string& font, float fontSize,
                     float width) {
  std::string out;
  std::istringstream paragraphs(text);
  std::string paragraph;
  bool firstParagraph = true;
  while (std::getline(paragraphs, paragraph)) {
    // The break goes before each paragraph but the first, so blank lines inside the text survive
    // while a final newline adds nothing.
    if (!firstParagraph)
      out += '\n';
    firstParagraph = false;
    std::istringstream words(paragraph);
    std::string word, line;
    while (words >> word) {
      const std::string longer = line.empty() ? word : line + ' ' + word;
      // An empty line takes its word whatever the width; without that check an overlong word would
      // put an empty line before itself.
      if (!line.empty() && lineWidth(font, fontSize, longer) > width) {
        out += line + '\n';
        line = word;
      } else {
        line = longer;
      }
    }
    out += line;
  }
  return out;
}

void MessageOverlay::push(const std::string& text, const std::string& title) {
  queue_.push_back({text, title});
  // Only a box that reaches the front at once changes the picture; later ones wait for dismiss().
  if (queue_.size() == 1) {
    root_ = nullptr;
    ++revision_;
  }
}

void MessageOverlay::dismiss() {
  if (queue_.empty())
    return;
  queue_.pop_front();
  root_ = nullptr;
  ++revision_;
}

bool MessageOverlay::click(Vec2 designPoint) {
  if (queue_.empty() || !ok_.containsPoint(designPoint))
    return false;
  dismiss();
  return true;
}

void MessageOverlay::showLoading(const std::string& text) {
  // Repeating the same text keeps the tree and the revision, so it causes no redraw.
  if (loading_ && text == loadingText_)
    return;
  loading_ = true;
  loadingText_ = text;
  root_ = nullptr;
  ++revision_;
}

void MessageOverlay::hideLoading() {
  if (!loading_)
    return;
  loading_ = false;
  root_ = nullptr;
  ++revision_;
}

const Node* MessageOverlay::root() {
  if (queue_.empty() && !loading_)
    return nullptr;
  const Size visible = engine::Director::getInstance()->getVisibleSize();
  if (!root_ || visible.width != builtFor_.width || visible.height != builtFor_.height) {
    builtFor_ = visible;
    // A waiting box takes precedence; the loading text appears only when the queue is empty.
    if (queue_.empty()) {
      buildLoading();
    } else {
      build();
    }
    // Counts rebuilds caused by a new visible size too, so a caller comparing revisions should
    // read the number after calling root().
    ++revision_;
  }
  return root_.get();
}

void MessageOverlay::buildLoading() {
  root_ = Node::create();
  addRect(root_.get(), Rect(0, 0, builtFor_.width, builtFor_.height), Color3B{0, 0, 0}, 120);
  auto text = makeLabel(loadingText_, kTitleSize, Color3B{255, 255, 255});
  const Size size = text->getContentSize();
  // A 300 by 40 label gets a plate of 372 by 76, centred like the label.
  const Rect plate((builtFor_.width - size.width) / 2 - kPadding,
                   (builtFor_.height - size.height) / 2 - kPadding / 2, size.width + 2 * kPadding,
                   size.height + kPadding);
  addRect(root_.get(), plate, Color3B{24, 32, 82}, 230);
  text->setAnchorPoint(Vec2(0.5f, 0.5f));
  text->setPosition(plate.midX(), plate.midY());
  root_->addChild(text.get());
  // Clears the button rectangle left by an earlier box.
  ok_ = Rect();
}

void MessageOverlay::build() {
  const Box& box = queue_.front();
  const Size visible = builtFor_;
  root_ = Node::create();
  // The dimming is stronger while loading, as the box then stands for both.
  addRect(root_.get(), Rect(0, 0, visible.width, visible.height), Color3B{0, 0, 0},
          loading_ ? 190 : 150);

  const float inner = kPanelWidth - 2 * kPadding;
  auto title = makeLabel(box.title, kTitleSize, Color3B{255, 214, 90});
  auto text =
      makeLabel(wrapText(box.text, kFont, kTextSize, inner), kTextSize, Color3B{255, 255, 255});
  // An empty title takes no height, and its label is not added below.
  const float titleHeight = box.title.empty() ? 0 : title->getContentSize().height + 18;
  // A title 40 high and text 60 high give 36 + 58 + 60 + 28 + 72 + 36 = 290.
  const float height =
      kPadding + titleHeight + text->getContentSize().height + 28 + kButtonHeight + kPadding;
  // Text wraps at 528 points, but a longer single word stays whole and widens the panel: 700
  // points of text need 772.
  const float width = std::max(kPanelWidth, text->getContentSize().width + 2 * kPadding);
  const Rect panel((visible.width - width) / 2, (visible.height - height) / 2, width, height);

  // The border is a larger rectangle added before the panel, which covers all but a 5 point rim.
  addRect(root_.get(),
          Rect(panel.origin.x - kBorder, panel.origin.y - kBorder, width + 2 * kBorder,
               height + 2 * kBorder),
          Color3B{232, 178, 48});
  addRect(root_.get(), panel, Color3B{24, 32, 82});
  // y runs down from the top padding; each label hangs from it.
  float y = panel.maxY() - kPadding;
  if (!box.title.empty()) {
    title->setPosition(panel.midX(), y);
    root_->addChild(title.get());
    y -= titleHeight;
  }
  text->setPosition(panel.midX(), y);
  root_->addChild(text.get());

  // Measured up from the panel's bottom edge, which leaves the 28 points counted in the height
  // between text and button.
  ok_ =
      Rect(panel.midX() - kButtonWidth / 2, panel.origin.y + kPadding, kButtonWidth, kButtonHeight);
  addRect(root_.get(), ok_, Color3B{46, 170, 84});
  auto ok = makeLabel("OK", kTitleSize, Color3B{255, 255, 255});
  ok->setAnchorPoint(Vec2(0.5f, 0.5f));
  ok->setPosition(ok_.midX(), ok_.midY());
  root_->addChild(ok.get());
}

}  // namespace desktop
