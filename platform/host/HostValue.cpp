/*
 * Checks and prints host values by the alternative the variant holds, without converting: an
 * int32_t 7 does not fit Long, and describe() shows the difference as 7 against 7L.
 */
#include "platform/host/HostValue.h"

namespace host {

bool valueFits(const HostValue& value, HostType type) {
  switch (type) {
    case HostType::Void:
      return std::holds_alternative<std::monostate>(value);
    case HostType::Boolean:
      return std::holds_alternative<bool>(value);
    case HostType::Int:
      return std::holds_alternative<int32_t>(value);
    case HostType::Long:
      return std::holds_alternative<int64_t>(value);
    case HostType::String:
      return std::holds_alternative<std::string>(value) ||
             std::holds_alternative<std::monostate>(value);
  }
  // Reached only if type holds a number that is no enumerator, since each case above returns.
  return false;
}

std::string describe(const HostValue& value) {
  struct Describer {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int32_t i) const { return std::to_string(i); }
    std::string operator()(int64_t l) const { return std::to_string(l) + "L"; }
    // The quotes tell a text reading null from a null reference, which prints bare.
    std::string operator()(const std::string& s) const { return "\"" + s + "\""; }
  };
  return std::visit(Describer{}, value);
}

}  // namespace host
