// Proof of a social identity: the provider that issued the player's access token is asked who
// the token belongs to (GET {base}/me?access_token=TOKEN, answered 200 {"id":"..","name":".."}).
#pragma once

#include <optional>
#include <string>

namespace ludo::server {

class SocialProvider {
 public:
  // `baseUrl` is the provider's address without a trailing "/me".
  explicit SocialProvider(std::string baseUrl);

  // The social id the provider vouches for, or none when it refuses the token, cannot be reached
  // in time or answers anything but 200 with a text "id".
  std::optional<std::string> verifiedId(const std::string& accessToken) const;

 private:
  std::string baseUrl_;
};

}  // namespace ludo::server
