// An in-process host class: a host registers its static methods into it under name and signature.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/host/HostClass.h"

namespace host {

class HostRegistry : public HostClass {
 public:
  // Replaces any method already registered under the same name and signature.
  void registerStaticMethod(const std::string& name, const std::string& signature,
                            HostMethod method);
  // Drops every overload of `name`.
  void removeStaticMethod(const std::string& name);
  bool hasStaticMethod(const std::string& name, const std::string& signature) const;

  HostMethod findStaticMethod(const std::string& name, const std::string& signature) const override;

 private:
  // Hosts register from their own threads while the engine thread looks methods up.
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, HostMethod> methods_;
};

}  // namespace host
