/*
 * Answers the game's social login calls by asking a web provider who owns the configured access
 * token. The game reaches it through host methods set up in registerInto; login() checks the
 * settings, then leaves the request to a worker thread. The outcome goes back through the native
 * method OnFBLogin, and a later profile request is answered through OnFBAPI from the stored
 * identity. The flags and the identity are shared between threads under mutex_, while provider_ is
 * set once at construction and read without it.
 */
#include "apps/desktop/SocialSignIn.h"

#include <curl/curl.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "platform/engine/base/Log.h"
#include "platform/engine/services/MessageBox.h"
#include "platform/engine/services/TaskQueue.h"
#include "platform/host/NativeMethods.h"

#ifndef LUDO_SOCIAL_PROVIDER_URL
#define LUDO_SOCIAL_PROVIDER_URL ""
#endif

namespace desktop_app {

namespace {

constexpr const char* kTitle = "Sign-in";
constexpr const char* kNoProvider =
    "Signing in with a social account needs a sign-in provider, and none is set up on this "
    "computer (LUDO_SOCIAL_PROVIDER_URL). You can play as a guest.";
constexpr const char* kNoToken =
    "The sign-in provider needs your access token (LUDO_SOCIAL_ACCESS_TOKEN).";
constexpr const char* kUnreachable = "The sign-in provider could not be reached.";
constexpr const char* kRefused = "The sign-in provider did not accept your access token.";

bool isWebAddress(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// A missing member and one of another type both give an empty text, so a numeric "id" such as 42
// ends in a refused sign-in.
std::string textMember(const rapidjson::Value& object, const char* key) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsString())
    return {};
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

// libcurl may deliver one body in several pieces, so each is appended. Returning fewer bytes than
// were handed over would make it abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// reached tells a provider that gave no answer from one whose answer was no use; login() picks the
// player's message by it.
struct Identity {
  bool reached = false;
  std::string id, name;
};

// GET {base}/me?access_token=TOKEN: who the token belongs to, by the provider's answer.
Identity askProvider(const SocialProvider& provider) {
  Identity identity;
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl)
    return identity;
  // Escaping keeps a character such as "&" or "#" in the token from ending the query parameter
  // early.
  std::unique_ptr<char, void (*)(void*)> token(
      curl_easy_escape(curl.get(), provider.accessToken.c_str(),
                       static_cast<int>(provider.accessToken.size())),
      curl_free);
  std::string base = provider.baseUrl;
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  const std::string url = base + "/me?access_token=" + (token ? token.get() : "");
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // This runs on a worker thread, where libcurl must not use signals for its timeouts.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
  // This limit covers the whole transfer, connecting included. The destructor joins this thread,
  // so a slow provider also holds up closing.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  // An HTTP error status still counts as CURLE_OK here, so a 401 goes on as reached and is turned
  // down by the status check below. Redirects are not followed by default, so a 302 ends the same
  // way.
  if (curl_easy_perform(curl.get()) != CURLE_OK)
    return identity;
  identity.reached = true;
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  rapidjson::Document answer;
  answer.Parse(body.c_str(), body.size());
  if (status != 200 || answer.HasParseError() || !answer.IsObject())
    return identity;
  identity.id = textMember(answer, "id");
  identity.name = textMember(answer, "name");
  return identity;
}

// The signature means a boolean and a string, returning nothing; the values must keep that order
// and those types.
void reportLogin(bool ok, const std::string& text) {
  host::callNativeMethod("OnFBLogin", "(ZLjava/lang/String;)V",
                         {host::HostValue{ok}, host::HostValue{text}});
}

// The message box belongs to the engine's thread.
void tellPlayer(const std::string& why) {
  // The task holds its own copy of the text, since the caller's string may be gone when it runs.
  engine::TaskQueue::shared().post([why] { engine::messageBox(why, kTitle); });
}

}  // namespace

// Unlike the token, the address has a built-in fallback, used only when the variable is absent:
// one set to an empty text still overrides it.
SocialProvider socialProviderFromEnvironment() {
  SocialProvider provider;
  const char* url = std::getenv("LUDO_SOCIAL_PROVIDER_URL");
  provider.baseUrl = url ? url : LUDO_SOCIAL_PROVIDER_URL;
  if (const char* token = std::getenv("LUDO_SOCIAL_ACCESS_TOKEN"))
    provider.accessToken = token;
  return provider;
}

