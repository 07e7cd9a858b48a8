/*
 * Plays the host class for the library and records what is asked of it. A lookup succeeds for a
 * name and signature pair held in methods_ and returns a closure; calling that records the call,
 * chooses the prepared answer or a default for the result type, and runs the test's reaction. One
 * mutex guards the tables and the records, so lookups and calls may come from different threads.
 * Calls in the other direction, into the library's native methods, are made from a new thread that
 * is joined before returning.
 */
#include "tests/support/TestHost.h"

#include <thread>

#include "platform/host/HostValue.h"
#include "platform/host/JniSignature.h"
#include "platform/host/NativeMethods.h"

namespace testing_support {
namespace {

constexpr const char* kText = "Ljava/lang/String;";

// sig({kText, "I"}, "V") gives "(Ljava/lang/String;I)V".
std::string sig(std::initializer_list<const char*> args, const char* result) {
  std::string s = "(";
  for (const char* a : args)
    s += a;
  return s + ")" + result;
}

// A null string, a void result and a signature that does not parse all give monostate. The zeros
// are typed so that Int and Long results stay distinct.
host::HostValue defaultFor(const std::string& signature) {
  auto parsed = host::JniSignature::parse(signature);
  if (!parsed)
    return std::monostate{};
  switch (parsed->result) {
    case host::HostType::Boolean:
      return false;
    case host::HostType::Int:
      return int32_t{0};
    case host::HostType::Long:
      return int64_t{0};
    case host::HostType::Void:
    case host::HostType::String:
      return std::monostate{};
  }
  return std::monostate{};
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& TestHost::contractMethods() {
  // Built once, on the first call, so the returned reference stays valid for later callers.
  static const std::vector<std::pair<std::string, std::string>> methods = {
      // Platform services.
      {"LoginToFacebook", "()V"},
      {"LogoutToFacebook", "()V"},
      {"IsFacebookLoggedIn", "()Z"},
      {"CallFBAPI", sig({kText, kText, kText, kText}, "V")},
      {"ShowLoadingScreen", sig({kText}, "V")},
      {"DismissLoadingScreen", "()V"},
      {"ShareImageLudo", sig({kText}, "V")},
      {"OpenURL", sig({kText}, "V")},
      {"RequestReview", "()V"},
      {"VibrateDevice", "()V"},
      {"deleteSavedData", "()V"},
      {"UnzipResources", sig({kText}, "V")},
      {"GetCachePath", sig({}, kText)},
      {"GetRemoteConfigIntVal", sig({kText}, "I")},
      {"GetRemoteConfigStringVal", sig({kText}, kText)},
      {"GetRemoteConfigBoolVal", sig({kText}, "Z")},
      {"LogFirebaseEvent", sig({kText, kText, kText, "Z"}, "V")},
      {"SaveImageToGallery", "()V"},
      {"OpenShareActivityWithScore", "(J)V"},
      {"ShowMoreButton", "(I)V"},
      {"HideMoreButton", "()V"},
      {"LoginToGameCenter", "()V"},
      {"OpenAchievements", "()V"},
      {"OpenLeaderboard", sig({kText}, "V")},
      {"UnlockAchievement", sig({kText}, "V")},
      {"SubmitHighScore", sig({kText, "I"}, "V")},
      {"IncrementAchievement", sig({kText, "I"}, "V")},
      // The match connection.
      {"SocketConnection", "()V"},
      {"NewUserJoin", sig({kText, kText, "I", "I"}, "V")},
      {"CreateRoom", sig({kText, kText, kText, "I", "I"}, "V")},
      {"JoinRoom", sig({kText, kText, kText, "I", "I"}, "V")},
      {"SocketDisconnect", "()V"},
      {"LeftGame", "()V"},
      {"sendDiceValue", "(I)V"},
      {"sendUserMoves", sig({kText, "I"}, "V")},
      {"FullUpdate", sig({}, kText)},
  };
  return methods;
}

TestHost::TestHost() {
  // The table is filled before the host is installed, so a lookup right after setHost already
  // finds the whole contract.
  for (const auto& method : contractMethods())
    methods_.insert(method);
  host::setHost(this);
}

TestHost::~TestHost() {
  // If another host has been installed since, it stays in place.
  if (host::installedHost() == this)
    host::setHost(nullptr);
}

void TestHost::omit(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Removes the name under every signature. A closure handed out earlier still works, because
  // invoke does not consult methods_.
  for (auto it = methods_.begin(); it != methods_.end();) {
    if (it->first == name) {
      it = methods_.erase(it);
    } else {
      ++it;
    }
  }
}

void TestHost::provide(const std::string& name, const std::string& signature) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Adding a pair that is already there changes nothing; the same name with another signature is a
  // separate entry.
  methods_.insert({name, signature});
}

void TestHost::answer(const std::string& name, host::HostValue value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Kept by name alone, so all signatures of a name share one answer. Its type is not checked
  // against the signature, so the test must pass one that fits.
  answers_[name] = std::move(value);
}

void TestHost::onCall(const std::string& name, std::function<void(const Call&)> reaction) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces an earlier reaction; an empty function switches it off.
  reactions_[name] = std::move(reaction);
}

std::vector<TestHost::Call> TestHost::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<TestHost::Call> TestHost::callsTo(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Call> result;
  for (const Call& call : calls_) {
    if (call.name == name)
      result.push_back(call);
  }
  return result;
}

std::vector<std::string> TestHost::callNames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  for (const Call& call : calls_)
    names.push_back(call.name);
  return names;
}

int TestHost::lookupCount(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = lookups_.find(name);
  return it == lookups_.end() ? 0 : it->second;
}

void TestHost::clearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Answers, reactions and the method table stay as they are; just the records are emptied.
  calls_.clear();
  lookups_.clear();
}

// Because of the join, work must not wait for something the calling thread has yet to do. An
// exception that leaves work ends the process.
void TestHost::callFromThread(const std::function<void()>& work) const {
  std::thread thread(work);
  thread.join();
}

bool TestHost::callNativeFromThread(const std::string& name, const std::string& signature,
                                    std::vector<host::HostValue> args) const {
  bool found = false;
  callFromThread([&] { found = host::callNativeMethod(name, signature, args); });
  return found;
}

host::HostMethod TestHost::findStaticMethod(const std::string& name,
                                            const std::string& signature) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted before the check and by name alone, so a lookup with a wrong signature counts too.
  ++lookups_[name];
  if (!methods_.count({name, signature}))
    return {};
  // The name and signature are copied into the closure, as the references may not outlast this
  // call. The host itself is held by plain pointer and must outlive the closures it returns.
  return [this, name, signature](const std::vector<host::HostValue>& args) {
    return invoke(name, signature, args);
  };
}

host::HostValue TestHost::invoke(const std::string& name, const std::string& signature,
                                 const std::vector<host::HostValue>& args) const {
  Call call{name, signature, args};
  std::function<void(const Call&)> reaction;
  host::HostValue result = defaultFor(signature);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
    if (auto it = answers_.find(name); it != answers_.end())
      result = it->second;
    if (auto it = reactions_.find(name); it != reactions_.end())
      reaction = it->second;
  }
  // Runs with the mutex released, because a reaction may call back into this host, for example
  // answer() or calls(), and would otherwise deadlock. The result is already chosen, so an answer
  // set by the reaction applies from the next call on.
  if (reaction)
    reaction(call);
  return result;
}

}  // namespace testing_support
