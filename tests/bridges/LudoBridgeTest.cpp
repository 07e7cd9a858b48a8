// The match bridge: host calls with their exact names and signatures, and the fourteen callbacks
// hopping from the host's thread to the engine thread.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/bridges/Ludo.h"
#include "game/shell/HostCallbacks.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/services/TaskQueue.h"
#include "platform/host/NativeMethods.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TestHost.h"

namespace {

using host::HostValue;
using Args = std::vector<HostValue>;

// Records every operation with its text, "-" for the operations that carry none.
class RecordingDelegate : public LudoDelegate {
 public:
  // One entry per delivery, in order of arrival: the operation's name, a space and the text. An
  // empty text therefore leaves a trailing space.
  std::vector<std::string> got;

  void onNewUserJoin(const char* m) override { add("onNewUserJoin", m); }
  void onSocketConnection(const char* m) override { add("onSocketConnection", m); }
  void onGameStart(const char* m) override { add("onGameStart", m); }
  void onNoUserFound(const char* m) override { add("onNoUserFound", m); }
  void onTurnStart(const char* m) override { add("onTurnStart", m); }
  void onDiceValue(const char* m) override { add("onDiceValue", m); }
  void onMoveResponce(const char* m) override { add("onMoveResponce", m); }
  void onKillResponse(const char* m) override { add("onKillResponse", m); }
  void onLeftResponse(const char* m) override { add("onLeftResponse", m); }
  void onWinResponse(const char* m) override { add("onWinResponse", m); }
  void onGameOverResponse(const char* m) override { add("onGameOverResponse", m); }
  void onTimeOverResponse(const char* m) override { add("onTimeOverResponse", m); }
  void onMoveMissResponse() override { add("onMoveMissResponse", "-"); }
  void onSocketDisConnect() override { add("onSocketDisConnect", "-"); }

 private:
  // Appending m needs a non-null pointer. The bridge turns a null text into an empty one before it
  // gets here, which ANullTextArrivesAsEmpty checks.
  void add(const char* op, const char* m) { got.push_back(std::string(op) + " " + m); }
};

// Runs without the engine's frame loop: the tests drain the task queue by hand through nextFrame,
// so they can look at the state between the host's call and its delivery.
class LudoBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The task queue, the log and the Ludo instance are shared by the whole process, so leftovers
    // from an earlier test are removed before the callbacks are registered.
    engine::TaskQueue::shared().clear();
    engine::setLogRecording(true);
    engine::clearRecordedLog();
    registerHostCallbacks();
    Ludo::getInstance()->removeListener();
  }
  void TearDown() override {
    // The listener is taken out and pending tasks are dropped before the fixture's members are
    // destroyed, so no queued message can reach them later.
    Ludo::getInstance()->removeListener();
    engine::TaskQueue::shared().clear();
    host::unregisterAllNativeMethods();
    engine::setLogRecording(false);
  }

  // The host delivers a server message from its own thread.
  void hostSends(const std::string& callback, const char* text) {
    // The signature is part of the lookup: a callback with text takes one string and returns
    // nothing, one without takes no arguments. A wrong name or signature gives false, which fails
    // the test here.
    bool found =
        text ? testHost.callNativeFromThread(callback, "(Ljava/lang/String;)V", {std::string(text)})
             : testHost.callNativeFromThread(callback, "()V");
    ASSERT_TRUE(found) << callback;
  }
  // One frame's worth of main-thread tasks.
  void nextFrame() { engine::TaskQueue::shared().runPending(); }

  testing_support::TestHost testHost;
  RecordingDelegate listener;
};

