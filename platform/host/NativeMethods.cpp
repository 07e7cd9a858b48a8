/*
 * Keeps the library's native methods in one process-wide table and calls them by name and
 * signature. callNativeMethod() checks the values against the signature before the look-up, so a
 * misfit is logged even for a name that was never registered, while a well-formed call to an
 * unknown method returns false silently.
 */
#include "platform/host/NativeMethods.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/engine/base/Log.h"
#include "platform/host/JniSignature.h"

namespace host {
namespace {

struct NativeTable {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, HostMethod> methods;
};

NativeTable& table() {
  static NativeTable t;
  return t;
}

}  // namespace

void registerNativeMethod(const std::string& name, const std::string& signature,
                          HostMethod method) {
  std::lock_guard<std::mutex> lock(table().mutex);
  table().methods[{name, signature}] = std::move(method);
}

void unregisterAllNativeMethods() {
  std::lock_guard<std::mutex> lock(table().mutex);
  table().methods.clear();
}

bool callNativeMethod(const std::string& name, const std::string& signature,
                      const std::vector<HostValue>& args) {
  auto parsed = JniSignature::parse(signature);
  if (!parsed || !parsed->accepts(args)) {
    engine::log("host: native %s %s cannot take %zu value(s)", name.c_str(), signature.c_str(),
                args.size());
    return false;
  }
  HostMethod method;
  {
    std::lock_guard<std::mutex> lock(table().mutex);
    auto it = table().methods.find({name, signature});
    if (it == table().methods.end())
      return false;
    // The copy keeps the callable alive if another thread replaces or clears the entry during the
    // call.
    method = it->second;
  }
  // Called outside the lock: a native method may register or call others.
  method(args);
  // The method's own result is dropped; true says only that the call was made.
  return true;
}

}  // namespace host
