/*
 * Builds the answer by moving the request, body and error text into members, so it holds its own
 * request reference.
 */
#include "platform/engine/services/HttpResponse.h"

#include <utility>

namespace engine {

HttpResponse::HttpResponse(RefPtr<HttpRequest> request, bool succeeded, long code, std::string data,
                           std::string error)
    : request_(std::move(request)),
      succeeded_(succeeded),
      code_(code),
      data_(std::move(data)),
      error_(std::move(error)) {}

}  // namespace engine
