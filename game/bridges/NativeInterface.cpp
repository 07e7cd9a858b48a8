/*
 * Forwards the game's requests to static host methods, found by name and JNI signature, and keeps
 * the player's counters in the settings store. Facebook answers come back through registered
 * callbacks that post a task to the engine's queue; the task looks up myFacebookListener only when
 * it runs. The unpacking answer differs on success: it sets zipFlag directly on the calling
 * thread. A counter changes by a read, a clamped sum and a flushed write, through readCount,
 * addToCount and writeCount.
 */
#include "game/bridges/NativeInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "game/app/GameGlobals.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/services/MessageBox.h"
#include "platform/engine/services/SettingsStore.h"
#include "platform/engine/services/TaskQueue.h"
#include "platform/host/HostCalls.h"
#include "platform/host/NativeMethods.h"

namespace NativeInterface {
namespace {

// These spellings are part of the player's saved data. Under a changed key a count would read as 0
// and the stored one would be left behind.
constexpr const char* kCoinsKey = "TotaleCoins";
constexpr const char* kWinsKey = "TotaleWinGame";
constexpr const char* kLossesKey = "TotaleLossGame";

// Each booster number has its own entry, so booster 2 is kept under "extraBooster2". The longest
// int takes 11 characters; with the 12 of the prefix and the terminator that makes 24 bytes, which
// fits the buffer.
std::string boosterKey(int booster) {
  char key[32];
  std::snprintf(key, sizeof key, "extraBooster%d", booster);
  return key;
}

int readCount(const std::string& key) {
  return engine::SettingsStore::shared().getIntegerForKey(key, 0);
}

// Reports what the store holds afterwards, which is not `n` when the store cannot be written.
int writeCount(const std::string& key, int n) {
  auto& store = engine::SettingsStore::shared();
  store.setIntegerForKey(key, n);
  store.flush();
  return readCount(key);
}

// A sum outside the 32-bit range stops at its limit instead of wrapping to the other sign.
void addToCount(const std::string& key, int64_t delta) {
  // Widening before the addition is what lets the clamp work: with 2147483647 stored and a delta
  // of 1, the sum is 2147483648 and is then cut back to 2147483647.
  int64_t sum = int64_t{readCount(key)} + delta;
  sum = std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max());
  writeCount(key, static_cast<int>(sum));
}

// Message boxes belong to the engine thread; a host thread hands them over.
void showMessageOnEngineThread(std::string text, std::string title) {
  // The task owns both strings, because it may run after this function has returned.
  engine::TaskQueue::shared().post(
      [text = std::move(text), title = std::move(title)] { engine::messageBox(text, title); });
}

}  // namespace

void LoginToFacebook() {
  host::callStaticVoid("LoginToFacebook", "()V");
}

void LogoutToFacebook() {
  host::callStaticVoid("LogoutToFacebook", "()V");
}

bool IsFacebookLoggedIn() {
  return host::callStaticBool("IsFacebookLoggedIn", "()Z");
}

void CallFBAPI(const std::string& path, const std::string& method, const std::string& fields,
               const std::string& request) {
  // The signature has one String per argument, in this order. The answer arrives later through
  // OnFBAPI with the name given in `request`, which lets a listener match it to its call.
  host::callStaticVoid("CallFBAPI",
                       "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/"
                       "String;)V",
                       path, method, fields, request);
}

void ShowLoadingScreen(const std::string& text) {
  host::callStaticVoid("ShowLoadingScreen", "(Ljava/lang/String;)V", text);
}

void DismissLoadingScreen() {
  host::callStaticVoid("DismissLoadingScreen", "()V");
}

void ShareImageLudo(const std::string& text) {
  host::callStaticVoid("ShareImageLudo", "(Ljava/lang/String;)V", text);
}

void OpenURL(const std::string& url) {
  engine::log("%s, str : %s", "OpenURL", url.c_str());
  host::callStaticVoid("OpenURL", "(Ljava/lang/String;)V", url);
}

