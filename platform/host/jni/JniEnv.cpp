/*
 * Holds the process-wide Java VM pointer, gives a scope the JNI environment of its thread, and
 * turns pending Java exceptions into log lines. A scope on a thread the VM already knows borrows
 * that environment and leaves the thread attached; only a thread it attached itself is detached at
 * the end.
 */
#include "platform/host/jni/JniEnv.h"

#include <atomic>
#include <string>

#include "platform/engine/base/Log.h"
#include "platform/host/jni/JniText.h"

namespace host::jni {
namespace {

std::atomic<JavaVM*> gVm{nullptr};

// The exception's own description (class and message), read with the exception cleared so that
// the reading itself may call into Java.
std::string describeThrowable(JNIEnv* env, jthrowable error) {
  jclass throwable = env->FindClass("java/lang/Throwable");
  if (failed(env) || !throwable)
    return "an exception";
  jmethodID toString = env->GetMethodID(throwable, "toString", "()Ljava/lang/String;");
  const bool noToString = failed(env) || !toString;
  env->DeleteLocalRef(throwable);
  if (noToString)
    return "an exception";
  auto text = static_cast<jstring>(env->CallObjectMethod(error, toString));
  if (failed(env))
    return "an exception whose description failed";
  std::string description = toUtf8(env, text);
  env->DeleteLocalRef(text);
  return description;
}

}  // namespace

void setJavaVm(JavaVM* vm) {
  gVm.store(vm);
}

JavaVM* javaVm() {
  return gVm.load();
}

ScopedEnv::ScopedEnv() {
  JavaVM* vm = javaVm();
  if (!vm)
    return;
  void* env = nullptr;
  jint state = vm->GetEnv(&env, JNI_VERSION_1_6);
  if (state == JNI_OK) {
    env_ = static_cast<JNIEnv*>(env);
    return;
  }
  // Only a detached thread can be helped by attaching; another state, such as an unsupported JNI
  // version, leaves env_ null.
  if (state != JNI_EDETACHED)
    return;
  JNIEnv* attached = nullptr;
  if (vm->AttachCurrentThread(reinterpret_cast<void**>(&attached), nullptr) != JNI_OK) {
    engine::log("host: the thread could not be attached to the Java VM; the call is skipped");
    return;
  }
  env_ = attached;
  attachedHere_ = true;
}

ScopedEnv::~ScopedEnv() {
  if (attachedHere_)
    javaVm()->DetachCurrentThread();
}

bool clearPendingException(JNIEnv* env, const char* where) {
  jthrowable error = env->ExceptionOccurred();
  if (!error)
    return false;
  // Must come before describeThrowable, whose lookups and toString call may not run while an
  // exception is pending. The local reference in error stays valid after the clear.
  env->ExceptionClear();
  engine::log("host: %s threw %s; the call is skipped", where,
              describeThrowable(env, error).c_str());
  env->DeleteLocalRef(error);
  return true;
}

}  // namespace host::jni
