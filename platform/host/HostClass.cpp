#include "platform/host/HostClass.h"

#include <atomic>

namespace host {
namespace {

// Atomic because a host may install itself from its own thread while the engine runs.
std::atomic<HostClass*> gHost{nullptr};

}  // namespace

void setHost(HostClass* hostClass) {
  gHost.store(hostClass);
}

HostClass* installedHost() {
  return gHost.load();
}

}  // namespace host