void RequestReview() {
  host::callStaticVoid("RequestReview", "()V");
}

void VibrateDevice() {
  host::callStaticVoid("VibrateDevice", "()V");
}

void DeleteSavedData() {
  // The host's method begins with a small d, unlike the C++ function. JNI names are
  // case-sensitive, so the two must not be made alike on this side only.
  host::callStaticVoid("deleteSavedData", "()V");
}

void UnzipResources(const std::string& password) {
  host::callStaticVoid("UnzipResources", "(Ljava/lang/String;)V", password);
}

std::string GetCachePath() {
  return host::callStaticString("GetCachePath", "()Ljava/lang/String;");
}

int GetRemoteConfigIntVal(const std::string& key) {
  return host::callStaticInt("GetRemoteConfigIntVal", "(Ljava/lang/String;)I", key);
}

std::string GetRemoteConfigStringVal(const std::string& key) {
  return host::callStaticString("GetRemoteConfigStringVal",
                                "(Ljava/lang/String;)Ljava/lang/String;", key);
}

bool GetRemoteConfigBoolVal(const std::string& key) {
  return host::callStaticBool("GetRemoteConfigBoolVal", "(Ljava/lang/String;)Z", key);
}

void LogFirebaseEvent(const std::string& name, const std::string& key, const std::string& value,
                      bool flag) {
  host::callStaticVoid("LogFirebaseEvent",
                       "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Z)V", name, key,
                       value, flag);
}

void LogFirebaseEvent(const std::string&) {}

void SaveImageToGallery() {
  host::callStaticVoid("SaveImageToGallery", "()V");
}

void OpenShareActivityWithScore(float score) {
  // A plain cast of NaN or of a float beyond the 64-bit range is undefined.
  int64_t whole = 0;
  // NaN has to be caught first: each comparison with it is false, so it would otherwise fall
  // through to the cast.
  if (std::isnan(score)) {
    whole = 0;
  } else if (score >= 0x1p63f) {
    // 2^63 is already one more than the largest int64_t, so the test above includes it. The lower
    // limit -2^63 does fit, which is why the test below is a strict less-than.
    whole = std::numeric_limits<int64_t>::max();
  } else if (score < -0x1p63f) {
    whole = std::numeric_limits<int64_t>::min();
  } else {
    whole = static_cast<int64_t>(score);
  }
  host::callStaticVoid("OpenShareActivityWithScore", "(J)V", whole);
}

void ShowMoreButton(int position) {
  host::callStaticVoid("ShowMoreButton", "(I)V", position);
}

void HideMoreButton() {
  host::callStaticVoid("HideMoreButton", "()V");
}

void LoginToGameCenter() {
  host::callStaticVoid("LoginToGameCenter", "()V");
}

void OpenAchievements() {
  host::callStaticVoid("OpenAchievements", "()V");
}

void OpenLeaderboard(const std::string& id) {
  host::callStaticVoid("OpenLeaderboard", "(Ljava/lang/String;)V", id);
}

void UnlockAchievement(const std::string& id) {
  host::callStaticVoid("UnlockAchievement", "(Ljava/lang/String;)V", id);
}

void SubmitHighScore(const std::string& id, int score) {
  host::callStaticVoid("SubmitHighScore", "(Ljava/lang/String;I)V", id, score);
}

void IncrementAchievement(const std::string& id, int steps) {
  host::callStaticVoid("IncrementAchievement", "(Ljava/lang/String;I)V", id, steps);
}

int CheckVersion() {
  return 0;
}

// There is one slot for the whole game. A second call replaces the first listener, which then
// receives no further answers, not even to requests it made itself.
void SetMyFacebookListener(MyFacebookListener* listener) {
  myFacebookListener = listener;
}

// Clears the slot whoever holds it, so a leaving screen must call this before its successor
// registers. The destructor at the end of the file compares pointers first and has no such rule.
void RemoveMyFacebookListener() {
  myFacebookListener = nullptr;
}

