/*
 * Answers the calls the game makes to its host when it runs on a desktop. The constructor fills a
 * registry with handlers under method names and JNI signatures, and install() then makes that
 * registry the host. Most handlers finish at once on the caller's thread: they drive the window,
 * the clipboard or the browser, or return a fixed value. Unpacking the resources instead runs on a
 * worker thread, which reports back through a native callback. The mutex guards the two flags that
 * thread shares with the others, and the condition variable announces that it has finished.
 */
#include "apps/desktop/DesktopHost.h"

#include <SDL.h>

#include <cctype>
#include <utility>
#include <vector>

#include "game/shell/HostCallbacks.h"
#include "platform/desktop/Archive.h"
#include "platform/desktop/Window.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/services/MessageBox.h"
#include "platform/host/HostClass.h"
#include "platform/host/NativeMethods.h"

namespace desktop_app {
namespace {

using host::HostValue;
using Args = std::vector<HostValue>;

constexpr const char* kText = "Ljava/lang/String;";

#ifndef LUDO_STORE_URL
// Has to be a string literal, because share() joins it to the literal before it at compile time.
#define LUDO_STORE_URL "http://127.0.0.1:5080/store"
#endif

// A missing first argument, or one that is not a string, reads as empty text: get_if gives null
// where std::get would throw.
std::string textArgument(const Args& a) {
  const std::string* text = a.empty() ? nullptr : std::get_if<std::string>(&a[0]);
  return text ? *text : std::string();
}

// Builds a JNI method signature: kText and "I" give "(Ljava/lang/String;)I", a method that takes a
// string and returns an int. V stands for void and Z for boolean.
std::string signature(const std::string& args, const std::string& result) {
  return "(" + args + ")" + result;
}

}  // namespace

// The handlers registered here capture this, so they may be called only while the host lives.
DesktopHost::DesktopHost(std::string cacheDir, std::string archivePath)
    : cacheDir_(std::move(cacheDir)), archivePath_(std::move(archivePath)) {
  registerMethods();
}

// The worker uses this object's members, so it has to end first. The join is needed even after the
// wait, since the flag clears shortly before the thread returns and destroying a joinable
// std::thread terminates the program. The registry is uninstalled only if it is still the
// installed one, so a host set later stays in place.
DesktopHost::~DesktopHost() {
  waitForUnpack();
  if (worker_.joinable())
    worker_.join();
  if (host::installedHost() == &registry_)
    host::setHost(nullptr);
}

void DesktopHost::install() {
  registerHostCallbacks();
  host::setHost(&registry_);
}

void DesktopHost::registerMethods() {
  const std::string text = kText;
  registry_.registerStaticMethod("GetCachePath", signature("", text),
                                 [this](const Args&) { return HostValue{cacheDir_}; });
  registry_.registerStaticMethod("UnzipResources", signature(text, "V"), [this](const Args& a) {
    const std::string* password = a.empty() ? nullptr : std::get_if<std::string>(&a[0]);
    unzipResources(password ? *password : std::string());
    return HostValue{};
  });

  // A desktop has no sign-in service, and the host keeps no saved data of its own: the calls
  // are noted in the log and otherwise do nothing.
  auto noted = [](const char* name) {
    return [name](const Args&) {
      engine::log("desktop host: %s", name);
      return HostValue{};
    };
  };
  for (const char* name : {"LoginToFacebook", "LogoutToFacebook", "deleteSavedData"})
    registry_.registerStaticMethod(name, "()V", noted(name));
  registerDesktopServices();
  registry_.registerStaticMethod("IsFacebookLoggedIn", "()Z",
                                 [](const Args&) { return HostValue{false}; });
  // These three ignore the key they are asked for: the answer is -1, an empty string or false
  // whatever the name.
  registry_.registerStaticMethod("GetRemoteConfigIntVal", signature(text, "I"),
                                 [](const Args&) { return HostValue{int32_t{-1}}; });
  registry_.registerStaticMethod("GetRemoteConfigStringVal", signature(text, text),
                                 [](const Args&) { return HostValue{std::string()}; });
  registry_.registerStaticMethod("GetRemoteConfigBoolVal", signature(text, "Z"),
                                 [](const Args&) { return HostValue{false}; });

  match_ = std::make_unique<MatchConnection>(matchServerUrl());
  match_->registerInto(registry_);
  social_ = std::make_unique<SocialSignIn>(socialProviderFromEnvironment());
  social_->registerInto(registry_);
}

void DesktopHost::registerDesktopServices() {
  const std::string text = kText;
  // The game calls these on its own thread, which is the window's: they act on it directly.
  registry_.registerStaticMethod("ShowLoadingScreen", signature(text, "V"), [this](const Args& a) {
    // Without a window the call does nothing.
    if (window_)
      window_->showLoading(textArgument(a));
    return HostValue{};
  });
  registry_.registerStaticMethod("DismissLoadingScreen", "()V", [this](const Args&) {
    if (window_)
      window_->hideLoading();
    return HostValue{};
  });
  registry_.registerStaticMethod("ShareImageLudo", signature(text, "V"), [this](const Args& a) {
    share(textArgument(a));
    return HostValue{};
  });
  registry_.registerStaticMethod("OpenURL", signature(text, "V"), [this](const Args& a) {
    open(textArgument(a));
    return HostValue{};
  });
  registry_.registerStaticMethod("RequestReview", "()V", [this](const Args&) {
    // The review prompt of a store: its page, where reviews are written.
    open(LUDO_STORE_URL);
    return HostValue{};
  });
  registry_.registerStaticMethod("VibrateDevice", "()V", [this](const Args&) {
    if (window_)
      window_->shake();
    return HostValue{};
  });
  // SDL_OpenURL returns 0 on success, which becomes true here.
  openUrl_ = [](const std::string& url) { return SDL_OpenURL(url.c_str()) == 0; };
}

void DesktopHost::share(const std::string& text) {
  // The menu and the results share the game itself; a private room shares its code.
  const std::string shared = text.empty() ? "Play Ludo with me! " LUDO_STORE_URL : text;
  if (SDL_SetClipboardText(shared.c_str()) != 0) {
    engine::log("desktop host: cannot share: %s", SDL_GetError());
    engine::messageBox("The text could not be put on the clipboard.", "Share");
    return;
  }
  engine::messageBox("Copied to the clipboard:\n" + shared, "Share");
}

bool DesktopHost::isWebAddress(const std::string& url) {
  auto startsWith = [&](const char* scheme) {
    const size_t n = std::char_traits<char>::length(scheme);
    if (url.size() <= n)
      return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
        return false;
    return true;
  };
  if (!startsWith("http://") && !startsWith("https://"))
    return false;
  // Spaces and control characters rule an address out. Bytes from 0x80 up pass, as unsigned char
  // keeps them from comparing as negative.
  for (unsigned char c : url)
    if (c <= ' ' || c == 0x7f)
      return false;
  return true;
}

// A refused address is only logged; a failed launch also tells the player.
void DesktopHost::open(const std::string& url) {
  if (!isWebAddress(url)) {
    engine::log("desktop host: not opening '%s': only http and https addresses go to the browser",
                url.c_str());
    return;
  }
  // The browser is started directly with the address as its one argument, never through a
  // shell, so nothing in the address is run.
  if (!openUrl_ || !openUrl_(url)) {
    engine::log("desktop host: cannot open %s: %s", url.c_str(), SDL_GetError());
    engine::messageBox("No browser could be opened for\n" + url, "Open");
  }
}

void DesktopHost::unzipResources(const std::string& password) {
  // One unpacking at a time: a second call blocks until the first is over, then joins it, because
  // assigning to a joinable std::thread terminates the program.
  waitForUnpack();
  if (worker_.joinable())
    worker_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the thread starts, so that a waitForUnpack() straight after this call does wait.
    unpacking_ = true;
  }
  worker_ = std::thread([this, password] {
    std::string error;
    const bool ok = resources::unpackArchive(archivePath_, cacheDir_, password, &error);
    if (!ok)
      engine::log("desktop host: unpacking %s failed: %s", archivePath_.c_str(), error.c_str());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A failure sticks: a later unpacking that succeeds does not clear it.
      unpackFailed_ = unpackFailed_ || !ok;
    }
    // Runs on the worker thread with the mutex free, so the callback may ask unpackFailed(). It
    // must not wait for the unpacking or start another, since the flag clears only after it
    // returns.
    host::callNativeMethod("nativeUnzipCallBack", "(Z)V", {HostValue{ok}});
    std::lock_guard<std::mutex> lock(mutex_);
    unpacking_ = false;
    idle_.notify_all();
  });
}

bool DesktopHost::unpackFailed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unpackFailed_;
}

void DesktopHost::waitForUnpack() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested under the lock before sleeping and after each wake-up, so neither an
  // early finish nor a spurious wake-up is mistaken.
  idle_.wait(lock, [this] { return !unpacking_; });
}

}  // namespace desktop_app
