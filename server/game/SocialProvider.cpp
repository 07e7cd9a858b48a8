/*
 * Asks the social provider over HTTP whom an access token belongs to. Each lookup is one blocking
 * GET on a curl handle of its own, and an id comes back only when every step succeeds; the caller
 * sees any handled failure as the same empty optional.
 */
#include "server/game/SocialProvider.h"

#include <curl/curl.h>
#include <rapidjson/document.h>

#include <memory>

namespace ludo::server {

namespace {

constexpr long kTimeoutMs = 5000;
constexpr size_t kMaxAnswer = 16 * 1024;

// libcurl may deliver the body in pieces, so the cap is on the total: with 16000 bytes held, 384
// more fit and 385 do not.
size_t collect(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<std::string*>(target);
  size_t bytes = size * count;
  if (body->size() + bytes > kMaxAnswer)
    return 0;  // an oversized answer aborts the transfer
  body->append(data, bytes);
  return bytes;
}

}  // namespace

SocialProvider::SocialProvider(std::string baseUrl) : baseUrl_(std::move(baseUrl)) {
  // Appending "/me" must give a single slash: "base//" ends up as "base/me".
  while (!baseUrl_.empty() && baseUrl_.back() == '/')
    baseUrl_.pop_back();
}

std::optional<std::string> SocialProvider::verifiedId(const std::string& accessToken) const {
  if (accessToken.empty())
    return std::nullopt;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl)
    return std::nullopt;
  // Escaping keeps the token one query value: "a&b" goes out as "a%26b".
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(curl.get(), accessToken.data(), static_cast<int>(accessToken.size())),
      curl_free);
  if (!escaped)
    return std::nullopt;
  std::string url = baseUrl_ + "/me?access_token=" + escaped.get();
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, kTimeoutMs);
  // Timeouts must not rely on signals, which are process-wide and unsuitable with several threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // A redirect therefore ends as a 3xx status and yields no id.
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  // CURLE_OK covers the transfer only; a 401 also gets here, hence the status check below.
  if (curl_easy_perform(curl.get()) != CURLE_OK)
    return std::nullopt;
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200)
    return std::nullopt;
  rapidjson::Document answer;
  answer.Parse(body.data(), body.size());
  if (answer.HasParseError() || !answer.IsObject())
    return std::nullopt;
  auto id = answer.FindMember("id");
  if (id == answer.MemberEnd() || !id->value.IsString() || id->value.GetStringLength() == 0)
    return std::nullopt;
  return std::string(id->value.GetString(), id->value.GetStringLength());
}

}  // namespace ludo::server
