// The platform service bridge: host calls, the Facebook slot and the native callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "game/app/GameGlobals.h"
#include "game/bridges/NativeInterface.h"
#include "game/shell/HostCallbacks.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/services/MessageBox.h"
#include "platform/engine/services/TaskQueue.h"
#include "platform/host/NativeMethods.h"
#include "tests/support/TestHost.h"

namespace {

using host::HostValue;
using Args = std::vector<HostValue>;
namespace NI = NativeInterface;

// Turns both callbacks into plain strings in one vector, so a test can compare their order, kind
// and payload at once. A login that failed with an empty message is recorded as "login false ",
// with the space at its end.
class RecordingFacebookListener : public MyFacebookListener {
 public:
  std::vector<std::string> got;
  void onFBLogin(bool ok, const std::string& m) override {
    got.push_back(std::string("login ") + (ok ? "true " : "false ") + m);
  }
  void onFBAPI(const std::string& name, const std::string& r) override {
    got.push_back("api " + name + " " + r);
  }
};

class NativeInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The queue and the message box log are shared by the whole process, so anything an earlier
    // test left there would run or be counted in this one.
    engine::TaskQueue::shared().clear();
    engine::MessageBoxLog::shared().clear();
    engine::setLogRecording(true);
    engine::clearRecordedLog();
    // callNativeFromThread in the tests relies on these registrations; TearDown takes them away
    // again.
    registerHostCallbacks();
    NI::RemoveMyFacebookListener();
    zipFlag = 0;
  }
  void TearDown() override {
    NI::RemoveMyFacebookListener();
    engine::TaskQueue::shared().clear();
    engine::MessageBoxLog::shared().clear();
    host::unregisterAllNativeMethods();
    engine::setLogRecording(false);
    zipFlag = 0;
  }
  // Stands in for the engine's frame: runs the tasks that the callbacks queued. Checks placed
  // before this call see the state in which nothing has been delivered yet.
  void nextFrame() { engine::TaskQueue::shared().runPending(); }
  // Joins text and title with " | ", so a box with an empty title ends in " | ".
  std::vector<std::string> shownBoxes() const {
    std::vector<std::string> boxes;
    for (const auto& box : engine::MessageBoxLog::shared().shown()) {
      boxes.push_back(box.text + " | " + box.title);
    }
    return boxes;
  }

  // As a member it is built before SetUp and destroyed after TearDown, so the host exists during
  // both registering and unregistering.
  testing_support::TestHost testHost;
};

