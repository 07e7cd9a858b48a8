// The desktop stand-in for the host application: an in-process host class that reports a cache
// folder under the writable folder, unpacks the build's resource archive into it on a worker
// thread, and answers the game's other host calls the way a desktop user can see: the loading
// overlay in the window, sharing through the clipboard, addresses opened in the browser, a
// shaken window for a vibration.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "apps/desktop/MatchConnection.h"
#include "apps/desktop/SocialSignIn.h"
#include "platform/host/HostRegistry.h"

namespace desktop {
class Window;
}

namespace desktop_app {

class DesktopHost {
 public:
  // `cacheDir` is where the archive at `archivePath` is unpacked (created when missing).
  DesktopHost(std::string cacheDir, std::string archivePath);
  // Waits for a running unpack and uninstalls the host if it is still the installed one.
  ~DesktopHost();
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  // Makes this the host the game calls and registers the game's native callbacks.
  void install();

  // Starts unpacking on the worker thread; the worker reports through the game's native
  // nativeUnzipCallBack, with true only when every entry was unpacked. A request while an unpack
  // runs waits for it first.
  void unzipResources(const std::string& password);
  // Blocks until no unpack is running (unattended runs step frames only after it).
  void waitForUnpack();
  // True once an unpack has failed: the program ends with a failure.
  bool unpackFailed() const;

  // The window the visible services act on (none: they only log). Not owned.
  void attachWindow(desktop::Window* window) { window_ = window; }
  void detachWindow() { window_ = nullptr; }

  // How an address leaves the game; the browser by default. Tests put a recorder here.
  using UrlOpener = std::function<bool(const std::string& url)>;
  void setUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }
  // Only web addresses go to the browser: http or https, with no spaces or control characters.
  static bool isWebAddress(const std::string& url);

  const std::string& cacheDir() const { return cacheDir_; }
  host::HostRegistry& registry() { return registry_; }
  // The match connection behind the match bridge's host methods (address: matchServerUrl()).
  MatchConnection& matchConnection() { return *match_; }

 private:
  void registerMethods();
  // Loading overlay, share, addresses, review and vibration.
  void registerDesktopServices();
  void share(const std::string& text);
  void open(const std::string& url);

  std::string cacheDir_;
  std::string archivePath_;
  host::HostRegistry registry_;
  desktop::Window* window_ = nullptr;
  UrlOpener openUrl_;
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  bool unpacking_ = false;
  bool unpackFailed_ = false;
  std::thread worker_;
  std::unique_ptr<MatchConnection> match_;
  std::unique_ptr<SocialSignIn> social_;
};

}  // namespace desktop_app
