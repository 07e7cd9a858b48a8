// The library's native methods as a host calls them: by name and signature, from its own thread.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/host/NativeMethods.h"
#include "tests/support/TestHost.h"

namespace {

using host::HostValue;

// Registers a native method that notes its thread and arguments, calls it through the test host
// from another thread, then checks that a wrong signature, a missing value and an unknown name are
// all refused. The method captures the test's locals by reference, so it is unregistered before
// they go out of scope.
TEST(NativeMethodsTest, AHostCallsARegisteredNativeFromItsOwnThread) {
  testing_support::TestHost testHost;
  std::thread::id ranOn;
  std::vector<HostValue> got;
  host::registerNativeMethod("Answer", "(ZLjava/lang/String;)V",
                             [&](const std::vector<HostValue>& args) {
                               ranOn = std::this_thread::get_id();
                               got = args;
                               return HostValue{};
                             });
  EXPECT_TRUE(
      testHost.callNativeFromThread("Answer", "(ZLjava/lang/String;)V", {true, std::string("ok")}));
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(got, (std::vector<HostValue>{true, std::string("ok")}));

  // Emptied so that the check at the end proves none of the refused calls ran the method.
  got.clear();
  EXPECT_FALSE(testHost.callNativeFromThread("Answer", "(Z)V", {true})) << "other signature";
  EXPECT_FALSE(testHost.callNativeFromThread("Answer", "(ZLjava/lang/String;)V", {true}))
      << "a value short";
  EXPECT_FALSE(testHost.callNativeFromThread("Unknown", "()V"));
  EXPECT_TRUE(got.empty());
  host::unregisterAllNativeMethods();
}

}  // namespace