TEST_F(NativeInterfaceTest, EveryOperationCallsItsHostMethodWithItsArguments) {
  // One bridge call with the host method name and the arguments it must produce. Integer widths
  // are spelled out, int64_t{12} for the score and int32_t{3} for the button, so that the expected
  // HostValue holds the intended type.
  struct Case {
    std::function<void()> call;
    std::string name;
    Args args;
  };
  // The name is the one the host sees, which can differ from the bridge function: DeleteSavedData
  // calls "deleteSavedData".
  const Case cases[] = {
      {[] { NI::LoginToFacebook(); }, "LoginToFacebook", {}},
      {[] { NI::LogoutToFacebook(); }, "LogoutToFacebook", {}},
      {[] { NI::IsFacebookLoggedIn(); }, "IsFacebookLoggedIn", {}},
      {[] { NI::CallFBAPI("me", "GET", "id,name", "me"); },
       "CallFBAPI",
       {std::string("me"), std::string("GET"), std::string("id,name"), std::string("me")}},
      {[] { NI::ShowLoadingScreen("Loading..."); },
       "ShowLoadingScreen",
       {std::string("Loading...")}},
      {[] { NI::DismissLoadingScreen(); }, "DismissLoadingScreen", {}},
      {[] { NI::ShareImageLudo("R42"); }, "ShareImageLudo", {std::string("R42")}},
      {[] { NI::OpenURL("http://127.0.0.1/store"); },
       "OpenURL",
       {std::string("http://127.0.0.1/store")}},
      {[] { NI::RequestReview(); }, "RequestReview", {}},
      {[] { NI::VibrateDevice(); }, "VibrateDevice", {}},
      {[] { NI::DeleteSavedData(); }, "deleteSavedData", {}},
      {[] { NI::UnzipResources("pw"); }, "UnzipResources", {std::string("pw")}},
      {[] { NI::GetCachePath(); }, "GetCachePath", {}},
      {[] { NI::GetRemoteConfigIntVal("k"); }, "GetRemoteConfigIntVal", {std::string("k")}},
      {[] { NI::GetRemoteConfigStringVal("k"); }, "GetRemoteConfigStringVal", {std::string("k")}},
      {[] { NI::GetRemoteConfigBoolVal("k"); }, "GetRemoteConfigBoolVal", {std::string("k")}},
      {[] { NI::LogFirebaseEvent("n", "k", "v", true); },
       "LogFirebaseEvent",
       {std::string("n"), std::string("k"), std::string("v"), true}},
      {[] { NI::SaveImageToGallery(); }, "SaveImageToGallery", {}},
      {[] { NI::OpenShareActivityWithScore(12.9f); }, "OpenShareActivityWithScore", {int64_t{12}}},
      {[] { NI::ShowMoreButton(3); }, "ShowMoreButton", {int32_t{3}}},
      {[] { NI::HideMoreButton(); }, "HideMoreButton", {}},
      {[] { NI::LoginToGameCenter(); }, "LoginToGameCenter", {}},
      {[] { NI::OpenAchievements(); }, "OpenAchievements", {}},
      {[] { NI::OpenLeaderboard("b"); }, "OpenLeaderboard", {std::string("b")}},
      {[] { NI::UnlockAchievement("a"); }, "UnlockAchievement", {std::string("a")}},
      {[] { NI::SubmitHighScore("b", 77); }, "SubmitHighScore", {std::string("b"), int32_t{77}}},
      {[] { NI::IncrementAchievement("a", 2); },
       "IncrementAchievement",
       {std::string("a"), int32_t{2}}},
  };
  for (const Case& c : cases) {
    // Without this the calls of earlier cases would pile up and calls[0] would still be the first
    // case's.
    testHost.clearCalls();
    c.call();
    auto calls = testHost.calls();
    // Has to be an ASSERT, because calls[0] is read next. It ends the whole test, so the cases
    // after a failing one are not tried.
    ASSERT_EQ(calls.size(), 1u) << c.name << " did not reach the host's method";
    EXPECT_EQ(calls[0].name, c.name);
    EXPECT_EQ(calls[0].args, c.args) << c.name;
  }
}

TEST_F(NativeInterfaceTest, QueriesGiveTheHostAnswerOrTheirDefaultWhenMissing) {
  // The answers differ from the defaults expected further down (true against false, 9 against -1,
  // "s" against ""), so a query that ignored the host would fail here.
  testHost.answer("IsFacebookLoggedIn", true);
  testHost.answer("GetCachePath", std::string("/data/cache"));
  testHost.answer("GetRemoteConfigIntVal", int32_t{9});
  testHost.answer("GetRemoteConfigStringVal", std::string("s"));
  testHost.answer("GetRemoteConfigBoolVal", true);
  EXPECT_TRUE(NI::IsFacebookLoggedIn());
  EXPECT_EQ(NI::GetCachePath(), "/data/cache");
  EXPECT_EQ(NI::GetRemoteConfigIntVal("k"), 9);
  EXPECT_EQ(NI::GetRemoteConfigStringVal("k"), "s");
  EXPECT_TRUE(NI::GetRemoteConfigBoolVal("k"));

  // From here on the host has none of its contract methods, and the same five queries must fall
  // back to their defaults.
  for (const auto& method : testing_support::TestHost::contractMethods()) {
    testHost.omit(method.first);
  }
  // The first five queries did reach the host; they are cleared so that the empty call list below
  // speaks for the second half alone.
  testHost.clearCalls();
  EXPECT_FALSE(NI::IsFacebookLoggedIn());
  EXPECT_EQ(NI::GetCachePath(), "");
  EXPECT_EQ(NI::GetRemoteConfigIntVal("k"), -1);
  EXPECT_EQ(NI::GetRemoteConfigStringVal("k"), "");
  EXPECT_FALSE(NI::GetRemoteConfigBoolVal("k"));
  NI::LoginToFacebook();
  NI::CallFBAPI("me", "GET", "id", "me");
  NI::DeleteSavedData();
  EXPECT_TRUE(testHost.calls().empty());
  // An empty path alone would not tell a failed lookup from a bridge that never tried, so the
  // lookup itself is counted.
  EXPECT_EQ(testHost.lookupCount("GetCachePath"), 1) << "looked up, found nothing";
  EXPECT_EQ(engine::recordedLogLines().size(), 0u) << "a missing method is not reported";
}

