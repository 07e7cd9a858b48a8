/*
 * Keeps host methods in a map keyed by name and signature together, so overloads of one name live
 * side by side, and takes mutex_ for every access.
 */
#include "platform/host/HostRegistry.h"

namespace host {

void HostRegistry::registerStaticMethod(const std::string& name, const std::string& signature,
                                        HostMethod method) {
  std::lock_guard<std::mutex> lock(mutex_);
  methods_[{name, signature}] = std::move(method);
}

void HostRegistry::removeStaticMethod(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = methods_.begin(); it != methods_.end();) {
    if (it->first.first == name) {
      // Erasing invalidates the iterator, so the loop goes on from the one erase() returns.
      it = methods_.erase(it);
    } else {
      ++it;
    }
  }
}

bool HostRegistry::hasStaticMethod(const std::string& name, const std::string& signature) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return methods_.count({name, signature}) != 0;
}

HostMethod HostRegistry::findStaticMethod(const std::string& name,
                                          const std::string& signature) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = methods_.find({name, signature});
  if (it == methods_.end())
    return {};
  // This is a copy, so the caller can run it without the lock, and removing the entry meanwhile
  // does not destroy it.
  return it->second;
}

}  // namespace host
