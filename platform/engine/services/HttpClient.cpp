/*
 * Carries requests from the engine thread to curl and back. send() copies what a transfer needs
 * into a job and queues it; a worker takes the job, runs it through perform() and posts the
 * outcome as a task, which builds the response and calls the callback. mutex_ guards the job queue
 * and the stop flag, while recordMutex_ separately guards the history of sent requests. Request
 * references pass through the workers by move, so releasing them is left to the task or to the
 * destructor.
 */
#include "platform/engine/services/HttpClient.h"

#include <curl/curl.h>

#include <strings.h>

#include <cstring>
#include <utility>

#include "platform/engine/base/Log.h"
#include "platform/engine/services/TaskQueue.h"

namespace engine {

namespace {

constexpr int kWorkerCount = 2;

const char* methodName(HttpRequest::Type type) {
  switch (type) {
    case HttpRequest::Type::GET:
      return "GET";
    case HttpRequest::Type::POST:
      return "POST";
    case HttpRequest::Type::PUT:
      return "PUT";
    case HttpRequest::Type::DELETE:
      return "DELETE";
  }
  return "GET";
}

// Collects one transfer's response; overflow lets perform() tell an oversized body from other
// write errors.
struct Body {
  std::string data;
  bool overflow = false;
};

// Curl may call this many times per response, so the limit applies to the running total: a body of
// exactly 33554432 bytes passes, and one more byte stops the transfer without being stored.
size_t appendBody(char* ptr, size_t size, size_t count, void* user) {
  Body* body = static_cast<Body*>(user);
  size_t n = size * count;
  if (body->data.size() + n > HttpClient::kMaxResponseBytes) {
    body->overflow = true;
    return 0;  // makes curl stop with a write error
  }
  body->data.append(ptr, n);
  return n;
}

// A non-zero result makes curl give up the transfer, so a worker leaves curl_easy_perform() early
// once the destructor has set abort_.
int checkAbort(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// Compares prefixes without regard to case, so the name must carry its colon: "Expect:" matches
// "expect: 100-continue" but not "Expectation: x".
bool hasHeader(const std::vector<std::string>& headers, const char* name) {
  size_t len = std::strlen(name);
  for (const std::string& h : headers) {
    if (h.size() >= len && strncasecmp(h.c_str(), name, len) == 0)
      return true;
  }
  return false;
}

}  // namespace

struct HttpClient::Job {
  RefPtr<HttpRequest> request;  // only moved on the workers, never copied or released there
  HttpRequest::Type type;
  std::string url;
  std::string body;
  std::vector<std::string> headers;
  long connectTimeout;
  long readTimeout;
};

struct HttpClient::Result {
  bool succeeded = false;
  long code = 0;
  std::string data;
  std::string error;
};

HttpClient& HttpClient::shared() {
  static HttpClient client;
  return client;
}

HttpClient::HttpClient() : pending_(std::make_shared<std::atomic<int>>(0)) {
  // Answers are posted to the task queue until the very end, so it must outlive this client:
  // statics are destroyed in the reverse order of their construction.
  TaskQueue::shared();
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

// The order matters: stopping_ changes under the mutex so that no worker misses it between testing
// and sleeping, and abort_ cuts running transfers short. Only after the joins are the leftover
// jobs released, on this thread, and curl shut down.
HttpClient::~HttpClient() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  abort_ = true;
  wake_.notify_all();
  for (std::thread& worker : workers_)
    worker.join();
  jobs_.clear();
  abandoned_.clear();
  curl_global_cleanup();
}

void HttpClient::setTimeoutForConnect(int seconds) {
  connectTimeout_ = seconds < 1 ? 1 : seconds;
}

// This limit covers connecting too: with 30 for connect and 10 for read, a transfer ends after 10
// seconds at the latest.
void HttpClient::setTimeoutForRead(int seconds) {
  readTimeout_ = seconds < 1 ? 1 : seconds;
}

void HttpClient::send(RefPtr<HttpRequest> request) {
  if (!request) {
    log("HttpClient: send without a request");
    return;
  }
  auto job = std::make_unique<Job>();
  job->type = request->getRequestType();
  job->url = request->getUrl();
  job->body = request->getRequestData();
  job->headers = request->getHeaders();
  job->connectTimeout = connectTimeout_;
  job->readTimeout = readTimeout_;
  {
    std::lock_guard<std::mutex> lock(recordMutex_);
    // The tag is read here, before the request is moved into the job below.
    records_.push_back(
        {methodName(job->type), job->url, job->body, request->getTag(), job->headers});
    if (records_.size() > kMaxRecords)
      records_.pop_front();
  }
  job->request = std::move(request);
  // Counted before a worker can see the job, so an answer cannot lower the count before its
  // request has raised it.
  ++*pending_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The threads start with the first request; a client that never sends has none.
    if (workers_.empty()) {
      for (int i = 0; i < kWorkerCount; ++i)
        workers_.emplace_back([this] { workerLoop(); });
    }
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

std::vector<HttpClient::Record> HttpClient::sentRequests() const {
  std::lock_guard<std::mutex> lock(recordMutex_);
  return {records_.begin(), records_.end()};
}

void HttpClient::clearSentRequests() {
  std::lock_guard<std::mutex> lock(recordMutex_);
  records_.clear();
}

namespace {

// Everything an answer needs on the engine thread. Whoever drops the last reference (the task
// after running, or a cleared queue) settles the pending count, so tests waiting on it never
// hang on an answer that was thrown away.
struct Delivery {
  RefPtr<HttpRequest> request;
  bool succeeded = false;
  long code = 0;
  std::string data;
  std::string error;
  std::shared_ptr<std::atomic<int>> pending;
  // Set once the task has settled the count itself, so the destructor does not lower it again.
  bool counted = false;

  ~Delivery() {
    if (!counted)
      --*pending;
  }
};

}  // namespace

void HttpClient::workerLoop() {
  for (;;) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_)
        return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    Result result = perform(*job);
    // A transfer cut short at exit posts no answer. Its job is parked so that the request is
    // released by the destructor's thread instead of this one.
    if (abort_) {
      std::lock_guard<std::mutex> lock(mutex_);
      abandoned_.push_back(std::move(job));
      return;
    }
    auto delivery = std::make_shared<Delivery>();
    delivery->request = std::move(job->request);
    delivery->succeeded = result.succeeded;
    delivery->code = result.code;
    delivery->data = std::move(result.data);
    delivery->error = std::move(result.error);
    delivery->pending = pending_;
    // Moving the delivery into the closure leaves this thread without a reference, so it cannot be
    // the one that releases the request.
    TaskQueue::shared().post([d = std::move(delivery)] {
      RefPtr<HttpRequest> request = d->request;
      auto response = makeRef<HttpResponse>(request, d->succeeded, d->code, std::move(d->data),
                                            std::move(d->error));
      // Taken off the request before the call, so the callback may reuse the request; the local
      // copies keep the target alive until the callback returns.
      RefPtr<Ref> target = request->getTarget();
      HttpRequest::Callback callback = request->getCallback();
      request->clearResponseCallback();
      if (callback)
        callback(&HttpClient::shared(), response.get());
      d->counted = true;
      // Lowered after the callback, so pendingCount() read inside a callback still includes the
      // request being answered.
      --*d->pending;
    });
  }
}

// Runs one blocking transfer on the calling worker. It reads only the job and abort_, so two
// workers can be in here at once.
HttpClient::Result HttpClient::perform(const Job& job) const {
  Result result;
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.error = "cannot start a transfer";
    return result;
  }
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  Body body;

