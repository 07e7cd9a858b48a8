// A JNI method signature such as "(Ljava/lang/String;II)V", read into argument and result types.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/host/HostValue.h"

namespace host {

struct JniSignature {
  std::vector<HostType> arguments;
  HostType result = HostType::Void;

  // Nothing for malformed text and for types this boundary does not carry (floats, arrays,
  // objects other than java.lang.String): a call with such a signature can never be made.
  static std::optional<JniSignature> parse(std::string_view text);

  // The passed values match the argument list in count and, one by one, in type.
  bool accepts(const std::vector<HostValue>& args) const;
};

}  // namespace host
