/*
 * Drives the HTTP client against a small loopback server and checks both ends: what arrived on the
 * wire and what the callback was given. The worker posts each answer to the shared task queue, and
 * the callback runs when the test runs that queue, so the tests send, then drain or run the queue,
 * and then look at the result. Client and queue are shared between tests, so the fixture clears
 * leftovers beforehand and resets the timeouts afterwards.
 */
#include "platform/engine/services/HttpClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/services/TaskQueue.h"
#include "tests/support/LoopbackHttpServer.h"

namespace {

using engine::HttpClient;
using engine::HttpRequest;
using engine::HttpResponse;
using engine::RefPtr;
using engine::TaskQueue;
using testing_support::LoopbackHttpServer;

const std::vector<std::string> kJsonHeaders = {"Cache-Control: no-cache, no-store, must-revalidate",
                                               "Pragma: no-cache", "Expires: 0",
                                               "Content-Type: application/json"};

// A copy of what the callback saw, readable after the response is gone. The code starts at -1
// because 0 is what a request without any reply reports, so an answer that never came cannot pass
// for a failed one.
struct Answer {
  bool delivered = false;
  bool succeeded = false;
  long code = -1;
  std::string data, error, tag;
  std::thread::id thread;
};

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TaskQueue::shared().clear();
    HttpClient::shared().clearSentRequests();
  }
  void TearDown() override {
    testing_support::drainHttpAnswers();
    // The client is shared, so a read timeout shortened by one test would otherwise carry over
    // into the next.
    HttpClient::shared().setTimeoutForConnect(30);
    HttpClient::shared().setTimeoutForRead(60);
  }

  // The callback writes through the raw `answer` pointer, so that object must outlive the
  // delivery. The tests keep it on their stack and drain or run the queue before it goes out of
  // scope.
  RefPtr<HttpRequest> request(HttpRequest::Type type, const std::string& url, Answer* answer,
                              const std::string& tag = "") {
    RefPtr<HttpRequest> r = HttpRequest::create();
    r->setRequestType(type);
    r->setUrl(url);
    r->setTag(tag);
    r->setResponseCallback([answer](HttpClient*, HttpResponse* response) {
      answer->delivered = true;
      answer->succeeded = response->isSucceed();
      answer->code = response->getResponseCode();
      answer->data = response->getResponseData();
      answer->error = response->getErrorBuffer();
      answer->tag = response->getHttpRequest()->getTag();
      answer->thread = std::this_thread::get_id();
    });
    return r;
  }

  // Waits, without running the task queue, until the worker has posted the answer.
  static bool waitForPostedAnswer() {
    // Gives up after 10000 naps of a millisecond, at least ten seconds, so a lost answer fails the
    // test instead of hanging it.
    for (int i = 0; i < 10000 && TaskQueue::shared().pendingCount() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return TaskQueue::shared().pendingCount() > 0;
  }
};

