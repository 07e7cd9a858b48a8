// The Java VM the library runs in, and the JNI environment of the calling thread: a thread that
// the VM does not know is attached for the length of one call and detached again after it.
#pragma once

#include <jni.h>

namespace host::jni {

// Kept from JNI_OnLoad (or from whoever created the VM). Null means no VM: every host method is
// then missing.
void setJavaVm(JavaVM* vm);
JavaVM* javaVm();

class ScopedEnv {
 public:
  ScopedEnv();
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Null when there is no VM or the thread could not be attached.
  JNIEnv* get() const { return env_; }
  // Whether this scope attached the thread (and will detach it).
  bool attachedHere() const { return attachedHere_; }

 private:
  JNIEnv* env_ = nullptr;
  bool attachedHere_ = false;
};

// Clears a pending exception of a JNI function that may throw (a failed lookup, an array or
// object that could not be made). True when there was one. Asking after every such function is
// also what the VM's JNI checks expect.
inline bool failed(JNIEnv* env) {
  if (!env->ExceptionCheck())
    return false;
  env->ExceptionClear();
  return true;
}

// Clears a pending Java exception and logs it with `where` (the host method's name). True when
// there was one: the call that raised it counts as not made.
bool clearPendingException(JNIEnv* env, const char* where);

}  // namespace host::jni
