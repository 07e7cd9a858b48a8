/*
 * Reads a signature from left to right, cutting each recognised type off the front of a
 * string_view. For "(IZ)V" the rest shrinks to "IZ)V", "Z)V", ")V", "V" and then nothing, which
 * gives the arguments Int and Boolean and the result Void.
 */
#include "platform/host/JniSignature.h"

namespace host {
namespace {

constexpr std::string_view kStringType = "Ljava/lang/String;";

// Reads one type at the front of `text` and drops it from there.
std::optional<HostType> takeType(std::string_view& text, bool allowVoid) {
  if (text.empty())
    return std::nullopt;
  char letter = text.front();
  if (letter == 'L') {
    // substr() stops at the end of the text, so a shorter rest compares unequal and is refused.
    if (text.substr(0, kStringType.size()) != kStringType)
      return std::nullopt;
    text.remove_prefix(kStringType.size());
    return HostType::String;
  }
  text.remove_prefix(1);
  switch (letter) {
    case 'Z':
      return HostType::Boolean;
    case 'I':
      return HostType::Int;
    case 'J':
      return HostType::Long;
    case 'V':
      if (allowVoid)
        return HostType::Void;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<JniSignature> JniSignature::parse(std::string_view text) {
  if (text.empty() || text.front() != '(')
    return std::nullopt;
  text.remove_prefix(1);
  JniSignature signature;
  while (!text.empty() && text.front() != ')') {
    // Void is only valid as a result, so "(V)V" is refused here.
    auto type = takeType(text, false);
    if (!type)
      return std::nullopt;
    signature.arguments.push_back(*type);
  }
  // The loop also ends when the text runs out before a ')', as in "(I".
  if (text.empty())
    return std::nullopt;
  text.remove_prefix(1);  // ')'
  auto result = takeType(text, true);
  // Text left after the result type, as in "()VI", makes the signature malformed.
  if (!result || !text.empty())
    return std::nullopt;
  signature.result = *result;
  return signature;
}

bool JniSignature::accepts(const std::vector<HostValue>& args) const {
  if (args.size() != arguments.size())
    return false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!valueFits(args[i], arguments[i]))
      return false;
  }
  return true;
}

}  // namespace host