TEST_F(HttpClientTest, PostSendsBodyAndHeadersExactlyAndEchoComesBack) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) {
    return LoopbackHttpServer::Reply{200, r.body, {{"Content-Type", "application/json"}}};
  });
  // Raw UTF-8 and an embedded zero: the body goes out byte for byte.
  const char kBody[] = "{\"flag\":\"guestJoin\",\"userName\":\"Zo\xc3\xab\"}\0!";
  // The size of the array counts the closing zero that the compiler adds; taking one off drops
  // that zero but keeps the embedded one and the "!" after it. Measuring the text as a C string
  // would stop at the brace.
  const std::string body(kBody, sizeof kBody - 1);
  Answer answer;
  RefPtr<HttpRequest> r =
      request(HttpRequest::Type::POST, server.url("/api?x=1"), &answer, "guestJoin");
  r->setRequestData(body.data(), body.size());
  r->setHeaders(kJsonHeaders);
  HttpClient::shared().send(r);
  // A request counts as pending until its callback has run, so this is 1 even if the worker has
  // already finished.
  EXPECT_EQ(HttpClient::shared().pendingCount(), 1);
  ASSERT_TRUE(testing_support::drainHttpAnswers());

  ASSERT_EQ(server.requestCount(), 1u);
  LoopbackHttpServer::Request got = server.requests()[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.path, "/api");
  EXPECT_EQ(got.query, "x=1");
  EXPECT_EQ(got.body, body);
  EXPECT_EQ(got.header("Content-Length"), std::to_string(body.size()));
  // An Expect header asks the server for an interim reply before the body is sent, and the request
  // must not carry one.
  EXPECT_EQ(got.header("Expect"), "");
  // Our headers arrive in our order, none repeated or rewritten.
  std::vector<std::string> ours;
  // Headers the client adds by itself are passed over. A repeated header would show up as an extra
  // entry and a rewritten one would be missing, so comparing the whole list catches both, as well
  // as a changed order.
  for (const auto& [name, value] : got.headers) {
    std::string line = name + ": " + value;
    for (const std::string& h : kJsonHeaders) {
      if (line == h)
        ours.push_back(line);
    }
  }
  EXPECT_EQ(ours, kJsonHeaders);

  EXPECT_TRUE(answer.delivered);
  EXPECT_TRUE(answer.succeeded);
  EXPECT_EQ(answer.code, 200);
  EXPECT_EQ(answer.data, body);
  EXPECT_EQ(answer.tag, "guestJoin");
  // The callback must run on the thread that drained the queue, not on the worker.
  EXPECT_EQ(answer.thread, std::this_thread::get_id());

  std::vector<HttpClient::Record> sent = HttpClient::shared().sentRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].url, server.url("/api?x=1"));
  EXPECT_EQ(sent[0].body, body);
  EXPECT_EQ(sent[0].tag, "guestJoin");
  EXPECT_EQ(sent[0].headers, kJsonHeaders);
}

TEST_F(HttpClientTest, MethodsAndBodiesOnTheWire) {
  LoopbackHttpServer server;
  struct Case {
    HttpRequest::Type type;
    const char* body;
    const char* method;
  };
  // The POST with an empty body checks that the method is kept even when there is nothing to send.
  const Case cases[] = {{HttpRequest::Type::GET, "", "GET"},
                        {HttpRequest::Type::PUT, "{\"a\":1}", "PUT"},
                        {HttpRequest::Type::DELETE, "", "DELETE"},
                        {HttpRequest::Type::POST, "", "POST"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    server.clearRequests();
    Answer answer;
    RefPtr<HttpRequest> r = request(c.type, server.url("/m"), &answer);
    r->setRequestData(c.body, std::char_traits<char>::length(c.body));
    HttpClient::shared().send(r);
    ASSERT_TRUE(testing_support::drainHttpAnswers());
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].method, c.method);
    EXPECT_EQ(server.requests()[0].body, c.body);
    EXPECT_TRUE(answer.succeeded);
    EXPECT_EQ(answer.code, 200);
  }
}

TEST_F(HttpClientTest, FailuresAndStatusCodesReachTheCallback) {
  LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) {
    LoopbackHttpServer::Reply reply;
    if (r.path == "/error")
      reply = {500, "{\"error\":1}"};
    if (r.path == "/hang")
      reply.hang = true;
    if (r.path == "/to-file")
      reply = {302, "", {{"Location", "file:///etc/passwd"}}};
    if (r.path == "/to-http")
      reply = {301, "", {{"Location", "/final"}}};
    if (r.path == "/final")
      reply = {201, "moved here"};
    return reply;
  });
  // Nothing listens on this port, so the connection itself is refused and no status code ever
  // arrives.
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(testing_support::unusedLoopbackPort()) + "/";
  struct Case {
    std::string url;
    bool succeeded;
    long code;
    std::string data;
    int readTimeout = 60;
  };
  // Success means that an HTTP exchange was completed, not that the status was good, so a 500
  // succeeds. The code is 0 when no reply came. A redirect within HTTP is followed and reports the
  // final 201, while one to a file URL is not followed and fails, keeping its own 302.
  const Case cases[] = {
      {server.url("/error"), true, 500, "{\"error\":1}"},
      {refused, false, 0, ""},
      {server.url("/hang"), false, 0, "", /*readTimeout=*/1},
      {server.url("/to-http"), true, 201, "moved here"},
      {server.url("/to-file"), false, 302, ""},
      {"file:///etc/passwd", false, 0, ""},
      {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Set again for every case, so the 1 used for the hanging path does not reach the cases after
    // it.
    HttpClient::shared().setTimeoutForRead(c.readTimeout);
    Answer answer;
    HttpClient::shared().send(request(HttpRequest::Type::GET, c.url, &answer));
    ASSERT_TRUE(testing_support::drainHttpAnswers());
    ASSERT_TRUE(answer.delivered);
    EXPECT_EQ(answer.succeeded, c.succeeded);
    EXPECT_EQ(answer.code, c.code);
    EXPECT_EQ(answer.data, c.data);
    EXPECT_EQ(answer.error.empty(), c.succeeded) << answer.error;
  }
  // A client that took the redirect's file path for a path on the same server would have left such
  // a request here.
  for (const auto& r : server.requests())
    EXPECT_NE(r.path, "/etc/passwd");
}

