// The desktop stand-in for the host application: an in-process host class that reports a cache
// folder under the writable folder, unpacks the build's resource archive into it on a worker
// thread and answers the game's other host calls harmlessly.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "apps/desktop/MatchConnection.h"
#include "apps/desktop/SocialSignIn.h"
#include "platform/host/HostRegistry.h"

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

  const std::string& cacheDir() const { return cacheDir_; }
  host::HostRegistry& registry() { return registry_; }
  // The match connection behind the match bridge's host methods (address: matchServerUrl()).
  MatchConnection& matchConnection() { return *match_; }

 private:
  void registerMethods();

  std::string cacheDir_;
  std::string archivePath_;
  host::HostRegistry registry_;
  std::mutex mutex_;
  std::condition_variable idle_;
  bool unpacking_ = false;
  std::thread worker_;
  std::unique_ptr<MatchConnection> match_;
  std::unique_ptr<SocialSignIn> social_;
};

}  // namespace desktop_app
