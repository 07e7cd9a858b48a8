// The desktop host's social sign-in. With a sign-in provider set up (LUDO_SOCIAL_PROVIDER_URL and
// the player's access token in LUDO_SOCIAL_ACCESS_TOKEN) it asks the provider who the token
// belongs to and answers the game's profile request with that identity and the token, which the
// game server checks with the provider again. Without one, a sign-in is refused at once and the
// player is told why, so the screens behave as for any refused sign-in.
#pragma once

#include <mutex>
#include <string>
#include <thread>

#include "platform/host/HostRegistry.h"

namespace desktop_app {

struct SocialProvider {
  std::string baseUrl;      // "http(s)://host[:port][/path]", empty when none is set up
  std::string accessToken;  // never logged
};
// From the environment, with the build's provider address as the fallback.
SocialProvider socialProviderFromEnvironment();

class SocialSignIn {
 public:
  explicit SocialSignIn(SocialProvider provider);
  // Waits for a sign-in still asking the provider.
  ~SocialSignIn();
  SocialSignIn(const SocialSignIn&) = delete;
  SocialSignIn& operator=(const SocialSignIn&) = delete;

  // "LoginToFacebook", "LogoutToFacebook", "IsFacebookLoggedIn" and "CallFBAPI".
  void registerInto(host::HostRegistry& registry);

  void login();
  void logout();
  bool loggedIn() const;
  // The answer to a profile request: {"id","name","access_token"} while signed in, else an error.
  std::string profileAnswer() const;

 private:
  void refuse(const std::string& why);

  SocialProvider provider_;
  mutable std::mutex mutex_;
  bool loggedIn_ = false;
  bool asking_ = false;
  std::string id_, name_;
  std::thread worker_;
};

}  // namespace desktop_app