void NativeImageDownloaded(bool saved) {
  if (saved) {
    showMessageOnEngineThread("Image has been downloaded to Gallery...", "Image Downloaded...");
  } else {
    showMessageOnEngineThread(
        "There is some problem in downloading the Image. Please try after some time.", "");
  }
}

void OnFBLogin(bool isLogin, const char* message) {
  // The text is taken over while the host's pointer is still valid. The listener is tested inside
  // the task because the slot may be emptied or refilled between posting and running.
  engine::TaskQueue::shared().post([isLogin, text = host::fromHostString(message)] {
    if (myFacebookListener)
      myFacebookListener->onFBLogin(isLogin, text);
  });
}

void OnFBAPI(const char* requestName, const char* response) {
  engine::TaskQueue::shared().post(
      [name = host::fromHostString(requestName), text = host::fromHostString(response)] {
        if (myFacebookListener)
          myFacebookListener->onFBAPI(name, text);
      });
}

int GetCoins() {
  return readCount(kCoinsKey);
}
int SetCoins(int n) {
  return writeCount(kCoinsKey, n);
}
void AddCoins(int n) {
  addToCount(kCoinsKey, n);
}
void DeductCoins(int n) {
  // Widened before the sign changes, since the negative of the smallest int does not fit an int.
  // The result may fall below zero: 30 coins less 50 are stored as -20.
  addToCount(kCoinsKey, -int64_t{n});
}

int GetWinGame() {
  return readCount(kWinsKey);
}
int SetWinGame(int n) {
  return writeCount(kWinsKey, n);
}
void AddWinGame(int n) {
  addToCount(kWinsKey, n);
}

int GetLoosGame() {
  return readCount(kLossesKey);
}
int SetLoosGame(int n) {
  return writeCount(kLossesKey, n);
}
void AddLoosGame(int n) {
  addToCount(kLossesKey, n);
}

int GetBoosterCount(int booster) {
  return readCount(boosterKey(booster));
}
void AddBooster(int booster, int n) {
  addToCount(boosterKey(booster), n);
}
void DeductBooster(int booster, int n) {
  addToCount(boosterKey(booster), -int64_t{n});
}

// The signature decides what each lambda finds in its arguments: a Z is read as bool, a String
// through hostText. std::get throws when the value holds another type, so a signature and the
// indexes and types read under it must change together.
void registerNativeCallbacks() {
  using host::HostValue;
  using Args = std::vector<HostValue>;
  host::registerNativeMethod("nativeUnzipCallBack", "(Z)V", [](const Args& a) {
    nativeUnzipCallBack(std::get<bool>(a[0]));
    return HostValue{};
  });
  host::registerNativeMethod("NativeImageDownloaded", "(Z)V", [](const Args& a) {
    NativeImageDownloaded(std::get<bool>(a[0]));
    return HostValue{};
  });
  host::registerNativeMethod("OnFBLogin", "(ZLjava/lang/String;)V", [](const Args& a) {
    OnFBLogin(std::get<bool>(a[0]), host::hostText(a[1]));
    return HostValue{};
  });
  host::registerNativeMethod("OnFBAPI", "(Ljava/lang/String;Ljava/lang/String;)V",
                             [](const Args& a) {
                               OnFBAPI(host::hostText(a[0]), host::hostText(a[1]));
                               return HostValue{};
                             });
}

}  // namespace NativeInterface

void nativeUnzipCallBack(bool ok) {
  if (ok) {
    // Success alone touches the flag. After a failure it keeps its value, so code polling it sees
    // no change while the message is shown.
    zipFlag = 1;
  } else {
    // The helper is in an unnamed namespace inside NativeInterface. The qualified name reaches it
    // from here, but only within this source file.
    NativeInterface::showMessageOnEngineThread(
        "There is some problem in downloading the Image. Please restart game", "");
  }
}

// If the next screen has registered before the old one dies, the pointers differ and the new
// registration survives.
MyFacebookListener::~MyFacebookListener() {
  if (myFacebookListener == this)
    myFacebookListener = nullptr;
}