TEST_F(NativeInterfaceTest, OperationsWithoutAHostCallAndTheOpenUrlLogLine) {
  // With just a name the event stays inside the bridge, unlike the four-argument form, which
  // reaches the host's LogFirebaseEvent.
  NI::LogFirebaseEvent("only a name");
  EXPECT_EQ(NI::CheckVersion(), 0);
  // Must stand before OpenURL, which does call the host.
  EXPECT_TRUE(testHost.calls().empty());
  NI::OpenURL("http://127.0.0.1/x");
  // Compares the complete log, so it also shows that the two operations before OpenURL wrote no
  // line.
  EXPECT_EQ(engine::recordedLogLines(),
            std::vector<std::string>{"OpenURL, str : http://127.0.0.1/x"});
}

TEST_F(NativeInterfaceTest, ShareScoreTruncatesTowardZeroAndNeverOverflows) {
  // Converting a float outside the integer's range is undefined in C++, so the limits are part of
  // the contract: 1e30 lies far above the int64_t maximum of about 9.2e18 and is sent as that
  // maximum, and NaN is sent as 0. Truncation goes toward zero, so -12.9 gives -12 and not -13.
  const struct {
    float score;
    int64_t sent;
  } cases[] = {
      {12.9f, 12},
      {-12.9f, -12},
      {0.5f, 0},
      {std::nanf(""), 0},
      {1e30f, std::numeric_limits<int64_t>::max()},
      {-1e30f, std::numeric_limits<int64_t>::min()},
      {std::numeric_limits<float>::infinity(), std::numeric_limits<int64_t>::max()},
  };
  for (const auto& c : cases) {
    testHost.clearCalls();
    NI::OpenShareActivityWithScore(c.score);
    ASSERT_EQ(testHost.calls().size(), 1u);
    EXPECT_EQ(testHost.calls()[0].args, Args{c.sent}) << c.score;
  }
}

TEST_F(NativeInterfaceTest, FacebookAnswersReachTheListenerOnTheNextFrame) {
  RecordingFacebookListener listener;
  NI::SetMyFacebookListener(&listener);
  // The second argument is a JNI signature: Z is a boolean, Ljava/lang/String; a string, and V
  // means no result.
  ASSERT_TRUE(testHost.callNativeFromThread("OnFBLogin", "(ZLjava/lang/String;)V",
                                            {true, std::string("token")}));
  ASSERT_TRUE(testHost.callNativeFromThread("OnFBAPI", "(Ljava/lang/String;Ljava/lang/String;)V",
                                            {std::string("me"), std::string("{\"id\":\"1\"}")}));
  // The monostate is a host value with no string in it; the listener receives it as an empty
  // message.
  ASSERT_TRUE(testHost.callNativeFromThread("OnFBLogin", "(ZLjava/lang/String;)V",
                                            {false, std::monostate{}}));
  EXPECT_TRUE(listener.got.empty()) << "called on the host's thread";
  nextFrame();
  // One frame delivers all three answers, in the order they arrived, even though two different
  // callbacks are involved.
  EXPECT_EQ(listener.got, (std::vector<std::string>{"login true token", "api me {\"id\":\"1\"}",
                                                    "login false "}));
}