  curl_easy_setopt(curl, CURLOPT_URL, job.url.c_str());
  // Keeps curl from using signals for its time-outs, which would be unsafe with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, job.connectTimeout);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, job.readTimeout);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  // The progress hook is how a transfer in flight is cut short when the process exits.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkAbort);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&abort_));

  curl_slist* headers = nullptr;
  for (const std::string& h : job.headers)
    headers = curl_slist_append(headers, h.c_str());
  // Without this, curl holds back larger bodies waiting for a "100 Continue" the server may
  // never send.
  if (!hasHeader(job.headers, "Expect:"))
    headers = curl_slist_append(headers, "Expect:");
  // Curl keeps only the pointer, so the list is freed after the transfer.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

  bool sendsBody = job.type == HttpRequest::Type::POST || job.type == HttpRequest::Type::PUT ||
                   (job.type == HttpRequest::Type::DELETE && !job.body.empty());
  if (job.type == HttpRequest::Type::GET) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (job.type != HttpRequest::Type::POST) {
    // Supplying post fields makes curl send a POST; this replaces just the verb, so PUT and DELETE
    // bodies travel the same way.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, methodName(job.type));
  }
  if (sendsBody) {
    // The explicit size keeps embedded zeros in the body. Curl does not copy the data, which stays
    // valid because the job outlives the transfer.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, job.body.data());
  }

  CURLcode rc = curl_easy_perform(curl);
  // Asked for even after a failure, so a status that arrived before the break is kept; it stays 0
  // when none did.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.code);
  result.succeeded = rc == CURLE_OK;
  if (!result.succeeded) {
    if (body.overflow) {
      result.error = "response larger than " + std::to_string(kMaxResponseBytes) + " bytes";
    } else {
      result.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
    }
  }
  // After a failure this holds whatever part of the body had arrived.
  result.data = std::move(body.data);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

}  // namespace engine
