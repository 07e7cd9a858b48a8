#include "platform/engine/services/HttpRequest.h"

namespace engine {

RefPtr<HttpRequest> HttpRequest::create() {
  return makeRef<HttpRequest>();
}

void HttpRequest::setRequestData(const char* data, size_t len) {
  if (data) {
    data_.assign(data, len);
  } else {
    data_.clear();
  }
}

void HttpRequest::setResponseCallback(RefPtr<Ref> target, Callback cb) {
  target_ = std::move(target);
  callback_ = std::move(cb);
}

void HttpRequest::setResponseCallback(Callback cb) {
  target_ = nullptr;
  callback_ = std::move(cb);
}

void HttpRequest::clearResponseCallback() {
  Callback cb = std::move(callback_);
  callback_ = nullptr;
  RefPtr<Ref> target = std::move(target_);
  target_ = nullptr;
  // cb and target are released here, after both members are already empty, so a destructor
  // that looks back at this request finds nothing half-cleared.
}

}  // namespace engine
