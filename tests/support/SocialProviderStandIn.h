// A social sign-in provider on 127.0.0.1 for tests: GET /me?access_token=TOKEN answers 200
// {"id":..,"name":..} for the tokens it was given and 401 for any other.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/Httplib.h"

namespace testing_support {

class SocialProviderStandIn {
 public:
  SocialProviderStandIn();
  ~SocialProviderStandIn();
  SocialProviderStandIn(const SocialProviderStandIn&) = delete;
  SocialProviderStandIn& operator=(const SocialProviderStandIn&) = delete;

  // Makes `token` stand for the person with this social id and name.
  void issue(const std::string& token, const std::string& id, const std::string& name);
  // "http://127.0.0.1:<port>", the base the server asks under.
  std::string url() const;
  int checks() const { return checks_; }

 private:
  httplib::Server http_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> checks_{0};
  std::mutex mutex_;
  std::map<std::string, std::pair<std::string, std::string>> tokens_;
};

}  // namespace testing_support