TEST_F(LudoBridgeTest, HostCallsUseTheExactNamesSignaturesAndArguments) {
  struct Case {
    std::function<void(Ludo*)> call;
    std::string name;
    Args args;
  };
  // Arguments are written as std::string and int32_t so that their types are compared along with
  // their values. The spelling "secound" is the token name as it goes to the host, not a typo to
  // correct.
  const Case cases[] = {
      {[](Ludo* l) { l->SocketConnection(); }, "SocketConnection", {}},
      {[](Ludo* l) { l->NewUserJoin("u7", "Asha", 4, 500); },
       "NewUserJoin",
       {std::string("u7"), std::string("Asha"), int32_t{4}, int32_t{500}}},
      {[](Ludo* l) { l->CreateRoom("u7", "Asha", "R42", 2, 100); },
       "CreateRoom",
       {std::string("u7"), std::string("Asha"), std::string("R42"), int32_t{2}, int32_t{100}}},
      {[](Ludo* l) { l->JoinRoom("u8", "Ben", "R42", 3, 100); },
       "JoinRoom",
       {std::string("u8"), std::string("Ben"), std::string("R42"), int32_t{3}, int32_t{100}}},
      {[](Ludo* l) { l->SocketDisconnect(); }, "SocketDisconnect", {}},
      {[](Ludo* l) { l->LeftGame(); }, "LeftGame", {}},
      {[](Ludo* l) { l->sendDiceValue(6); }, "sendDiceValue", {int32_t{6}}},
      {[](Ludo* l) { l->sendUserMoves("secound", 3); },
       "sendUserMoves",
       {std::string("secound"), int32_t{3}}},
  };
  for (const Case& c : cases) {
    testHost.clearCalls();
    c.call(Ludo::getInstance());
    auto calls = testHost.calls();
    // Stops before calls[0] is read when nothing was recorded, and also catches a method that
    // calls the host twice.
    ASSERT_EQ(calls.size(), 1u) << c.name << " did not reach the host's method";
    EXPECT_EQ(calls[0].name, c.name);
    EXPECT_EQ(calls[0].args, c.args) << c.name;
  }
}

TEST_F(LudoBridgeTest, MissingHostMethodsMakeEveryCallANoOp) {
  // Hides each method of the host contract by name, so the lookups made by the calls below find
  // nothing.
  for (const auto& method : testing_support::TestHost::contractMethods()) {
    testHost.omit(method.first);
  }
  Ludo* ludo = Ludo::getInstance();
  ludo->SocketConnection();
  ludo->NewUserJoin("u", "n", 2, 50);
  ludo->sendUserMoves("first", 6);
  // With no host method to ask, the result is an empty text, the same as for a null answer from
  // the host.
  EXPECT_EQ(ludo->getGameUpdate(), "");
  EXPECT_TRUE(testHost.calls().empty());
  // Shows that the bridge did look for the method, once, and gave up; without this, a call that
  // did nothing at all would pass too.
  EXPECT_EQ(testHost.lookupCount("FullUpdate"), 1);
}

TEST_F(LudoBridgeTest, GetGameUpdateReturnsTheHostText) {
  testHost.answer("FullUpdate", std::string("{\"turn\":2}"));
  EXPECT_EQ(Ludo::getInstance()->getGameUpdate(), "{\"turn\":2}");
  // The empty alternative stands for a Java null, which must come back as an empty string.
  testHost.answer("FullUpdate", std::monostate{});
  EXPECT_EQ(Ludo::getInstance()->getGameUpdate(), "") << "null text";
}

