/*
 * Answers host calls from a Java class. findStaticMethod resolves the method and returns a
 * function that carries the class name, method ID and parsed signature; running it goes through
 * invoke, which finds the class again, converts the arguments, makes the typed JNI call and
 * converts the answer. Each step that fails ends in the value missingResult gives for the result
 * type.
 */
#include "platform/host/jni/JniHost.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/engine/base/Log.h"
#include "platform/host/HostCalls.h"
#include "platform/host/JniSignature.h"
#include "platform/host/jni/JniEnv.h"
#include "platform/host/jni/JniText.h"

namespace host::jni {
namespace {

// What a call gives when it could not be made or the method threw: the answer of a missing
// method, which the library already treats as "no host".
HostValue missingResult(HostType type) {
  switch (type) {
    case HostType::Boolean:
      return kMissingBool;
    case HostType::Int:
      return kMissingInt;
    case HostType::Long:
      return kMissingLong;
    case HostType::Void:
    case HostType::String:
      return std::monostate{};
  }
  return std::monostate{};
}

// Every local reference made during one call lives in this frame and goes with it, however the
// call ends.
class LocalFrame {
 public:
  LocalFrame(JNIEnv* env, jint capacity) : env_(env) {
    // A failed push returns nonzero and leaves an exception pending, which has to be cleared
    // before other JNI calls.
    pushed_ = env_->PushLocalFrame(capacity) == 0;
    if (failed(env_))
      pushed_ = false;
  }
  ~LocalFrame() {
    // Popping without a successful push would end a frame that belongs to the caller. No reference
    // is carried out, so results must be plain C++ values by now.
    if (pushed_)
      env_->PopLocalFrame(nullptr);
  }
  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;

  bool pushed() const { return pushed_; }

 private:
  JNIEnv* env_;
  bool pushed_ = false;
};

// Null means the class was not found; the error FindClass raised is already cleared.
jclass findClass(JNIEnv* env, const std::string& className) {
  jclass found = env->FindClass(className.c_str());
  return failed(env) ? nullptr : found;
}

HostValue invoke(const std::string& className, const std::string& name, jmethodID method,
                 const JniSignature& signature, const std::vector<HostValue>& args) {
  HostValue missing = missingResult(signature.result);
  ScopedEnv scope;
  JNIEnv* env = scope.get();
  if (!env)
    return missing;
  // The class, one string per argument, the result and the few that a text conversion holds
  // while it works.
  LocalFrame frame(env, static_cast<jint>(args.size()) + 8);
  // The frame is declared after the scope, so it is popped before the scope can detach the thread.
  // With two arguments it has room for 10 references.
  if (!frame.pushed())
    return missing;
  jclass hostClass = findClass(env, className);
  if (!hostClass)
    return missing;

  // The union member follows the type each value holds, not the signature, so the caller must have
  // matched the two, as callStatic does with accepts. For ("abc", 7) this sets values[0].l and
  // values[1].i.
  std::vector<jvalue> values(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const HostValue& arg = args[i];
    if (const bool* b = std::get_if<bool>(&arg)) {
      values[i].z = *b ? JNI_TRUE : JNI_FALSE;
    } else if (const int32_t* n = std::get_if<int32_t>(&arg)) {
      values[i].i = *n;
    } else if (const int64_t* l = std::get_if<int64_t>(&arg)) {
      values[i].j = *l;
    } else if (const std::string* text = std::get_if<std::string>(&arg)) {
      values[i].l = newJavaString(env, *text);
      if (!values[i].l) {
        engine::log("host: %s: a text argument could not be made; the call is skipped",
                    name.c_str());
        return missing;
      }
    } else {
      values[i].l = nullptr;  // a null text
    }
  }

  HostValue result = missing;
  switch (signature.result) {
    case HostType::Void:
      env->CallStaticVoidMethodA(hostClass, method, values.data());
      break;
    case HostType::Boolean:
      result = env->CallStaticBooleanMethodA(hostClass, method, values.data()) == JNI_TRUE;
      break;
    case HostType::Int:
      result = static_cast<int32_t>(env->CallStaticIntMethodA(hostClass, method, values.data()));
      break;
    case HostType::Long:
      result = static_cast<int64_t>(env->CallStaticLongMethodA(hostClass, method, values.data()));
      break;
    case HostType::String: {
      auto text =
          static_cast<jstring>(env->CallStaticObjectMethodA(hostClass, method, values.data()));
      // toUtf8 makes JNI calls of its own, which are not allowed while an exception is pending. A
      // null text leaves result as monostate.
      if (!env->ExceptionCheck() && text)
        result = toUtf8(env, text);
      break;
    }
  }
  // One test serves all the call kinds above. What a throwing method returned has no meaning, so
  // it is replaced by the default.
  if (clearPendingException(env, name.c_str()))
    return missing;
  return result;
}

}  // namespace

JniHost::JniHost(std::string className) : className_(std::move(className)) {
  // FindClass wants slashes: "org.example.Game" becomes "org/example/Game", and a name already in
  // that form is unchanged.
  std::replace(className_.begin(), className_.end(), '.', '/');
}

HostMethod JniHost::findStaticMethod(const std::string& name, const std::string& signature) const {
  auto parsed = JniSignature::parse(signature);
  if (!parsed)
    return {};
  ScopedEnv scope;
  JNIEnv* env = scope.get();
  if (!env)
    return {};
  jclass hostClass = findClass(env, className_);
  if (!hostClass)
    return {};
  jmethodID method = env->GetStaticMethodID(hostClass, name.c_str(), signature.c_str());
  // NoSuchMethodError: the host lacks the method, which is allowed.
  const bool missing = failed(env) || !method;
  // No LocalFrame covers this lookup, so the reference is released by hand rather than gathering
  // on a long-running native thread.
  env->DeleteLocalRef(hostClass);
  if (missing)
    return {};
  // Everything is captured by value and nothing through this, so the function stays usable after
  // the arguments and the JniHost are gone.
  return [className = className_, name, method,
          parsed = std::move(*parsed)](const std::vector<HostValue>& args) {
    return invoke(className, name, method, parsed, args);
  };
}

}  // namespace host::jni
