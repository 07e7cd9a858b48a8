/*
 * Serves a token lookup over HTTP from a background thread. issue() fills the token map while the
 * handler reads it, so both take the mutex; the constructor returns only once the server is
 * running, and the destructor stops and joins it.
 */
#include "tests/support/SocialProviderStandIn.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <stdexcept>

namespace testing_support {

SocialProviderStandIn::SocialProviderStandIn() {
  http_.Get("/me", [this](const httplib::Request& req, httplib::Response& res) {
    // Counted before the lookup, so refused tokens count too; atomic because checks() reads it
    // without the mutex.
    ++checks_;
    std::lock_guard lock(mutex_);
    auto found = tokens_.find(req.get_param_value("access_token"));
    if (found == tokens_.end()) {
      res.status = 401;
      res.set_content("{\"error\":{\"message\":\"Invalid OAuth access token.\"}}",
                      "application/json");
      return;
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("id");
    writer.String(found->second.first.c_str());
    writer.Key("name");
    writer.String(found->second.second.c_str());
    writer.EndObject();
    res.set_content(buffer.GetString(), "application/json");
  });
  // Binding before the thread starts makes the port known to url() and lets a failure throw here,
  // in the constructor.
  port_ = http_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0)
    throw std::runtime_error("the social provider stand-in cannot listen");
  thread_ = std::thread([this] { http_.listen_after_bind(); });
  while (!http_.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

SocialProviderStandIn::~SocialProviderStandIn() {
  // Must come before the join, since the thread stays in listen_after_bind() until the server
  // stops.
  http_.stop();
  thread_.join();
}

void SocialProviderStandIn::issue(const std::string& token, const std::string& id,
                                  const std::string& name) {
  std::lock_guard lock(mutex_);
  // Issuing a token again replaces its id and name.
  tokens_[token] = {id, name};
}

std::string SocialProviderStandIn::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace testing_support
