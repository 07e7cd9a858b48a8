// The values that cross the boundary between the library and its host application.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace host {

// std::monostate stands for "no value": the result of a void method, or a null text reference.
// Texts are UTF-8, integers 32-bit, longs 64-bit, exactly as a JNI boundary carries them.
using HostValue = std::variant<std::monostate, bool, int32_t, int64_t, std::string>;

// A static method of the host class, or a native method of the library, as a host sees it.
using HostMethod = std::function<HostValue(const std::vector<HostValue>& args)>;

// The type letters of a JNI signature this boundary can carry.
enum class HostType { Void, Boolean, Int, Long, String };

// Whether `value` may be passed where `type` is expected (a null text counts as a text).
bool valueFits(const HostValue& value, HostType type);

// Short readable form for log lines and test failures, e.g. `"abc"`, `7`, `7L`, `true`, `null`.
std::string describe(const HostValue& value);

// Text of a host string: a null reference becomes the empty text.
inline std::string fromHostString(const char* text) {
  return text ? std::string(text) : std::string();
}

// A text argument as a host string pointer: nullptr for a null reference (or a value that is no
// text). Points into `value`, so it lives as long as the argument does.
inline const char* hostText(const HostValue& value) {
  const std::string* text = std::get_if<std::string>(&value);
  return text ? text->c_str() : nullptr;
}

}  // namespace host
