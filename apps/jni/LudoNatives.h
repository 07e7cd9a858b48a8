// The library's native methods as the host activity class declares them. Their symbols carry
// the class's name (the build's LUDO_HOST_ACTIVITY_CLASS, mangled into LUDO_JNI_PREFIX), so an
// application's host class finds them without registering anything. Each converts its values
// and calls the game's own callback on the calling thread, which only copies and queues (or sets
// the unpack flag); any host thread may call them.
#pragma once

#include <jni.h>

#ifndef LUDO_JNI_PREFIX
#error "LUDO_JNI_PREFIX names the host activity class, e.g. Java_org_example_Game_"
#endif

#define LUDO_JNI_CONCAT2(a, b) a##b
#define LUDO_JNI_CONCAT(a, b) LUDO_JNI_CONCAT2(a, b)
#define LUDO_NATIVE(method) LUDO_JNI_CONCAT(LUDO_JNI_PREFIX, method)

extern "C" {

// The match connection: one text each, then two without.
JNIEXPORT void JNICALL LUDO_NATIVE(SocketResponse)(JNIEnv* env, jobject host, jstring message);
JNIEXPORT void JNICALL LUDO_NATIVE(JoinResponse)(JNIEnv* env, jobject host, jstring message);
JNIEXPORT void JNICALL LUDO_NATIVE(StartResponse)(JNIEnv* env, jobject host, jstring message);
JNIEXPORT void JNICALL LUDO_NATIVE(NoUserResponse)(JNIEnv* env, jobject host, jstring message);
JNIEXPORT void JNICALL LUDO_NATIVE(TurnResponse)(JNIEnv* env, jobject host, jstring message);
JNIEXPORT void JNICALL LUDO_NATIVE(DiceResponse)(JNIEnv* env, jobject host, jstring message);
JNIEXPORT void JNICALL LUDO_NATIVE(MoveResponse)(JNIEnv* env, jobject host, jstring message);
JNIEXPORT void JNICALL LUDO_NATIVE(KillResponse)(JNIEnv* env, jobject host, jstring message);
JNIEXPORT void JNICALL LUDO_NATIVE(LeftResponse)(JNIEnv* env, jobject host, jstring message);
JNIEXPORT void JNICALL LUDO_NATIVE(WinResponse)(JNIEnv* env, jobject host, jstring message);
JNIEXPORT void JNICALL LUDO_NATIVE(GameOverResponse)(JNIEnv* env, jobject host, jstring message);
JNIEXPORT void JNICALL LUDO_NATIVE(TimeOverResponse)(JNIEnv* env, jobject host, jstring message);
JNIEXPORT void JNICALL LUDO_NATIVE(MoveMissResponse)(JNIEnv* env, jobject host);
JNIEXPORT void JNICALL LUDO_NATIVE(SocketDisConnect)(JNIEnv* env, jobject host);

// Platform services.
JNIEXPORT void JNICALL LUDO_NATIVE(OnFBLogin)(JNIEnv* env, jobject host, jboolean isLogin,
                                              jstring message);
JNIEXPORT void JNICALL LUDO_NATIVE(OnFBAPI)(JNIEnv* env, jobject host, jstring requestName,
                                            jstring response);
JNIEXPORT void JNICALL LUDO_NATIVE(NativeImageDownloaded)(JNIEnv* env, jobject host,
                                                          jboolean saved);
JNIEXPORT void JNICALL LUDO_NATIVE(nativeUnzipCallBack)(JNIEnv* env, jobject host, jboolean ok);

// Keeps the VM and makes the host activity class the library's host.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* reserved);
JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void* reserved);

}  // extern "C"
