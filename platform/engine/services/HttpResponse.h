// The answer to one HttpRequest, handed to its callback on the engine thread.
#pragma once

#include <string>

#include "platform/engine/base/Ref.h"
#include "platform/engine/services/HttpRequest.h"

namespace engine {

class HttpResponse : public Ref {
 public:
  HttpResponse(RefPtr<HttpRequest> request, bool succeeded, long code, std::string data,
               std::string error);

  HttpRequest* getHttpRequest() const { return request_.get(); }
  // The transfer completed, whatever the status code.
  bool isSucceed() const { return succeeded_; }
  // 0 when no status line was received.
  long getResponseCode() const { return code_; }
  const std::string& getResponseData() const { return data_; }
  const std::string& getErrorBuffer() const { return error_; }

 private:
  RefPtr<HttpRequest> request_;
  bool succeeded_;
  long code_;
  std::string data_;
  std::string error_;
};

}  // namespace engine
