/*
 * Converts texts by way of a Java byte array: the String constructor decodes UTF-8 bytes into a
 * string, and getBytes encodes a string back. Each conversion builds a StringClass, asks usable()
 * whether all the lookups worked, and releases its references when it ends. Failures are cleared
 * on the spot and come out as a null string or an empty text.
 */
#include "platform/host/jni/JniText.h"

#include <limits>

#include "platform/host/jni/JniEnv.h"

namespace host::jni {
namespace {

// java.lang.String and its UTF-8 charset for one conversion. Both come from the boot class
// loader, so the lookups always succeed and are cheap next to the call they serve.
class StringClass {
 public:
  // An early return leaves the remaining members null, which usable() then reports. Each lookup is
  // followed by failed() because the next one may not run with an exception pending.
  explicit StringClass(JNIEnv* env) : env_(env) {
    string_ = env->FindClass("java/lang/String");
    if (failed(env) || !string_)
      return;
    fromBytes_ = env->GetMethodID(string_, "<init>", "([BLjava/nio/charset/Charset;)V");
    if (failed(env))
      return;
    getBytes_ = env->GetMethodID(string_, "getBytes", "(Ljava/nio/charset/Charset;)[B");
    if (failed(env))
      return;
    jclass charsets = env->FindClass("java/nio/charset/StandardCharsets");
    if (failed(env) || !charsets)
      return;
    jfieldID field = env->GetStaticFieldID(charsets, "UTF_8", "Ljava/nio/charset/Charset;");
    if (!failed(env) && field) {
      utf8_ = env->GetStaticObjectField(charsets, field);
      if (failed(env))
        utf8_ = nullptr;
    }
    env->DeleteLocalRef(charsets);
  }
  // Method IDs are not references, so only the class and the charset are released.
  ~StringClass() {
    if (utf8_)
      env_->DeleteLocalRef(utf8_);
    if (string_)
      env_->DeleteLocalRef(string_);
  }
  StringClass(const StringClass&) = delete;
  StringClass& operator=(const StringClass&) = delete;

  bool usable() const { return string_ && utf8_ && fromBytes_ && getBytes_; }

  jstring fromUtf8(const std::string& text) const {
    // The cast cannot lose size, since newJavaString has refused longer texts.
    const auto size = static_cast<jsize>(text.size());
    jbyteArray bytes = env_->NewByteArray(size);
    if (failed(env_) || !bytes)
      return nullptr;
    // The bytes are copied into the Java array with their count, so a NUL inside the text
    // survives.
    env_->SetByteArrayRegion(bytes, 0, size, reinterpret_cast<const jbyte*>(text.data()));
    jstring result = nullptr;
    if (!failed(env_)) {
      result = static_cast<jstring>(env_->NewObject(string_, fromBytes_, bytes, utf8_));
      if (failed(env_))
        result = nullptr;
    }
    env_->DeleteLocalRef(bytes);
    return result;
  }

  std::string toUtf8(jstring text) const {
    auto bytes = static_cast<jbyteArray>(env_->CallObjectMethod(text, getBytes_, utf8_));
    if (failed(env_) || !bytes)
      return std::string();
    // The length is in bytes, not Java characters: a string holding only "é" gives an array of 2.
    std::string result(static_cast<size_t>(env_->GetArrayLength(bytes)), '\0');
    env_->GetByteArrayRegion(bytes, 0, static_cast<jsize>(result.size()),
                             reinterpret_cast<jbyte*>(result.data()));
    // A failed copy gives the empty text rather than a run of zero bytes.
    if (failed(env_))
      result.clear();
    env_->DeleteLocalRef(bytes);
    return result;
  }

 private:
  JNIEnv* env_;
  jclass string_ = nullptr;
  jobject utf8_ = nullptr;
  jmethodID fromBytes_ = nullptr;
  jmethodID getBytes_ = nullptr;
};

}  // namespace

jstring newJavaString(JNIEnv* env, const std::string& text) {
  // Java array lengths are a signed 32-bit jsize, so a longer text is refused before the size is
  // narrowed.
  if (text.size() > static_cast<size_t>(std::numeric_limits<jsize>::max()))
    return nullptr;
  StringClass strings(env);
  return strings.usable() ? strings.fromUtf8(text) : nullptr;
}

std::string toUtf8(JNIEnv* env, jstring text) {
  if (!text)
    return std::string();
  StringClass strings(env);
  return strings.usable() ? strings.toUtf8(text) : std::string();
}

}  // namespace host::jni