SocialSignIn::SocialSignIn(SocialProvider provider) : provider_(std::move(provider)) {}

// The worker uses this object's members, and destroying a std::thread that is still joinable ends
// the program.
SocialSignIn::~SocialSignIn() {
  if (worker_.joinable())
    worker_.join();
}

// The handlers capture this, so the object must outlive every call made through the registry.
void SocialSignIn::registerInto(host::HostRegistry& registry) {
  using Args = std::vector<host::HostValue>;
  registry.registerStaticMethod("LoginToFacebook", "()V", [this](const Args&) {
    login();
    return host::HostValue{};
  });
  registry.registerStaticMethod("LogoutToFacebook", "()V", [this](const Args&) {
    logout();
    return host::HostValue{};
  });
  registry.registerStaticMethod("IsFacebookLoggedIn", "()Z",
                                [this](const Args&) { return host::HostValue{loggedIn()}; });
  // The first argument is the path and the fourth the request's name, which is sent back with the
  // answer. A missing or non-text path gets the error answer, and a missing name goes back empty.
  // OnFBAPI is called before this method returns.
  registry.registerStaticMethod(
      "CallFBAPI", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
      [this](const Args& a) {
        const std::string* request = a.size() > 3 ? std::get_if<std::string>(&a[3]) : nullptr;
        const std::string* path = a.empty() ? nullptr : std::get_if<std::string>(&a[0]);
        std::string answer = path && *path == "me"
                                 ? profileAnswer()
                                 : std::string(R"({"error":{"message":"unknown request"}})");
        host::callNativeMethod("OnFBAPI", "(Ljava/lang/String;Ljava/lang/String;)V",
                               {host::HostValue{request ? *request : std::string()},
                                host::HostValue{std::move(answer)}});
        return host::HostValue{};
      });
}

// Callers must not hold mutex_: a login callback that asks loggedIn() would lock it a second time.
void SocialSignIn::refuse(const std::string& why) {
  engine::log("desktop host: social sign-in refused: %s", why.c_str());
  reportLogin(false, why);
  tellPlayer(why);
}

// Returns without waiting for the provider; the outcome arrives through OnFBLogin. Bad settings
// are refused on the calling thread, before the lock is taken.
void SocialSignIn::login() {
  if (provider_.baseUrl.empty() || !isWebAddress(provider_.baseUrl))
    return refuse(kNoProvider);
  if (provider_.accessToken.empty())
    return refuse(kNoToken);
  std::lock_guard<std::mutex> lock(mutex_);
  if (asking_)
    return;  // the answer to the first tap is on its way
  asking_ = true;
  // With asking_ false, an earlier worker is past its locked block but its thread may still be
  // joinable. Assigning a new thread over a joinable one would end the program.
  if (worker_.joinable())
    worker_.join();
  worker_ = std::thread([this] {
    Identity identity = askProvider(provider_);
    // A name is required as well as an id; an answer with only one of them is reported as refused.
    const bool ok = identity.reached && !identity.id.empty() && !identity.name.empty();
    {
      // All the fields change under one lock, so no reader sees the new flag with the old
      // identity. A failed repeat sign-in also ends the earlier one.
      std::lock_guard<std::mutex> lock(mutex_);
      asking_ = false;
      loggedIn_ = ok;
      id_ = identity.id;
      name_ = identity.name;
    }
    if (ok)
      reportLogin(true, "signed in");
    else
      refuse(identity.reached ? kRefused : kUnreachable);
  });
}

void SocialSignIn::logout() {
  std::lock_guard<std::mutex> lock(mutex_);
  loggedIn_ = false;
  id_.clear();
  name_.clear();
}

bool SocialSignIn::loggedIn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loggedIn_;
}

// One lock spans the check and the reads, so a logout in between cannot empty the identity
// halfway. The writer escapes quotes and control characters in the provider's texts.
std::string SocialSignIn::profileAnswer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!loggedIn_)
    return R"({"error":{"message":"not signed in"}})";
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("id");
  writer.String(id_.c_str(), static_cast<rapidjson::SizeType>(id_.size()));
  writer.Key("name");
  writer.String(name_.c_str(), static_cast<rapidjson::SizeType>(name_.size()));
  writer.Key("access_token");
  writer.String(provider_.accessToken.c_str(),
                static_cast<rapidjson::SizeType>(provider_.accessToken.size()));
  writer.EndObject();
  return buffer.GetString();
}

}  // namespace desktop_app
