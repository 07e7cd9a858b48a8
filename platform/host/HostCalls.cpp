/*
 * Carries a call from the library into the installed host class, with the values checked on both
 * sides of it. callStatic tests the signature, the expected result and the arguments before it
 * asks for a host or a method, so a mismatch is logged even with no host installed. The answer is
 * tested before it goes back, which is why the bool, int and long helpers can use std::get without
 * a test.
 */
#include "platform/host/HostCalls.h"

#include <mutex>
#include <set>

#include "platform/engine/base/Log.h"
#include "platform/host/HostClass.h"
#include "platform/host/JniSignature.h"

namespace host {
namespace {

// A wrong signature would otherwise log on every frame that makes the call.
void reportMismatchOnce(const std::string& name, const std::string& signature,
                        const std::string& problem) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // insert gives false for a pair seen before. The problem text is not part of the key.
    if (!reported.insert(name + signature).second)
      return;
  }
  engine::log("host: %s %s %s; the call is skipped", name.c_str(), signature.c_str(),
              problem.c_str());
}

std::string describeAll(const std::vector<HostValue>& args) {
  std::string text = "(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i)
      text += ", ";
    text += describe(args[i]);
  }
  return text + ")";
}

}  // namespace

std::optional<HostValue> callStatic(const std::string& name, const std::string& signature,
                                    HostType expectedResult, const std::vector<HostValue>& args) {
  auto parsed = JniSignature::parse(signature);
  if (!parsed) {
    reportMismatchOnce(name, signature, "is not a signature this host boundary carries");
    return std::nullopt;
  }
  if (parsed->result != expectedResult) {
    reportMismatchOnce(name, signature, "returns a different type than the caller expects");
    return std::nullopt;
  }
  if (!parsed->accepts(args)) {
    reportMismatchOnce(name, signature, "does not match the passed values " + describeAll(args));
    return std::nullopt;
  }
  HostClass* hostClass = installedHost();
  if (!hostClass)
    return std::nullopt;
  HostMethod method = hostClass->findStaticMethod(name, signature);
  if (!method)
    return std::nullopt;
  HostValue result = method(args);
  // A void answer is dropped unread; the filled optional only says that the call was made.
  if (expectedResult == HostType::Void)
    return HostValue{};
  if (!valueFits(result, expectedResult)) {
    reportMismatchOnce(name, signature, "answered " + describe(result));
    return std::nullopt;
  }
  return result;
}

}  // namespace host
