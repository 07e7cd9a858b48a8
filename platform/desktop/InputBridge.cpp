/*
 * Turns the left mouse button into one touch and passes typed text and editing keys to the focused
 * text box. A press opens the touch, motion moves it, and a release, a lost focus or a second
 * press closes it; the touching flag and the last position carry it between events. The result
 * tells the caller whether the event was used.
 */
#include "platform/desktop/InputBridge.h"

#include <string>

#include "platform/engine/base/Ref.h"
#include "platform/engine/nodes/TextBox.h"
#include "platform/engine/scene/Director.h"

namespace desktop {

namespace {

engine::EventDispatcher* dispatcher() {
  return engine::Director::getInstance()->getEventDispatcher();
}

}  // namespace

engine::Vec2 InputBridge::toView(int x, int y) const {
  // With a drawable twice the window's size both ratios are 2, and a click at (100, 50) becomes
  // the touch (200, 100).
  return {static_cast<float>(x) * ratioX_, static_cast<float>(y) * ratioY_};
}

bool InputBridge::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button != SDL_BUTTON_LEFT)
        return false;
      // A second press without a release in between (the release went to another window):
      // the old touch is over before the new one begins.
      if (touching_)
        cancelTouch();
      // The flag is set before the dispatch, so a listener that asks isTouching() or cancels the
      // touch finds it open.
      touching_ = true;
      last_ = toView(event.button.x, event.button.y);
      dispatcher()->touchBegan(kMouseTouchId, last_);
      return true;
    case SDL_MOUSEMOTION:
      // Hovering with no button held moves nothing.
      if (!touching_ || !(event.motion.state & SDL_BUTTON_LMASK))
        return false;
      last_ = toView(event.motion.x, event.motion.y);
      dispatcher()->touchMoved(kMouseTouchId, last_);
      return true;
    case SDL_MOUSEBUTTONUP:
      if (event.button.button != SDL_BUTTON_LEFT || !touching_)
        return false;
      // Cleared before the dispatch, so a cancelTouch() from within a listener does not end the
      // same touch twice.
      touching_ = false;
      last_ = toView(event.button.x, event.button.y);
      dispatcher()->touchEnded(kMouseTouchId, last_);
      return true;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && touching_) {
        cancelTouch();
        return true;
      }
      return false;
    case SDL_TEXTINPUT:
      if (engine::TextBox* box = engine::TextBox::focused()) {
        engine::RefPtr<engine::TextBox> keep(box);  // its listeners may remove it
        box->insertText(event.text.text);
        return true;
      }
      return false;
    case SDL_KEYDOWN: {
      engine::TextBox* box = engine::TextBox::focused();
      if (!box)
        return false;
      // Holds the box while its own listeners run, as for typed text.
      engine::RefPtr<engine::TextBox> keep(box);
      switch (event.key.keysym.sym) {
        case SDLK_BACKSPACE:
          box->deleteBackward();
          return true;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
          box->sendReturn();
          return true;
        case SDLK_ESCAPE:
          box->closeKeyboard();
          return true;
        case SDLK_v:
          // A plain v is left unused here; its letter arrives as a text input event.
          if (!(event.key.keysym.mod & KMOD_CTRL) || !SDL_HasClipboardText())
            return false;
          if (char* pasted = SDL_GetClipboardText()) {
            // One line only: the boxes are single-line.
            std::string text(pasted);
            SDL_free(pasted);
            // "ab" followed by a line break and "cd" pastes as "ab"; with no break the whole text
            // is kept.
            text = text.substr(0, text.find_first_of("\r\n"));
            box->insertText(text);
          }
          return true;
        default:
          return false;
      }
    }
    default:
      return false;
  }
}

void InputBridge::cancelTouch() {
  if (!touching_)
    return;
  // A cancel has no position of its own, so the last known one is sent.
  touching_ = false;
  dispatcher()->touchCancelled(kMouseTouchId, last_);
}

}  // namespace desktop
