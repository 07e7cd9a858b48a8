#include "apps/desktop/DesktopHost.h"

#include <utility>
#include <vector>

#include "game/shell/HostCallbacks.h"
#include "platform/engine/base/Log.h"
#include "platform/host/HostClass.h"
#include "platform/host/NativeMethods.h"
#include "tools/resources/Archive.h"

namespace desktop_app {
namespace {

using host::HostValue;
using Args = std::vector<HostValue>;

constexpr const char* kText = "Ljava/lang/String;";

std::string signature(const std::string& args, const std::string& result) {
  return "(" + args + ")" + result;
}

}  // namespace

DesktopHost::DesktopHost(std::string cacheDir, std::string archivePath)
    : cacheDir_(std::move(cacheDir)), archivePath_(std::move(archivePath)) {
  registerMethods();
}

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

  // A desktop has no sign-in service, overlay, share sheet, store or vibration: the calls are
  // noted in the log and otherwise do nothing.
  auto noted = [](const char* name) {
    return [name](const Args&) {
      engine::log("desktop host: %s", name);
      return HostValue{};
    };
  };
  for (const char* name : {"LoginToFacebook", "LogoutToFacebook", "DismissLoadingScreen",
                           "RequestReview", "VibrateDevice", "deleteSavedData"})
    registry_.registerStaticMethod(name, "()V", noted(name));
  for (const char* name : {"ShowLoadingScreen", "ShareImageLudo", "OpenURL"})
    registry_.registerStaticMethod(name, signature(text, "V"), noted(name));
  registry_.registerStaticMethod("IsFacebookLoggedIn", "()Z",
                                 [](const Args&) { return HostValue{false}; });
  registry_.registerStaticMethod("GetRemoteConfigIntVal", signature(text, "I"),
                                 [](const Args&) { return HostValue{int32_t{-1}}; });
  registry_.registerStaticMethod("GetRemoteConfigStringVal", signature(text, text),
                                 [](const Args&) { return HostValue{std::string()}; });
  registry_.registerStaticMethod("GetRemoteConfigBoolVal", signature(text, "Z"),
                                 [](const Args&) { return HostValue{false}; });
}

void DesktopHost::unzipResources(const std::string& password) {
  waitForUnpack();
  if (worker_.joinable())
    worker_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    unpacking_ = true;
  }
  worker_ = std::thread([this, password] {
    std::string error;
    const bool ok = resources::unpackArchive(archivePath_, cacheDir_, password, &error);
    if (!ok)
      engine::log("desktop host: unpacking %s failed: %s", archivePath_.c_str(), error.c_str());
    host::callNativeMethod("nativeUnzipCallBack", "(Z)V", {HostValue{ok}});
    std::lock_guard<std::mutex> lock(mutex_);
    unpacking_ = false;
    idle_.notify_all();
  });
}

void DesktopHost::waitForUnpack() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return !unpacking_; });
}

}  // namespace desktop_app
