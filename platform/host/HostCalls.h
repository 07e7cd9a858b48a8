// Calls from the library into static methods of the installed host class. Every call looks the
// method up again; a method that is missing makes the call a no-op and a query its default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/HostValue.h"

namespace host {

// Only the types a JNI boundary carries convert; anything else (size_t, float, double, char)
// fails to compile, so a caller converts deliberately instead of by accident.
inline HostValue toHostValue(bool value) {
  return value;
}
inline HostValue toHostValue(int32_t value) {
  return value;
}
inline HostValue toHostValue(int64_t value) {
  return value;
}
inline HostValue toHostValue(const std::string& value) {
  return value;
}
inline HostValue toHostValue(std::string_view value) {
  return std::string(value);
}
// A null pointer crosses as a null text reference.
inline HostValue toHostValue(const char* value) {
  if (!value)
    return std::monostate{};
  return std::string(value);
}
template <typename T>
HostValue toHostValue(T value) = delete;

// What a query returns when its method is missing.
inline constexpr bool kMissingBool = false;
inline constexpr int32_t kMissingInt = -1;
inline constexpr int64_t kMissingLong = -1;

// The core of every helper below. Returns nothing when no call was made: no host installed, no
// such method, or a signature that does not fit the passed values or the expected result (such a
// mismatch is a fault in the calling code; it is logged once per method and never crashes).
// A host method whose result does not fit the signature also yields nothing.
std::optional<HostValue> callStatic(const std::string& name, const std::string& signature,
                                    HostType expectedResult, const std::vector<HostValue>& args);

template <typename... Args>
void callStaticVoid(const std::string& name, const std::string& signature, const Args&... args) {
  callStatic(name, signature, HostType::Void, {toHostValue(args)...});
}

template <typename... Args>
bool callStaticBool(const std::string& name, const std::string& signature, const Args&... args) {
  auto result = callStatic(name, signature, HostType::Boolean, {toHostValue(args)...});
  return result ? std::get<bool>(*result) : kMissingBool;
}

template <typename... Args>
int32_t callStaticInt(const std::string& name, const std::string& signature, const Args&... args) {
  auto result = callStatic(name, signature, HostType::Int, {toHostValue(args)...});
  return result ? std::get<int32_t>(*result) : kMissingInt;
}

template <typename... Args>
int64_t callStaticLong(const std::string& name, const std::string& signature, const Args&... args) {
  auto result = callStatic(name, signature, HostType::Long, {toHostValue(args)...});
  return result ? std::get<int64_t>(*result) : kMissingLong;
}

// A null text from the host reads as the empty text, like a missing method.
template <typename... Args>
std::string callStaticString(const std::string& name, const std::string& signature,
                             const Args&... args) {
  auto result = callStatic(name, signature, HostType::String, {toHostValue(args)...});
  if (!result || !std::holds_alternative<std::string>(*result))
    return std::string();
  return std::get<std::string>(*result);
}

}  // namespace host
