// The recording test host: a host activity class that knows every method of the host contract,
// records each call with its arguments, can leave methods out, answers queries, and calls the
// library's native callbacks from a thread of its own.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/HostClass.h"
#include "platform/host/HostValue.h"

namespace testing_support {

class TestHost : public host::HostClass {
 public:
  struct Call {
    std::string name;
    std::string signature;
    std::vector<host::HostValue> args;
  };

  // Installs itself as the host; the destructor uninstalls it again.
  TestHost();
  ~TestHost() override;
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // The (name, JNI signature) pairs of the host activity class. Only these exact pairs are found,
  // so a misspelt name or a wrong signature in the library shows up as a missing call.
  static const std::vector<std::pair<std::string, std::string>>& contractMethods();

  // Leaves the method out: its lookups fail, as on a host that lacks it.
  void omit(const std::string& name);
  // Adds a method beyond the contract, or brings an omitted one back.
  void provide(const std::string& name, const std::string& signature);
  // What a query answers from now on. Without an answer a query gives false, 0, 0L or null.
  void answer(const std::string& name, host::HostValue value);
  // Runs after the call is recorded, on the calling thread: how a host reacts (for example by
  // answering through a native callback from its own thread).
  void onCall(const std::string& name, std::function<void(const Call&)> reaction);

  std::vector<Call> calls() const;
  std::vector<Call> callsTo(const std::string& name) const;
  std::vector<std::string> callNames() const;
  // How often the library looked a method up, whether or not it was there.
  int lookupCount(const std::string& name) const;
  void clearCalls();

  // Runs `work` on a new thread and waits for it: the host's own thread.
  void callFromThread(const std::function<void()>& work) const;
  // Calls a registered native method of the library by name and signature from a thread of
  // the host's own. False when the library has no such native method.
  bool callNativeFromThread(const std::string& name, const std::string& signature,
                            std::vector<host::HostValue> args = {}) const;

  host::HostMethod findStaticMethod(const std::string& name,
                                    const std::string& signature) const override;

 private:
  // Const because lookups are: a found method still records into the host when it runs.
  host::HostValue invoke(const std::string& name, const std::string& signature,
                         const std::vector<host::HostValue>& args) const;

  mutable std::mutex mutex_;
  std::set<std::pair<std::string, std::string>> methods_;
  std::map<std::string, host::HostValue> answers_;
  std::map<std::string, std::function<void(const Call&)>> reactions_;
  mutable std::vector<Call> calls_;
  mutable std::map<std::string, int> lookups_;
};

}  // namespace testing_support
