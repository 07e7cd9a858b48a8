/*
 * Translates SDL events one at a time into calls on the engine's event dispatcher, the focused
 * text box or a scroll view. The mouse is a single touch: touching_ records whether it is down and
 * last_ where it was last reported, so a cancel can be sent without a position of its own. Pointer
 * motion also feeds hover_, which the wheel uses to choose its target. Both searches, for the back
 * picture and for the scroll view, walk the visible scene in drawing order and keep the last
 * match.
 */
#include "platform/desktop/InputBridge.h"

#include <string>

#include "platform/engine/base/Ref.h"
#include "platform/engine/nodes/ScrollView.h"
#include "platform/engine/nodes/TextBox.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/scene/Layer.h"
#include "platform/engine/scene/Sprite.h"

namespace desktop {

namespace {

engine::EventDispatcher* dispatcher() {
  return engine::Director::getInstance()->getEventDispatcher();
}

// The pictures the screens use for going back (the close cross of a full-screen page counts).
bool isBackPicture(const std::string& file) {
  return file == "btn_back.png" || file == "btn_back_big.png" || file == "btn_close.png";
}

// Visits the visible nodes in drawing order (children behind the node first), so the last one
// a search keeps is the front-most.
template <typename Visit>
void visitVisible(engine::Node* node, Visit&& visit) {
  // A hidden node hides its whole subtree, so its children are not visited either.
  if (!node->isVisible())
    return;
  const auto& children = node->getChildren();
  size_t i = 0;
  // Children must already be sorted by local z order: this loop stops at the first one that is not
  // negative, and the rest are visited after the node itself.
  for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i)
    visitVisible(children[i].get(), visit);
  visit(node);
  for (; i < children.size(); ++i)
    visitVisible(children[i].get(), visit);
}

}  // namespace

engine::Vec2 InputBridge::toView(int x, int y) const {
  // With a ratio of 2 and an offset of 100, window x 300 becomes 300 * 2 - 100 = 500.
  return {static_cast<float>(x) * ratioX_ - offsetX_, static_cast<float>(y) * ratioY_ - offsetY_};
}

bool InputBridge::pressBack() {
  engine::Director* director = engine::Director::getInstance();
  engine::Scene* scene = director->getRunningScene();
  // The tap below uses the mouse's own touch id, so it must not start while the button holds that
  // touch.
  if (!scene || touching_ || director->isInTransition())
    return false;
  engine::Sprite* back = nullptr;
  visitVisible(scene, [&](engine::Node* node) {
    auto* sprite = dynamic_cast<engine::Sprite*>(node);
    if (sprite && sprite->getOpacity() > 0 && isBackPicture(sprite->getFileName()))
      back = sprite;
  });
  // Several close crosses on one page are per-row buttons, not a way back.
  if (!back)
    return false;
  if (back->getFileName() == "btn_close.png") {
    int crosses = 0;
    visitVisible(scene, [&](engine::Node* node) {
      auto* sprite = dynamic_cast<engine::Sprite*>(node);
      crosses += sprite && sprite->getFileName() == "btn_close.png";
    });
    if (crosses > 1)
      return false;
  }
  // Listeners may take the button off the screen during the tap; this reference keeps it alive
  // until both halves are delivered.
  engine::RefPtr<engine::Sprite> keep(back);
  const engine::Size size = back->getContentSize();
  // From the sprite's own space to world space, then to the view coordinates the dispatcher is
  // given for mouse touches too.
  const engine::Vec2 centre = director->convertToUI(
      back->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2)));
  dispatcher()->touchBegan(kMouseTouchId, centre);
  dispatcher()->touchEnded(kMouseTouchId, centre);
  return true;
}

bool InputBridge::scrollAt(engine::Vec2 viewPoint, float notchesX, float notchesY) {
  engine::Director* director = engine::Director::getInstance();
  engine::Scene* scene = director->getRunningScene();
  if (!scene || !dispatcher()->isEnabled())
    return false;
  const engine::Vec2 world = director->convertToGL(viewPoint);
  engine::ScrollView* under = nullptr;
  visitVisible(scene, [&](engine::Node* node) {
    auto* view = dynamic_cast<engine::ScrollView*>(node);
    if (!view || !view->isTouchEnabled() ||
        view->getDirection() == engine::ScrollView::Direction::NONE)
      return;
    // Testing in the view's own space accounts for the position and scale of its ancestors. The
    // edges count as inside.
    const engine::Vec2 local = view->convertToNodeSpace(world);
    const engine::Size size = view->getViewSize();
    if (local.x >= 0 && local.y >= 0 && local.x <= size.width && local.y <= size.height)
      under = view;
  });
  if (!under)
    return false;
  using Direction = engine::ScrollView::Direction;
  const Direction direction = under->getDirection();
  engine::Vec2 delta;
  // A notch up shows what lies above: the container moves down. A sideways list takes the
  // plain wheel too.
  if (direction == Direction::VERTICAL || direction == Direction::BOTH)
    delta.y = -notchesY * kWheelStep;
  // One notch up gives +60 and one notch right gives -60, so either wheel axis moves a sideways
  // list.
  if (direction == Direction::HORIZONTAL)
    delta.x = (notchesY - notchesX) * kWheelStep;
  if (direction == Direction::BOTH)
    delta.x = -notchesX * kWheelStep;
  engine::RefPtr<engine::ScrollView> keep(under);
  under->setContentOffset(under->getContentOffset() + delta);
  return true;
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
      touching_ = true;
      last_ = toView(event.button.x, event.button.y);
      dispatcher()->touchBegan(kMouseTouchId, last_);
      return true;
    case SDL_MOUSEWHEEL: {
      float y = static_cast<float>(event.wheel.y), x = static_cast<float>(event.wheel.x);
      // A flipped wheel reports both axes with opposite signs; undoing that keeps positive y
      // meaning up for scrollAt.
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        x = -x;
        y = -y;
      }
      return scrollAt(hover_, x, y);
    }
    case SDL_MOUSEMOTION:
      // Kept up to date even with no button down, because the wheel scrolls whatever lies under
      // this point.
      hover_ = toView(event.motion.x, event.motion.y);
      if (!touching_ || !(event.motion.state & SDL_BUTTON_LMASK))
        return false;
      last_ = toView(event.motion.x, event.motion.y);
      dispatcher()->touchMoved(kMouseTouchId, last_);
      return true;
    case SDL_MOUSEBUTTONUP:
      if (event.button.button != SDL_BUTTON_LEFT || !touching_)
        return false;
      // Cleared before the dispatch, so listeners that ask already see the touch as over.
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
      // Only the first press of Escape counts; the repeats of a held key would otherwise go back
      // through several screens.
      if (!box)
        return event.key.keysym.sym == SDLK_ESCAPE && event.key.repeat == 0 && pressBack();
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
          if (!(event.key.keysym.mod & KMOD_CTRL) || !SDL_HasClipboardText())
            return false;
          if (char* pasted = SDL_GetClipboardText()) {
            // One line only: the boxes are single-line.
            std::string text(pasted);
            // SDL hands over ownership of the clipboard string, so it is freed once copied.
            SDL_free(pasted);
            // "ab\ncd" pastes as "ab"; with no line break find_first_of gives npos and the whole
            // text stays.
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
  // Cleared first, so a cancel requested again from a listener does nothing.
  touching_ = false;
  dispatcher()->touchCancelled(kMouseTouchId, last_);
}

}  // namespace desktop
