// The message box as the desktop shows it: a panel centred in the game window, in the game's
// font, with the box's title, its text and an OK button, over a dimmed scene. Boxes that
// arrive while one is up wait their turn. The host's loading overlay (a dimmed scene with its
// text) is drawn the same way, under any box. The overlay is a small node tree of its own that
// the window draws after the scene; it is never part of the scene graph.
#pragma once

#include <deque>
#include <string>

#include "platform/engine/base/Geometry.h"
#include "platform/engine/base/Ref.h"
#include "platform/engine/scene/Node.h"

namespace desktop {

class MessageOverlay {
 public:
  // The font the box is written in, found through the search paths like any label's.
  static constexpr const char* kFont = "phagspab_4.ttf";

  void push(const std::string& text, const std::string& title);
  bool isShowing() const { return !queue_.empty(); }
  // The loading overlay: shown with its text until hidden; hiding it when none is up does
  // nothing.
  void showLoading(const std::string& text);
  void hideLoading();
  bool isLoading() const { return loading_; }
  // Whether the scene below may have the mouse: not while a box or the loading overlay is up.
  bool blocksInput() const { return isShowing() || loading_; }
  // The box on top, for tests.
  const std::string& text() const { return queue_.front().text; }
  const std::string& title() const { return queue_.front().title; }
  // The tree to draw over the scene (null when no box is up), laid out for the visible design
  // size; rebuilt when the box or that size changes.
  const engine::Node* root();
  // Grows each time what the overlay shows changes, so the window knows to redraw.
  unsigned long long revision() const { return revision_; }

  // A click at a design point: true when it closed the box (it hit OK). Clicks elsewhere
  // are swallowed, as a native box swallows them.
  bool click(engine::Vec2 designPoint);
  // Return, Enter, Space or Escape close the box.
  void dismiss();

  // Where OK sits, in design points (for tests and the click).
  engine::Rect okButton() const { return ok_; }

 private:
  struct Box {
    std::string text, title;
  };
  void build();
  void buildLoading();

  std::deque<Box> queue_;
  bool loading_ = false;
  std::string loadingText_;
  engine::RefPtr<engine::Node> root_;
  engine::Size builtFor_;
  engine::Rect ok_;
  unsigned long long revision_ = 0;
};

// Breaks `text` into lines no wider than `width` at `fontSize` in `font`, at spaces; a word
// wider than a line stays whole. Lines the text already breaks stay broken.
std::string wrapText(const std::string& text, const std::string& font, float fontSize, float width);

}  // namespace desktop
