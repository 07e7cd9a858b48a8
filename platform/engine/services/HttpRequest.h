// One HTTP request as the game fills it in: method, address, body, headers, tag and where the
// answer goes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/base/Ref.h"

namespace engine {

class HttpClient;
class HttpResponse;

// Built and read on the engine thread only; the client copies what its workers need.
class HttpRequest : public Ref {
 public:
  enum class Type { GET, POST, PUT, DELETE };
  using Callback = std::function<void(HttpClient*, HttpResponse*)>;

  static RefPtr<HttpRequest> create();

  void setRequestType(Type t) { type_ = t; }
  Type getRequestType() const { return type_; }
  void setUrl(const std::string& url) { url_ = url; }
  const std::string& getUrl() const { return url_; }
  // Sent byte for byte, embedded zeros included.
  void setRequestData(const char* data, size_t len);
  const std::string& getRequestData() const { return data_; }
  void setHeaders(const std::vector<std::string>& h) { headers_ = h; }
  const std::vector<std::string>& getHeaders() const { return headers_; }
  void setTag(const std::string& tag) { tag_ = tag; }
  const std::string& getTag() const { return tag_; }

  // The target is retained until the answer has been delivered, so a screen that asked stays
  // alive long enough to hear back even if it left the scene.
  void setResponseCallback(RefPtr<Ref> target, Callback cb);
  void setResponseCallback(Callback cb);

  const Callback& getCallback() const { return callback_; }
  Ref* getTarget() const { return target_.get(); }
  // Drops the callback and the target once the answer is out, which also breaks any cycle
  // between a target and a closure that holds it.
  void clearResponseCallback();

 private:
  Type type_ = Type::GET;
  std::string url_;
  std::string data_;
  std::vector<std::string> headers_;
  std::string tag_;
  RefPtr<Ref> target_;
  Callback callback_;
};

}  // namespace engine