TEST_F(LudoBridgeTest, EveryCallbackReachesItsOperationOnTheNextFrameWithItsLogLine) {
  struct Case {
    const char* callback;
    const char* text;  // nullptr: the callback carries no text
    const char* delivered;
    const char* logLine;  // nullptr: none on the engine thread
  };
  // The names on the two sides differ and follow no single rule: SocketResponse ends in
  // onSocketConnection, and JoinResponse in onNewUserJoin. The log lines vary as well,
  // StartResponse being logged as GameStart, so a new callback needs its own row.
  const Case cases[] = {
      {"SocketResponse", "{\"connected\":true}", "onSocketConnection {\"connected\":true}",
       "ludoImpl SocketResponse {\"connected\":true}"},
      {"JoinResponse", "j", "onNewUserJoin j", "ludoImpl NewUserJoin j"},
      {"StartResponse", "s", "onGameStart s", "ludoImpl GameStart s"},
      {"NoUserResponse", "n", "onNoUserFound n", "ludoImpl NoUser n"},
      {"TurnResponse", "t", "onTurnStart t", "ludoImpl TurnResponse t"},
      {"DiceResponse", "d", "onDiceValue d", "ludoImpl DiceResponse d"},
      {"MoveResponse", "m", "onMoveResponce m", "ludoImpl MoveResponse m"},
      {"KillResponse", "k", "onKillResponse k", "ludoImpl KillResponse k"},
      {"LeftResponse", "l", "onLeftResponse l", "ludoImpl LeftResponse l"},
      {"WinResponse", "w", "onWinResponse w", "ludoImpl WinResponse w"},
      {"GameOverResponse", "g", "onGameOverResponse g", "ludoImpl GameOverResponse g"},
      {"TimeOverResponse", "o", "onTimeOverResponse o", "ludoImpl TimeOverResponse o"},
      {"MoveMissResponse", nullptr, "onMoveMissResponse -", nullptr},
      {"SocketDisConnect", nullptr, "onSocketDisConnect -", nullptr},
  };
  Ludo::getInstance()->setListener(&listener);
  for (const Case& c : cases) {
    listener.got.clear();
    // Cleared per row, so that the line found at the end below belongs to this callback.
    engine::clearRecordedLog();
    hostSends(c.callback, c.text);
    // The host's call has returned by now, yet nothing may have been delivered: the message has to
    // wait in the queue for the engine thread.
    EXPECT_TRUE(listener.got.empty()) << c.callback << " reached the listener on the host thread";
    nextFrame();
    EXPECT_EQ(listener.got, std::vector<std::string>{c.delivered}) << c.callback;
    auto lines = engine::recordedLogLines();
    if (c.logLine) {
      // The last line is compared because some callbacks log more than once: NoUserResponse writes
      // one line on arrival and "ludoImpl NoUser n" during the hop.
      EXPECT_EQ(lines.back(), c.logLine);
    } else if (std::string(c.callback) == "MoveMissResponse") {
      // The whole list is compared here: the single line is the one written on arrival, and the
      // hop adds none.
      EXPECT_EQ(lines, std::vector<std::string>{"ludoImpl MoveMissResponse"});
    } else {
      EXPECT_TRUE(lines.empty()) << c.callback;
    }
  }
}

TEST_F(LudoBridgeTest, NoUserAndMoveMissLogOnArrivalBeforeTheHop) {
  // No frame is run in this test, so both lines must have been written during the host's calls
  // themselves.
  hostSends("NoUserResponse", "none");
  hostSends("MoveMissResponse", nullptr);
  EXPECT_EQ(engine::recordedLogLines(), (std::vector<std::string>{"ludoImpl NoUserResponse none",
                                                                  "ludoImpl MoveMissResponse"}));
}

TEST_F(LudoBridgeTest, CallbacksOfOneFrameArriveInOrder) {
  Ludo::getInstance()->setListener(&listener);
  // Mixes callbacks with and without text, so that a separate path for the textless ones would
  // show up as a changed order.
  hostSends("TurnResponse", "1");
  hostSends("DiceResponse", "2");
  hostSends("MoveMissResponse", nullptr);
  hostSends("MoveResponse", "3");
  nextFrame();
  EXPECT_EQ(listener.got, (std::vector<std::string>{"onTurnStart 1", "onDiceValue 2",
                                                    "onMoveMissResponse -", "onMoveResponce 3"}));
}

