/*
 * Connects the Java side of the Android app to the game's C++ callbacks. The JVM calls JNI_OnLoad
 * first, which stores the VM and installs the activity class as the host for calls in the other
 * direction. After that each exported function turns its Java arguments into C++ ones and forwards
 * them at once, on the Java thread that called it. Texts pass through the Text helper, and the
 * only object kept here is the one behind activityClass().
 */
#include "apps/jni/LudoNatives.h"

#include <string>

#include "game/bridges/Ludo.h"
#include "game/bridges/NativeInterface.h"
#include "platform/host/HostClass.h"
#include "platform/host/jni/JniEnv.h"
#include "platform/host/jni/JniHost.h"
#include "platform/host/jni/JniText.h"

#ifndef LUDO_HOST_ACTIVITY_CLASS
#error "LUDO_HOST_ACTIVITY_CLASS names the host activity class, e.g. \"org.example.Game\""
#endif

namespace {

// A host text for the game's callbacks, which take a null reference as the empty text.
class Text {
 public:
  // Null is remembered apart from the converted text, so that get() can still tell a null
  // reference from an empty string.
  Text(JNIEnv* env, jstring text) : isNull_(text == nullptr), text_(host::jni::toUtf8(env, text)) {}
  // The pointer belongs to this object and ends with it.
  const char* get() const { return isNull_ ? nullptr : text_.c_str(); }

 private:
  bool isNull_;
  std::string text_;
};

// Built on first use, which JNI_OnLoad makes after the VM is stored. The same object is returned
// each time, so JNI_OnUnload can compare addresses.
host::jni::JniHost& activityClass() {
  static host::jni::JniHost hostClass(LUDO_HOST_ACTIVITY_CLASS);
  return hostClass;
}

}  // namespace

extern "C" {

// The temporary Text lives until the whole statement ends, so the pointer holds during the call; a
// callee that needs the message later must copy it. The same goes for the functions below.
JNIEXPORT void JNICALL LUDO_NATIVE(SocketResponse)(JNIEnv* env, jobject, jstring message) {
  Ludo_SocketResponse(Text(env, message).get());
}
JNIEXPORT void JNICALL LUDO_NATIVE(JoinResponse)(JNIEnv* env, jobject, jstring message) {
  Ludo_JoinResponse(Text(env, message).get());
}
JNIEXPORT void JNICALL LUDO_NATIVE(StartResponse)(JNIEnv* env, jobject, jstring message) {
  Ludo_StartResponse(Text(env, message).get());
}
JNIEXPORT void JNICALL LUDO_NATIVE(NoUserResponse)(JNIEnv* env, jobject, jstring message) {
  Ludo_NoUserResponse(Text(env, message).get());
}
JNIEXPORT void JNICALL LUDO_NATIVE(TurnResponse)(JNIEnv* env, jobject, jstring message) {
  Ludo_TurnResponse(Text(env, message).get());
}
JNIEXPORT void JNICALL LUDO_NATIVE(DiceResponse)(JNIEnv* env, jobject, jstring message) {
  Ludo_DiceResponse(Text(env, message).get());
}
JNIEXPORT void JNICALL LUDO_NATIVE(MoveResponse)(JNIEnv* env, jobject, jstring message) {
  Ludo_MoveResponse(Text(env, message).get());
}
JNIEXPORT void JNICALL LUDO_NATIVE(KillResponse)(JNIEnv* env, jobject, jstring message) {
  Ludo_KillResponse(Text(env, message).get());
}
JNIEXPORT void JNICALL LUDO_NATIVE(LeftResponse)(JNIEnv* env, jobject, jstring message) {
  Ludo_LeftResponse(Text(env, message).get());
}
JNIEXPORT void JNICALL LUDO_NATIVE(WinResponse)(JNIEnv* env, jobject, jstring message) {
  Ludo_WinResponse(Text(env, message).get());
}
JNIEXPORT void JNICALL LUDO_NATIVE(GameOverResponse)(JNIEnv* env, jobject, jstring message) {
  Ludo_GameOverResponse(Text(env, message).get());
}
JNIEXPORT void JNICALL LUDO_NATIVE(TimeOverResponse)(JNIEnv* env, jobject, jstring message) {
  Ludo_TimeOverResponse(Text(env, message).get());
}
JNIEXPORT void JNICALL LUDO_NATIVE(MoveMissResponse)(JNIEnv*, jobject) {
  Ludo_MoveMissResponse();
}
JNIEXPORT void JNICALL LUDO_NATIVE(SocketDisConnect)(JNIEnv*, jobject) {
  Ludo_SocketDisConnect();
}

JNIEXPORT void JNICALL LUDO_NATIVE(OnFBLogin)(JNIEnv* env, jobject, jboolean isLogin,
                                              jstring message) {
  // A jboolean is a whole byte, and only the value JNI_TRUE counts as true here.
  NativeInterface::OnFBLogin(isLogin == JNI_TRUE, Text(env, message).get());
}
JNIEXPORT void JNICALL LUDO_NATIVE(OnFBAPI)(JNIEnv* env, jobject, jstring requestName,
                                            jstring response) {
  // Both temporaries last until OnFBAPI returns, so the two pointers are valid together.
  NativeInterface::OnFBAPI(Text(env, requestName).get(), Text(env, response).get());
}
JNIEXPORT void JNICALL LUDO_NATIVE(NativeImageDownloaded)(JNIEnv*, jobject, jboolean saved) {
  NativeInterface::NativeImageDownloaded(saved == JNI_TRUE);
}
JNIEXPORT void JNICALL LUDO_NATIVE(nativeUnzipCallBack)(JNIEnv*, jobject, jboolean ok) {
  nativeUnzipCallBack(ok == JNI_TRUE);
}

// The VM is stored before the host is installed, so no host call can find the host without it. The
// returned value tells the JVM which JNI version this library needs.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  host::jni::setJavaVm(vm);
  host::setHost(&activityClass());
  return JNI_VERSION_1_6;
}

// Undoes the load in reverse order. The host is cleared only if it is still the one installed
// above, so a host set by other code stays in place.
JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*) {
  if (host::installedHost() == &activityClass())
    host::setHost(nullptr);
  host::jni::setJavaVm(nullptr);
}

}  // extern "C"
