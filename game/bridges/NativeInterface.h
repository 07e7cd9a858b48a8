// The game's way to the host application's services (Facebook, loading overlay, sharing, review
// prompt, vibration, cache folder, saved data, resource unpacking) and the wallet kept in the
// settings store. Everything here runs on the engine thread except the native callbacks, which a
// host calls from any of its threads.
#pragma once

#include <cstdint>
#include <string>

#include "game/bridges/MyFacebookListener.h"

namespace NativeInterface {

// ---- host services (a missing host method: actions do nothing, queries give their default) ----
void LoginToFacebook();
void LogoutToFacebook();
bool IsFacebookLoggedIn();  // false when the host has no such method
void CallFBAPI(const std::string& path, const std::string& method, const std::string& fields,
               const std::string& request);
void ShowLoadingScreen(const std::string& text);
void DismissLoadingScreen();
void ShareImageLudo(const std::string& text);
void OpenURL(const std::string& url);
void RequestReview();
void VibrateDevice();
// Deletes only the host's own saved data; the settings store stays untouched.
void DeleteSavedData();
void UnzipResources(const std::string& password);
std::string GetCachePath();  // "" when the host has no such method

int GetRemoteConfigIntVal(const std::string& key);  // -1 when missing
std::string GetRemoteConfigStringVal(const std::string& key);
bool GetRemoteConfigBoolVal(const std::string& key);
void LogFirebaseEvent(const std::string& name, const std::string& key, const std::string& value,
                      bool flag);
void LogFirebaseEvent(const std::string& name);  // does nothing
void SaveImageToGallery();
// The score is truncated toward zero; NaN sends 0 and values beyond the 64-bit range the nearest
// end of it.
void OpenShareActivityWithScore(float score);
void ShowMoreButton(int position);
void HideMoreButton();
void LoginToGameCenter();
void OpenAchievements();
void OpenLeaderboard(const std::string& id);
void UnlockAchievement(const std::string& id);
void SubmitHighScore(const std::string& id, int score);
void IncrementAchievement(const std::string& id, int steps);
int CheckVersion();  // reports 0

// ---- the Facebook listener slot (myFacebookListener) ----
void SetMyFacebookListener(MyFacebookListener* listener);
void RemoveMyFacebookListener();

// ---- native callbacks, called by the host on any thread ----
// Each hands its work to the engine thread through the main-thread task queue, so listeners,
// the settings store and the message box are only ever touched there. The listener is read
// when the task runs: an answer that arrives for a screen that has since left is dropped.
void NativeImageDownloaded(bool saved);
void OnFBLogin(bool isLogin, const char* message);
void OnFBAPI(const char* requestName, const char* response);

// ---- the wallet ----
// Values are 32-bit. Add and Deduct compute in 64 bits and saturate at the 32-bit limits, so a
// balance never flips sign by overflow; below those limits there is no bound (a deduction may
// leave a negative balance). Every write is flushed at once.
int GetCoins();
int SetCoins(int n);
void AddCoins(int n);
void DeductCoins(int n);
int GetWinGame();
int SetWinGame(int n);
void AddWinGame(int n);
int GetLoosGame();
int SetLoosGame(int n);
void AddLoosGame(int n);
int GetBoosterCount(int booster);
void AddBooster(int booster, int n);
void DeductBooster(int booster, int n);

// Registers the callbacks above (and nativeUnzipCallBack) as native methods of the host class,
// under their host-side names and JNI signatures.
void registerNativeCallbacks();

}  // namespace NativeInterface

// The host's answer to UnzipResources, from its own thread. Success sets zipFlag, which the
// splash screen polls every frame; failure shows the restart message.
void nativeUnzipCallBack(bool ok);
