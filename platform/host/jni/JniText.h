// Texts between the library (UTF-8) and Java strings. JNI's own string functions use a modified
// UTF-8 that writes NUL as two bytes and a character beyond the Basic Multilingual Plane as two
// three-byte halves, so texts go through java.lang.String's standard UTF-8 bytes instead.
#pragma once

#include <jni.h>

#include <string>

namespace host::jni {

// A new local reference to a Java string holding `text`; malformed UTF-8 becomes U+FFFD, as
// Java decodes it. Null (with no exception left pending) when Java could not make the string.
jstring newJavaString(JNIEnv* env, const std::string& text);

// The UTF-8 bytes of a Java string; a null reference gives the empty text. A lone surrogate
// becomes '?', as Java encodes it.
std::string toUtf8(JNIEnv* env, jstring text);

}  // namespace host::jni