TEST_F(LudoBridgeTest, TheListenerIsTheOneRegisteredWhenTheTaskRuns) {
  RecordingDelegate first, second;
  Ludo* ludo = Ludo::getInstance();
  ludo->setListener(&first);
  // Queued while first is registered but run after second has replaced it. The listener is looked
  // up when the task runs, not remembered when the message arrives.
  hostSends("WinResponse", "a");
  ludo->setListener(&second);  // set twice: only the second counts
  nextFrame();
  EXPECT_TRUE(first.got.empty());
  EXPECT_EQ(second.got, std::vector<std::string>{"onWinResponse a"});

  hostSends("LeftResponse", "b");
  hostSends("SocketDisConnect", nullptr);
  // Both messages are still queued at this point. Their tasks run in the next frame but find no
  // listener, so second keeps its single entry.
  ludo->removeListener();
  nextFrame();
  EXPECT_EQ(second.got.size(), 1u) << "delivered after removeListener";
  // SocketDisConnect logs nothing, which leaves the line of LeftResponse as the last one although
  // its message went nowhere.
  EXPECT_EQ(engine::recordedLogLines().back(), "ludoImpl LeftResponse b")
      << "a dropped message is still logged";
}

TEST_F(LudoBridgeTest, AListenerThatDiesWhileRegisteredIsTakenOut) {
  Ludo* ludo = Ludo::getInstance();
  {
    RecordingDelegate shortLived;
    ludo->setListener(&shortLived);
    // Queued while the listener still lives and run after the scope has destroyed it.
    // RecordingDelegate has no destructor of its own, so the base class must do the unregistering.
    hostSends("WinResponse", "late");
  }
  EXPECT_EQ(ludo->getListener(), nullptr);
  nextFrame();  // under the sanitizers, a delivery to the dead listener would fail here

  ludo->setListener(&listener);
  { RecordingDelegate other; }  // another listener dying leaves the registered one alone
  // The destructor may clear the registration only if it names the dying object itself; clearing
  // it regardless would silence the listener that is still in use.
  EXPECT_EQ(ludo->getListener(), &listener);
}

TEST_F(LudoBridgeTest, AMessageBeforeAnyRegistrationIsDropped) {
  hostSends("JoinResponse", "early");
  // This frame uses the message up with nobody registered. Registering afterwards and running
  // another frame must not replay it.
  nextFrame();
  Ludo::getInstance()->setListener(&listener);
  nextFrame();
  EXPECT_TRUE(listener.got.empty());
}

TEST_F(LudoBridgeTest, ANullTextArrivesAsEmpty) {
  Ludo::getInstance()->setListener(&listener);
  // Null is tried on two routes: as a null Java string through the registered native method, and
  // as a null pointer handed straight to the C function.
  ASSERT_TRUE(
      testHost.callNativeFromThread("DiceResponse", "(Ljava/lang/String;)V", {std::monostate{}}));
  Ludo_KillResponse(nullptr);
  nextFrame();
  EXPECT_EQ(listener.got, (std::vector<std::string>{"onDiceValue ", "onKillResponse "}));
}

// The same hop through the engine's frame loop: the director drains the task queue first in
// every tick.
class LudoFrameTest : public testing_support::EngineFixture {
 protected:
  void TearDown() override {
    // The listener and the host of the test body are already destroyed when this runs, so the
    // static registrations are cleared before the engine is taken down.
    Ludo::getInstance()->removeListener();
    host::unregisterAllNativeMethods();
    EngineFixture::TearDown();
  }
};

TEST_F(LudoFrameTest, AMessageFromTheHostThreadArrivesDuringTheNextTick) {
  // The host must exist before the callbacks are registered with it, and the registration must
  // come before the host's thread calls in.
  testing_support::TestHost testHost;
  registerHostCallbacks();
  RecordingDelegate listener;
  Ludo::getInstance()->setListener(&listener);
  ASSERT_TRUE(
      testHost.callNativeFromThread("TurnResponse", "(Ljava/lang/String;)V", {std::string("7")}));
  EXPECT_TRUE(listener.got.empty());
  // One tick is enough, and nothing here drains the queue by hand: the delivery has to come from
  // the director.
  advanceFrames(1);
  EXPECT_EQ(listener.got, std::vector<std::string>{"onTurnStart 7"});
  EXPECT_TRUE(logContains("ludoImpl TurnResponse 7"));
}

}  // namespace
