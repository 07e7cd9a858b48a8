// Calls into the host class: lookups, value conversion, defaults and signature checking.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/engine/base/Log.h"
#include "platform/host/HostCalls.h"
#include "platform/host/HostRegistry.h"
#include "platform/host/JniSignature.h"

namespace {

using host::HostValue;
using Args = std::vector<HostValue>;

// Gives each test its own registry, installed as the host, and a log that starts empty. Methods
// registered through record() append their arguments to received, so a test can check both that a
// call arrived and what it carried.
class HostCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::setHost(&registry);
    engine::setLogRecording(true);
    // Lines left by an earlier test would spoil the checks that count log lines or expect none.
    engine::clearRecordedLog();
  }
  void TearDown() override {
    // The host was given a pointer to a member of this fixture, so it must be unset before the
    // fixture is destroyed.
    host::setHost(nullptr);
    engine::setLogRecording(false);
  }

  // Registers a method that records what it receives and answers `result`.
  void record(const std::string& name, const std::string& sig, const HostValue& result = {}) {
    // The answer is copied into the callback, since the caller's value may be a temporary that is
    // gone by the time the method is called.
    registry.registerStaticMethod(name, sig, [this, result](const Args& args) {
      received.push_back(args);
      return result;
    });
  }

  // Counts lines, not occurrences: a line that holds the text twice counts once.
  int logLinesMentioning(const std::string& text) const {
    auto lines = engine::recordedLogLines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    }));
  }

  host::HostRegistry registry;
  std::vector<Args> received;
};

TEST_F(HostCallsTest, MissingMethodsAreNoOpsWithTheDocumentedDefaults) {
  // The first round has no host at all, the second a host with an empty registry; callers must get
  // the same defaults from both.
  for (bool installed : {false, true}) {
    host::setHost(installed ? &registry : nullptr);
    host::callStaticVoid("Nothing", "(I)V", 5);
    EXPECT_FALSE(host::callStaticBool("Nothing", "()Z"));
    EXPECT_EQ(host::callStaticInt("Nothing", "(Ljava/lang/String;)I", "key"), -1);
    EXPECT_EQ(host::callStaticLong("Nothing", "()J"), -1);
    EXPECT_EQ(host::callStaticString("Nothing", "()Ljava/lang/String;"), "");
  }
  EXPECT_TRUE(engine::recordedLogLines().empty()) << "a missing method is not reported";
}

TEST_F(HostCallsTest, ArgumentsArriveInOrderWithTheirTypes) {
  record("Mixed", "(Ljava/lang/String;ZIJLjava/lang/String;)V");
  std::string text = "caf\xc3\xa9";  // UTF-8 bytes cross unchanged
  // The long is 2 to the power 40, which does not fit 32 bits, so a value cut to an int on the way
  // would show. The null pointer must arrive as an empty value (monostate), distinct from an empty
  // string.
  host::callStaticVoid("Mixed", "(Ljava/lang/String;ZIJLjava/lang/String;)V", text, true,
                       int32_t{-7}, int64_t{1} << 40, static_cast<const char*>(nullptr));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], (Args{text, true, int32_t{-7}, int64_t{1} << 40, std::monostate{}}));
}

TEST_F(HostCallsTest, QueriesReturnWhatTheHostAnswers) {
  record("Flag", "()Z", true);
  record("Number", "(Ljava/lang/String;)I", int32_t{42});
  record("Path", "()Ljava/lang/String;", std::string("/cache"));
  record("Nothing", "()Ljava/lang/String;", std::monostate{});
  EXPECT_TRUE(host::callStaticBool("Flag", "()Z"));
  EXPECT_EQ(host::callStaticInt("Number", "(Ljava/lang/String;)I", "k"), 42);
  EXPECT_EQ(host::callStaticString("Path", "()Ljava/lang/String;"), "/cache");
  EXPECT_EQ(host::callStaticString("Nothing", "()Ljava/lang/String;"), "") << "null text";
}

