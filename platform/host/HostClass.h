// The host application's activity class as the library sees it: static methods found by name and
// JNI signature. A JNI implementation answers from a real class; in-process hosts use HostRegistry.
#pragma once

#include <string>

#include "platform/host/HostValue.h"

namespace host {

class HostClass {
 public:
  virtual ~HostClass() = default;

  // The static method with exactly this name and signature, or an empty function when the class
  // has none. Called at every host call: nothing may be cached between calls, because a host can
  // gain or lose methods at run time.
  virtual HostMethod findStaticMethod(const std::string& name,
                                      const std::string& signature) const = 0;
};

// The host class the library calls. None installed means every method is missing. Not owned.
void setHost(HostClass* hostClass);
HostClass* installedHost();

}  // namespace host
