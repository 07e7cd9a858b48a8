// How screens talk HTTP: posting a JSON text to the game server under the loading overlay, the
// connectivity check made before going online, and the steps every answer handler follows
// (dismiss the overlay, decide whether the answer is usable, parse it, read its members).
#pragma once

#include <rapidjson/document.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "game/app/JsonReading.h"
#include "platform/engine/base/Ref.h"
#include "platform/engine/services/HttpClient.h"
#include "platform/engine/services/HttpRequest.h"
#include "platform/engine/services/HttpResponse.h"

// Seconds a request to the game server may take to connect; set on the client by every post and
// kept for the requests that follow.
inline constexpr int kGameServerConnectTimeout = 10;

// The address the connectivity check asks. Set by the build; an application (or a test) may point
// it elsewhere, and an empty text brings the built-in address back.
std::string probeUrl();
void setProbeUrl(const std::string& url);

using HttpHandler = engine::HttpRequest::Callback;

// Posts `body` (sent byte for byte) to `url` with the no-cache headers and
// "Content-Type: application/json", after showing the host's loading overlay. The request keeps
// `target` alive until `handler` has been called with the answer on the engine thread; the
// answer's request carries `tag`. The connection time-out goes to kGameServerConnectTimeout
// before the request is queued, so this request is already bound by it.
void postHttpRequest(engine::RefPtr<engine::Ref> target, HttpHandler handler,
                     const std::string& tag, const std::string& url, const std::string& body);

// The same as a GET without a body; the client's time-outs are left as they are.
void getHttpRequest(engine::RefPtr<engine::Ref> target, HttpHandler handler, const std::string& tag,
                    const std::string& url);

// Member-function forms, for a screen that answers in one of its own methods.
template <typename Screen>
using ScreenHttpHandler = void (Screen::*)(engine::HttpClient*, engine::HttpResponse*);

template <typename Screen>
HttpHandler bindHttpHandler(Screen* screen, ScreenHttpHandler<Screen> handler) {
  return [screen, handler](engine::HttpClient* client, engine::HttpResponse* response) {
    (screen->*handler)(client, response);
  };
}

template <typename Screen>
void postHttpRequest(Screen* screen, ScreenHttpHandler<Screen> handler, const std::string& tag,
                     const std::string& url, const std::string& body) {
  if (!screen || !handler)
    return;
  postHttpRequest(engine::RefPtr<engine::Ref>(screen), bindHttpHandler(screen, handler), tag, url,
                  body);
}

template <typename Screen>
void getHttpRequest(Screen* screen, ScreenHttpHandler<Screen> handler, const std::string& tag,
                    const std::string& url) {
  if (!screen || !handler)
    return;
  getHttpRequest(engine::RefPtr<engine::Ref>(screen), bindHttpHandler(screen, handler), tag, url);
}

// A GET of probeUrl() with no headers, no tag and no overlay. `then` runs on the engine thread
// with true when an answer arrived whole (whatever its status) and false otherwise; `screen` is
// kept alive until then.
void checkInternetConnection(engine::RefPtr<engine::Ref> screen,
                             std::function<void(bool connected)> then);

// The two boxes the online screens show: no connectivity, and a request that failed.
void showNoInternetMessage();
void showConnectionFailedMessage();

// Which answers a handler accepts. Most screens take any 2xx status of a complete transfer; the
// sign-in screen takes only 200.
enum class AnswerRule { AnySuccess, OnlyStatus200 };

// An answer after the common first steps of a handler.
class HttpAnswer {
 public:
  enum class Kind {
    Missing,    // no answer object: nothing to do
    Unusable,   // transfer failed or the status is not accepted: the screen reports it
    Malformed,  // not a JSON object, or no tag: the screen skips it silently
    Usable,     // a JSON object with a tag
  };

  // Dismisses the loading overlay, then classifies `response` under `rule`.
  static HttpAnswer read(engine::HttpResponse* response, AnswerRule rule = AnswerRule::AnySuccess);

  Kind kind() const { return kind_; }
  bool isUsable() const { return kind_ == Kind::Usable; }
  bool isUnusable() const { return kind_ == Kind::Unusable; }
  // The request's tag ("" for a missing answer); also known for an unusable one.
  const std::string& tag() const { return tag_; }
  long status() const { return status_; }
  // The answer object; an empty object unless usable.
  const rapidjson::Value& object() const;

 private:
  Kind kind_ = Kind::Missing;
  std::string tag_;
  long status_ = 0;
  std::shared_ptr<rapidjson::Document> document_;
};

// A request body as it may go to the log: the values of the account identifiers "userId" and
// "fbId" are hidden (an empty one stays visible as empty), and a text that is not a JSON object
// is given by its length only.
std::string bodyForLog(const std::string& body);