// Of the three calls, only the middle one finds the method. A remembered miss would leave received
// empty, and a remembered hit would let the call after the removal through, making two.
TEST_F(HostCallsTest, EveryCallLooksTheMethodUpAgain) {
  host::callStaticVoid("Late", "()V");
  record("Late", "()V");
  host::callStaticVoid("Late", "()V");
  registry.removeStaticMethod("Late");
  host::callStaticVoid("Late", "()V");
  EXPECT_EQ(received.size(), 1u);
}

TEST_F(HostCallsTest, TheSignatureIsPartOfTheLookup) {
  record("Send", "(I)V");
  // The value fits the signature the caller gives, so the call itself is well formed; it goes
  // nowhere because the method of that name is registered with another signature.
  host::callStaticVoid("Send", "(Ljava/lang/String;)V", "5");
  EXPECT_TRUE(received.empty());
}

// A caller whose values do not fit its own signature has a fault; the call must be skipped,
// reported once, and never reach the host with values of the wrong type.
TEST_F(HostCallsTest, MismatchedCallsAreSkippedAndReportedOnce) {
  // Each method is registered with the very signature its caller uses, so the lookup cannot be
  // what stops these calls.
  record("Score", "(J)V");
  record("Pair", "(Ljava/lang/String;I)V");
  record("Flag", "()V");
  record("Odd", "(F)V");
  // Three rounds make the same four faults again, so a report per call would give three lines for
  // each name instead of one.
  for (int i = 0; i < 3; ++i) {
    host::callStaticVoid("Score", "(J)V", int32_t{5});               // int for a long
    host::callStaticVoid("Pair", "(Ljava/lang/String;I)V", "only");  // one value short
    EXPECT_FALSE(host::callStaticBool("Flag", "()V"));               // void for a query
    host::callStaticVoid("Odd", "(F)V");                             // floats do not cross
  }
  EXPECT_TRUE(received.empty());
  for (const char* name : {"Score", "Pair", "Flag", "Odd"}) {
    // The space after the name keeps it from also matching a longer name that begins the same way.
    EXPECT_EQ(logLinesMentioning(std::string("host: ") + name + " "), 1) << name;
  }
}

TEST_F(HostCallsTest, AnAnswerOfTheWrongTypeGivesTheDefault) {
  // The method is found and called, but it answers text where its signature promises an int. The
  // caller gets -1, the same as for a missing method.
  record("Count", "()I", std::string("seven"));
  EXPECT_EQ(host::callStaticInt("Count", "()I"), -1);
}

TEST(JniSignatureTest, ReadsTheTypesItCarriesAndRejectsTheRest) {
  using host::HostType;
  // One row of the table; args and result are compared only when valid is true, so the rejected
  // rows carry placeholders there.
  struct Case {
    const char* text;
    bool valid;
    std::vector<HostType> args;
    HostType result;
  };
  // The rejected rows differ from a good signature by one fault where they can:
  // "(Ljava/lang/String)V" lacks the semicolon that ends a class name, and "()VV" has text left
  // over after its result.
  const Case cases[] = {
      {"()V", true, {}, HostType::Void},
      {"(Ljava/lang/String;Ljava/lang/String;II)V",
       true,
       {HostType::String, HostType::String, HostType::Int, HostType::Int},
       HostType::Void},
      {"(ZJ)Ljava/lang/String;", true, {HostType::Boolean, HostType::Long}, HostType::String},
      {"()Z", true, {}, HostType::Boolean},
      {"", false, {}, HostType::Void},
      {"()", false, {}, HostType::Void},
      {"(I", false, {}, HostType::Void},
      {"(V)V", false, {}, HostType::Void},
      {"(Ljava/lang/Object;)V", false, {}, HostType::Void},
      {"(Ljava/lang/String)V", false, {}, HostType::Void},
      {"([I)V", false, {}, HostType::Void},
      {"(D)V", false, {}, HostType::Void},
      {"()VV", false, {}, HostType::Void},
  };
  for (const Case& c : cases) {
    auto parsed = host::JniSignature::parse(c.text);
    // A wrong verdict ends the test at that row, so the code below runs only for rows where the
    // parser and the table agree.
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    if (!parsed)
      continue;
    EXPECT_EQ(parsed->arguments, c.args) << c.text;
    EXPECT_EQ(parsed->result, c.result) << c.text;
  }
}

}  // namespace