TEST_F(NativeInterfaceTest, TheSlotKeepsOnlyTheLastListenerAndDropsAfterRemoval) {
  RecordingFacebookListener first, second;
  NI::SetMyFacebookListener(&first);
  // Replaces the first listener without a removal in between; the answer below goes to the second
  // alone.
  NI::SetMyFacebookListener(&second);
  EXPECT_EQ(myFacebookListener, &second);
  NI::OnFBLogin(true, "a");
  nextFrame();
  EXPECT_TRUE(first.got.empty());
  EXPECT_EQ(second.got.size(), 1u);

  NI::OnFBAPI("me", "{}");  // arrives for a screen that leaves before the next frame
  // The answer was queued while the listener was still registered, yet it is dropped: being
  // registered on arrival is not enough, the slot must still be filled when the frame runs. The
  // count therefore stays at 1.
  NI::RemoveMyFacebookListener();
  nextFrame();
  NI::OnFBLogin(true, "b");
  nextFrame();
  EXPECT_EQ(second.got.size(), 1u);

  {
    // Dies at the end of the block with its answer still queued, and nobody calls
    // RemoveMyFacebookListener for it.
    RecordingFacebookListener shortLived;
    NI::SetMyFacebookListener(&shortLived);
    NI::OnFBLogin(true, "c");
  }
  EXPECT_EQ(myFacebookListener, nullptr) << "a listener that dies empties the slot";
  // Runs the queued login "c" after its listener is gone; it must find the empty slot and not the
  // dead object.
  nextFrame();
}

TEST_F(NativeInterfaceTest, ImageDownloadReportsShowTheirMessageOnTheEngineThread) {
  ASSERT_TRUE(testHost.callNativeFromThread("NativeImageDownloaded", "(Z)V", {true}));
  ASSERT_TRUE(testHost.callNativeFromThread("NativeImageDownloaded", "(Z)V", {false}));
  // Both reports have arrived, but the boxes wait for the engine's frame.
  EXPECT_TRUE(shownBoxes().empty());
  nextFrame();
  EXPECT_EQ(shownBoxes(),
            (std::vector<std::string>{
                "Image has been downloaded to Gallery... | Image Downloaded...",
                "There is some problem in downloading the Image. Please try after some time. | "}));
}

TEST_F(NativeInterfaceTest, UnzipSuccessOnlySetsTheFlagAndFailureOnlyShowsTheMessage) {
  // Failure goes first, while zipFlag still has the 0 from SetUp, so the check below shows that a
  // failure leaves the flag alone.
  ASSERT_TRUE(testHost.callNativeFromThread("nativeUnzipCallBack", "(Z)V", {false}));
  nextFrame();
  EXPECT_EQ(zipFlag, 0);
  EXPECT_EQ(shownBoxes(), std::vector<std::string>{
                              "There is some problem in downloading the Image. Please restart "
                              "game | "});
  // Removes the failure's box, so that the empty list at the end is about the success.
  engine::MessageBoxLog::shared().clear();
  ASSERT_TRUE(testHost.callNativeFromThread("nativeUnzipCallBack", "(Z)V", {true}));
  // There is no nextFrame before this check: success writes the flag directly and queues nothing,
  // as the pending count of 0 confirms.
  EXPECT_EQ(zipFlag, 1) << "set on the host's thread, read by the splash's next frame";
  EXPECT_EQ(engine::TaskQueue::shared().pendingCount(), 0u);
  EXPECT_TRUE(shownBoxes().empty());
}

}  // namespace
