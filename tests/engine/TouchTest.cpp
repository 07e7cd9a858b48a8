// Touch dispatch: front-most first, claiming and swallowing, who gets nothing, and the global
// switch.
#include <gtest/gtest.h>

#include "platform/engine/scene/Touch.h"
#include "tests/engine/EngineTestScene.h"

namespace engine_tests {
namespace {

using namespace engine;

// Attaches listeners that log each call by name, sends synthetic touches and compares the log with
// the expected order. Dispatch asks nodes in reverse drawing order; a listener that answers true
// to began claims the touch and gets its later moves and end. A claiming listener that also
// swallows keeps the nodes behind it from being asked. Each test reads the log through takeEvents,
// which empties it for the next gesture.
class TouchTest : public SceneTest {
 protected:
  // Listens on `node`, writing "<name> began/moved/ended" to `events`; began answers `takes`.
  EventListenerTouchOneByOne* listen(Node* node, const std::string& name, bool takes = true,
                                     bool swallow = true) {
    auto listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(swallow);
    listener->onTouchBegan = [this, name, takes](Touch* touch, Event*) {
      events.push_back(name + " began");
      lastLocation = touch->getLocation();
      return takes;
    };
    listener->onTouchMoved = [this, name](Touch*, Event*) { events.push_back(name + " moved"); };
    listener->onTouchEnded = [this, name](Touch*, Event*) { events.push_back(name + " ended"); };
    node->addTouchListener(listener.get());
    // The pointer does not own the listener: it is valid only as long as the node keeps it.
    return listener.get();
  }
  void drag() {
    touchBegan(Vec2(10, 10));
    touchMoved(Vec2(20, 20));
    touchEnded(Vec2(20, 20));
  }
  // Hands over the log and leaves it empty, so each comparison sees only what happened since the
  // last one.
  std::vector<std::string> takeEvents() { return std::exchange(events, {}); }

  std::vector<std::string> events;
  Vec2 lastLocation;
};

using Events = std::vector<std::string>;

TEST_F(TouchTest, TheNodeDrawnLastIsAskedFirstAndAClaimingListenerGetsTheWholeTouch) {
  auto screen = addNode();
  auto under = addNode(screen.get());
  auto popup = addNode(screen.get());
  under->setLocalZOrder(-1);  // drawn before its parent
  popup->setLocalZOrder(1000);
  listen(screen.get(), "screen");
  listen(under.get(), "under");
  EventListenerTouchOneByOne* popupListener = listen(popup.get(), "popup");

  // Drawing order is under, screen, popup, so popup is asked first; it claims and swallows, and
  // the others hear nothing.
  drag();
  EXPECT_EQ(takeEvents(), (Events{"popup began", "popup moved", "popup ended"}));

  popupListener->setSwallowTouches(false);
  drag();
  // Both claimed the touch, so each move and end goes to both in the order they were asked. screen
  // still swallows, which is why under is missing.
  EXPECT_EQ(takeEvents(), (Events{"popup began", "screen began", "popup moved", "screen moved",
                                  "popup ended", "screen ended"}));

  // Swallowing counts only for a claimed touch: popup declines, so the touch passes on despite
  // this setting.
  popupListener->setSwallowTouches(true);
  popupListener->onTouchBegan = [this](Touch*, Event*) {
    events.push_back("popup declines");
    return false;
  };
  screen->getTouchListeners()[0]->setEnabled(false);
  drag();
  EXPECT_EQ(takeEvents(), (Events{"popup declines", "under began", "under moved", "under ended"}));
}

TEST_F(TouchTest, InvisibleNodesAndNodesOutsideTheRunningSceneGetNothing) {
  auto hidden = addNode();
  auto parent = addNode();
  // Visible itself, but it gets nothing while its parent is hidden.
  auto childOfHidden = addNode(parent.get());
  auto elsewhere = Scene::create();
  // Its scene is never run, so its listener stays silent however visible it is.
  auto offstage = addNode(elsewhere.get());
  listen(hidden.get(), "hidden");
  listen(childOfHidden.get(), "child");
  listen(offstage.get(), "offstage");
  hidden->setVisible(false);
  parent->setVisible(false);

  drag();
  EXPECT_TRUE(takeEvents().empty());

  parent->setVisible(true);
  drag();
  EXPECT_EQ(takeEvents(), (Events{"child began", "child moved", "child ended"}));
}

TEST_F(TouchTest, TheGlobalSwitchTurnsAllDispatchOffAndOn) {
  listen(addNode().get(), "node");
  EventDispatcher* dispatcher = director()->getEventDispatcher();
  dispatcher->setEnabled(false);
  drag();
  EXPECT_TRUE(takeEvents().empty());

  dispatcher->setEnabled(true);
  touchBegan(Vec2(5, 5));
  dispatcher->setEnabled(false);  // switched off mid-touch: the rest goes nowhere too
  touchEnded(Vec2(5, 5));
  EXPECT_EQ(takeEvents(), (Events{"node began"}));

  dispatcher->setEnabled(true);
  // The touch cut off above must leave nothing behind: a new tap gives exactly one began and one
  // ended.
  tap(Vec2(5, 5));
  EXPECT_EQ(takeEvents(), (Events{"node began", "node ended"}));
}

TEST_F(TouchTest, ANodeMayRemoveItselfFromItsOwnTouchHandler) {
  auto button = addNode();
  Node* raw = button.get();
  auto listener = EventListenerTouchOneByOne::create();
  // The handler removes the node while its touch is being dispatched, and the scene held the last
  // reference. It captures a raw pointer, since a handle would keep the node alive. Returning true
  // claims the touch, yet its end must not arrive.
  listener->onTouchBegan = [raw](Touch*, Event*) {
    raw->removeFromParent();
    return true;
  };
  bool ended = false;
  listener->onTouchEnded = [&](Touch*, Event*) { ended = true; };
  button->addTouchListener(listener.get());
  button = nullptr;  // only the scene holds it now

  tap(Vec2(1, 1));
  EXPECT_FALSE(ended) << "a node that left the scene hears no more of the touch";
  EXPECT_EQ(scene->getChildrenCount(), 0u);
}

}  // namespace
}  // namespace engine_tests
