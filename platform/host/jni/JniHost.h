// The host activity class of a running Java VM: its static methods are found by name and JNI
// signature at every call, called with the library's values, and their answers read back.
#pragma once

#include <string>

#include "platform/host/HostClass.h"

namespace host::jni {

class JniHost : public HostClass {
 public:
  // `className` as Java writes it ("org.example.Game") or as JNI does ("org/example/Game").
  explicit JniHost(std::string className);

  const std::string& className() const { return className_; }

  // Empty when the VM, the class or the method is missing. The found method looks the class up
  // again when it runs, so it holds no reference into the VM between calls. A Java exception
  // from the method is cleared and logged; the call then counts as not made, so a query gives
  // the same default as for a missing method.
  HostMethod findStaticMethod(const std::string& name, const std::string& signature) const override;

 private:
  std::string className_;  // JNI form, with '/'
};

}  // namespace host::jni
