/*
 * Sends HTTP requests through the engine's shared client and sorts the responses into kinds a
 * screen can act on. A POST or GET raises the loading overlay, builds a request holding the
 * target, handler and tag, and queues it. The handler then passes the response to
 * HttpAnswer::read, which takes the overlay down, checks the transfer and status, and parses the
 * data. The tag links both ends, since it is stored in the request and read back through the
 * response. The connectivity probe goes its own way, with no overlay, tag or parsing. Bodies are
 * logged as a masked copy, while the bytes sent stay untouched.
 */
#include "game/bridges/HttpRequests.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "game/app/GameConfig.h"
#include "game/bridges/NativeInterface.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/services/MessageBox.h"

namespace {

using engine::HttpClient;
using engine::HttpRequest;
using engine::HttpResponse;
using engine::Ref;
using engine::RefPtr;

const std::vector<std::string>& postHeaders() {
  static const std::vector<std::string> headers = {
      "Cache-Control: no-cache, no-store, must-revalidate", "Pragma: no-cache", "Expires: 0",
      "Content-Type: application/json"};
  return headers;
}

// The same four headers as postHeaders, in another order.
const std::vector<std::string>& getHeaders() {
  static const std::vector<std::string> headers = {
      "Content-Type: application/json", "Cache-Control: no-cache, no-store, must-revalidate",
      "Pragma: no-cache", "Expires: 0"};
  return headers;
}

// Headers are left to the caller, because the connectivity probe sends none. The tag should not be
// empty: HttpAnswer::read classes an accepted answer without a tag as Malformed, even when its
// JSON is good.
RefPtr<HttpRequest> makeRequest(HttpRequest::Type type, RefPtr<Ref> target, HttpHandler handler,
                                const std::string& tag, const std::string& url) {
  RefPtr<HttpRequest> request = HttpRequest::create();
  request->setRequestType(type);
  request->setUrl(url);
  request->setTag(tag);
  request->setResponseCallback(std::move(target), std::move(handler));
  return request;
}

// The transfer is judged before the status, so a code from a failed transfer does not count. A
// completed 204 passes under AnySuccess but fails under OnlyStatus200; a 404 fails under both.
bool acceptedStatus(const HttpResponse& response, AnswerRule rule) {
  if (!response.isSucceed())
    return false;
  long code = response.getResponseCode();
  if (rule == AnswerRule::OnlyStatus200)
    return code == 200;
  return code >= 200 && code <= 299;
}

// A static object, so HttpAnswer::object can return a reference that stays valid after the answer
// is gone.
const rapidjson::Value& emptyObject() {
  static const rapidjson::Value object(rapidjson::kObjectType);
  return object;
}

// Copies a JSON text event by event (no recursion, however deep it nests), hiding the values of
// the account identifiers and the social access token at the top level.
class LogCopy : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, LogCopy> {
 public:
  // Each handler below returns false to stop the reader, which then reports a parse error;
  // bodyForLog relies on this to reject a text whose top level is not an object.
  explicit LogCopy(rapidjson::StringBuffer& out) : writer_(out) {}
  bool wasObject() const { return wasObject_; }

  // A null is written as it is even under a hidden name, as it carries nothing to mask.
  bool Null() { return value() && writer_.Null(); }
  bool Bool(bool b) { return value() && (hiding() ? hide() : writer_.Bool(b)); }
  bool Int(int i) { return value() && (hiding() ? hide() : writer_.Int(i)); }
  bool Uint(unsigned u) { return value() && (hiding() ? hide() : writer_.Uint(u)); }
  bool Int64(int64_t i) { return value() && (hiding() ? hide() : writer_.Int64(i)); }
  bool Uint64(uint64_t u) { return value() && (hiding() ? hide() : writer_.Uint64(u)); }
  bool Double(double d) { return value() && (hiding() ? hide() : writer_.Double(d)); }
  // An empty identifier stays visible: it tells a guest the server does not know yet.
  bool String(const char* s, rapidjson::SizeType length, bool) {
    return value() && (hiding() && length > 0 ? hide() : writer_.String(s, length));
  }
  bool StartObject() {
    // Set before value() runs, because value() admits a top-level value only once this is true. A
    // top-level array or number never sets it and is refused.
    if (depth_ == 0)
      wasObject_ = true;
    if (!value())
      return false;
    ++depth_;
    return writer_.StartObject();
  }
  bool Key(const char* s, rapidjson::SizeType length, bool) {
    std::string_view key(s, length);
    // Decided at the name and applied to the value that follows. Every name recomputes it, so the
    // mask does not spread: {"userId":"17","coin":5} is logged as {"userId":"<hidden>","coin":5}.
    hideNext_ = depth_ == 1 && (key == "userId" || key == "fbId" || key == "accessToken");
    return writer_.Key(s, length);
  }
  bool EndObject(rapidjson::SizeType) {
    // Closing the outermost object brings the depth back to 0, where value() refuses anything
    // further because started_ is already set.
    --depth_;
    return writer_.EndObject();
  }
  bool StartArray() {
    if (!value())
      return false;
    ++depth_;
    return writer_.StartArray();
  }
  bool EndArray(rapidjson::SizeType) {
    --depth_;
    return writer_.EndArray();
  }