TEST_F(HttpClientTest, AnswerArrivesOnlyThroughTheTaskQueue) {
  LoopbackHttpServer server;
  Answer answer;
  HttpClient::shared().send(request(HttpRequest::Type::GET, server.url("/"), &answer));
  ASSERT_TRUE(waitForPostedAnswer());
  // Leaves a little time in which a callback wrongly run by the worker would show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(answer.delivered);
  EXPECT_EQ(HttpClient::shared().pendingCount(), 1);

  EXPECT_EQ(TaskQueue::shared().runPending(), 1);
  EXPECT_TRUE(answer.delivered);
  EXPECT_EQ(answer.thread, std::this_thread::get_id());
  EXPECT_EQ(HttpClient::shared().pendingCount(), 0);
}

// Stands for a screen whose only owner is the request it sent.
class Screen : public engine::Ref {
 public:
  // The flag belongs to the test rather than to the object, so it can still be read after the
  // screen is destroyed.
  explicit Screen(bool* alive) : alive_(alive) { *alive_ = true; }
  ~Screen() override { *alive_ = false; }
  void onHttpRequestCompleted(HttpClient*, HttpResponse* response) {
    EXPECT_TRUE(*alive_);
    answered_ = response->isSucceed();
  }
  bool answered_ = false;

 private:
  bool* alive_;
};

TEST_F(HttpClientTest, TargetStaysAliveUntilItsAnswerIsDelivered) {
  LoopbackHttpServer server;
  bool alive = false;
  bool answered = false;
  {
    RefPtr<HttpRequest> r = HttpRequest::create();
    r->setUrl(server.url("/"));
    RefPtr<Screen> screen = engine::makeRef<Screen>(&alive);
    Screen* raw = screen.get();
    // The callback captures a plain pointer, and the screen is passed separately as the target.
    // Capturing the RefPtr would keep the screen alive by itself, and the test would no longer
    // show that the request holds its target.
    r->setResponseCallback(screen, [raw, &answered](HttpClient* c, HttpResponse* response) {
      raw->onHttpRequestCompleted(c, response);
      answered = raw->answered_;
    });
    HttpClient::shared().send(r);
  }
  ASSERT_TRUE(waitForPostedAnswer());
  EXPECT_TRUE(alive) << "only the request holds the screen now";
  TaskQueue::shared().runPending();
  EXPECT_TRUE(answered);
  EXPECT_FALSE(alive) << "released once the answer is out";

  // An answer thrown away with the queue still lets its target go and settles the count.
  {
    RefPtr<HttpRequest> r = HttpRequest::create();
    r->setUrl(server.url("/"));
    r->setResponseCallback(engine::makeRef<Screen>(&alive), [](HttpClient*, HttpResponse*) {
      ADD_FAILURE() << "a cleared answer must not run";
    });
    HttpClient::shared().send(r);
  }
  // The answer has to be in the queue before it is cleared; clearing too early would let the
  // worker post it afterwards, and its callback could still run.
  ASSERT_TRUE(waitForPostedAnswer());
  TaskQueue::shared().clear();
  EXPECT_FALSE(alive);
  EXPECT_EQ(HttpClient::shared().pendingCount(), 0);
}

}  // namespace
