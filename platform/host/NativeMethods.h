// The library's native methods as a host sees them: entry points registered under the name and
// JNI signature of the host class's native declarations, callable from any host thread.
#pragma once

#include <string>
#include <vector>

#include "platform/host/HostValue.h"

namespace host {

// Replaces an earlier registration under the same name and signature.
void registerNativeMethod(const std::string& name, const std::string& signature, HostMethod method);
void unregisterAllNativeMethods();

// Calls the native method on the calling thread. False when it is not registered or the values
// do not fit its signature; it is then not called.
bool callNativeMethod(const std::string& name, const std::string& signature,
                      const std::vector<HostValue>& args);

}  // namespace host