 private:
  bool hiding() const { return depth_ == 1 && hideNext_; }
  bool hide() { return writer_.String("<hidden>"); }
  // Every value but the top-level object sits inside it.
  bool value() {
    bool ok = depth_ > 0 || (wasObject_ && !started_);
    started_ = true;
    return ok;
  }

  rapidjson::Writer<rapidjson::StringBuffer> writer_;
  int depth_ = 0;
  bool wasObject_ = false;
  bool started_ = false;
  bool hideNext_ = false;
};

}  // namespace

std::string probeUrl() {
  return GameConfig::probeUrl();
}

void setProbeUrl(const std::string& url) {
  GameConfig::setProbeUrl(url);
}

// The overlay raised here stays up until something dismisses it, which HttpAnswer::read does first
// thing; a handler that skips read must dismiss it itself.
void postHttpRequest(RefPtr<Ref> target, HttpHandler handler, const std::string& tag,
                     const std::string& url, const std::string& body) {
  NativeInterface::ShowLoadingScreen("Loading...");
  engine::log("Post Requested");
  RefPtr<HttpRequest> request =
      makeRequest(HttpRequest::Type::POST, std::move(target), std::move(handler), tag, url);
  request->setHeaders(postHeaders());
  engine::log("postData--- : %s", bodyForLog(body).c_str());
  // Pointer and length are passed together, so a zero byte inside the body does not cut it short.
  request->setRequestData(body.data(), body.size());
  // Before the hand-over: the client binds a request to the time-outs in force when it is sent.
  HttpClient::shared().setTimeoutForConnect(kGameServerConnectTimeout);
  HttpClient::shared().send(std::move(request));
}

void getHttpRequest(RefPtr<Ref> target, HttpHandler handler, const std::string& tag,
                    const std::string& url) {
  NativeInterface::ShowLoadingScreen("Loading...");
  engine::log("Get Requested");
  RefPtr<HttpRequest> request =
      makeRequest(HttpRequest::Type::GET, std::move(target), std::move(handler), tag, url);
  request->setHeaders(getHeaders());
  HttpClient::shared().send(std::move(request));
}

// The status code is not consulted: a completed 404 still proves that the network works. A null
// response counts as not connected, and an empty `then` is tolerated.
void checkInternetConnection(RefPtr<Ref> screen, std::function<void(bool connected)> then) {
  RefPtr<HttpRequest> request = HttpRequest::create();
  request->setRequestType(HttpRequest::Type::GET);
  request->setUrl(probeUrl());
  // The closure holds the screen; the client drops the closure once it has run.
  request->setResponseCallback(
      [screen = std::move(screen), then = std::move(then)](HttpClient*, HttpResponse* response) {
        bool connected = response && response->isSucceed();
        if (then)
          then(connected);
      });
  HttpClient::shared().send(std::move(request));
}

void showNoInternetMessage() {
  engine::messageBox("Please check your Internet connection", "No Internet Connection");
}

void showConnectionFailedMessage() {
  engine::messageBox("Connection failed", "Error");
}

HttpAnswer HttpAnswer::read(HttpResponse* response, AnswerRule rule) {
  // Comes before every early return, so the overlay also goes away for a missing or failed answer.
  NativeInterface::DismissLoadingScreen();
  HttpAnswer answer;
  if (!response)
    return answer;
  // Status and tag are filled in before the acceptance check, so a screen reporting an Unusable
  // answer can still tell which request failed and how.
  answer.status_ = response->getResponseCode();
  if (HttpRequest* request = response->getHttpRequest())
    answer.tag_ = request->getTag();
  if (!acceptedStatus(*response, rule)) {
    answer.kind_ = Kind::Unusable;
    return answer;
  }
  answer.document_ = parseJsonObject(response->getResponseData());
  answer.kind_ = answer.document_ && !answer.tag_.empty() ? Kind::Usable : Kind::Malformed;
  // Drops a parsed object that came without a tag, so object() yields members only for a Usable
  // answer.
  if (!answer.isUsable())
    answer.document_.reset();
  return answer;
}

// The reference points into the parsed document, which copies of this answer share; it must not be
// used after the last of them is destroyed.
const rapidjson::Value& HttpAnswer::object() const {
  return document_ ? static_cast<const rapidjson::Value&>(*document_) : emptyObject();
}

std::string bodyForLog(const std::string& body) {
  // For the body "hello" this gives "(5 bytes, not a JSON object)", so text that cannot be masked
  // member by member is not quoted.
  std::string notJson = "(" + std::to_string(body.size()) + " bytes, not a JSON object)";
  // The reader takes a zero byte as the end of input. Without this check, an object followed by a
  // zero byte and more text would pass as a complete object.
  if (body.find('\0') != std::string::npos)
    return notJson;
  rapidjson::StringBuffer buffer;
  LogCopy copy(buffer);
  rapidjson::Reader reader;
  rapidjson::MemoryStream stream(body.data(), body.size());
  // Iterative parsing keeps deep nesting off the call stack, and encoding validation turns
  // malformed UTF-8 into a parse error, so such a body is logged by length only.
  reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(stream,
                                                                                       copy);
  // After an error the buffer may hold the part copied so far; it is discarded, not logged.
  if (reader.HasParseError() || !copy.wasObject())
    return notJson;
  return std::string(buffer.GetString(), buffer.GetSize());
}
