// Posting, the GET twin, the connectivity check and the common steps of an answer handler, seen
// from the loopback server and from the asking screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/base/Log.h"
#include "tests/bridges/HttpFixture.h"

namespace menus_test {
namespace {

using engine::HttpClient;
using testing_support::drainHttpAnswers;
using testing_support::LoopbackHttpServer;

using HttpRequestsTest = HttpFixture;

TEST_F(HttpRequestsTest, PostGoesOutUnderTheOverlayAsGivenAndReachesTheScreenThatAsked) {
  LoopbackHttpServer server([](const Wire&) { return Reply{200, "{\"coin\":5}"}; });
  // Spaced and with raw UTF-8: the helper must not rewrite it.
  const std::string body =
      "{ \"flag\": \"bonus\", \"userId\": \"u-123\", \"fbId\": \"fb-9\", \"userName\": "
      "\"Zo\xc3\xab\" }";
  // Declared before the screen because the screen's destructor writes to it.
  bool gone = false;
  engine::RefPtr<AskingScreen> screen = AskingScreen::create();
  screen->gone = &gone;
  AskingScreen* asked = screen.get();

  postHttpRequest(asked, &AskingScreen::onHttpRequestCompleted, "bonus", server.url("/"), body);

  // Checked before any draining: the overlay has to be up by the time the post returns, not when
  // the answer comes.
  ASSERT_EQ(host.callsTo("ShowLoadingScreen").size(), 1u);
  EXPECT_EQ(host.callsTo("ShowLoadingScreen")[0].args,
            std::vector<host::HostValue>{std::string("Loading...")});
  // A post changes the shared client's connect time-out and leaves it changed; the fixture's
  // TearDown puts 30 back for the next test.
  EXPECT_EQ(HttpClient::shared().getTimeoutForConnect(), kGameServerConnectTimeout);
  std::vector<std::string> log = logLines();
  // Guards the two reads from the end of the log below; with fewer lines, the index size() - 2
  // would wrap around.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "Post Requested");
  // The logged text is a rewritten copy: spaces are gone and both ids are hidden, while the name
  // stays. The body on the wire is compared further down with the original, spaces included.
  EXPECT_EQ(log.back(),
            "postData--- : "
            "{\"flag\":\"bonus\",\"userId\":\"<hidden>\",\"fbId\":\"<hidden>\",\"userName\":"
            "\"Zo\xc3\xab\"}");

  // The screen leaves before the answer: the request alone keeps it until it has heard back.
  screen = nullptr;
  EXPECT_FALSE(gone);
  ASSERT_TRUE(drainHttpAnswers());
  EXPECT_TRUE(gone);

  ASSERT_EQ(server.requestCount(), 1u);
  Wire wire = server.requests()[0];
  EXPECT_EQ(wire.method, "POST");
  EXPECT_EQ(wire.path, "/");
  EXPECT_EQ(wire.body, body);
  EXPECT_EQ(ourHeaders(wire),
            (std::vector<std::string>{"Cache-Control: no-cache, no-store, must-revalidate",
                                      "Pragma: no-cache", "Expires: 0",
                                      "Content-Type: application/json"}));
  // Exactly one dismissal matches the one overlay shown, even though the test had let go of its
  // screen by then.
  EXPECT_EQ(hostCallCount("DismissLoadingScreen"), 1);
  EXPECT_TRUE(messageBoxes().empty());
}

TEST_F(HttpRequestsTest, LoggedBodiesNeverShowAccountIdentifiers) {
  struct Case {
    std::string body, logged;
  };
  // An empty userId stays empty, while a filled one is hidden, even when it is the number 42
  // rather than text. Bodies that are not a JSON object are replaced by their length: userId=u-123
  // is 7 + 5 = 12 bytes. The last row passes its length explicitly to keep the trailing zero byte,
  // which makes 18 + 1 = 19 and stops the text from counting as an object.
  const Case cases[] = {
      {GameServer::facebookJoin("Ann", "", "fb-1", 0, 500).body,
       "{\"flag\":\"facebookJoin\",\"userName\":\"Ann\",\"userId\":\"\",\"fbId\":\"<hidden>\","
       "\"image\":0,\"coin\":500}"},
      {"{\"userId\":42,\"x\":{\"userId\":\"deep\"}}",
       "{\"userId\":\"<hidden>\",\"x\":{\"userId\":\"deep\"}}"},
      {"userId=u-123", "(12 bytes, not a JSON object)"},
      {"[\"u-123\"]", "(9 bytes, not a JSON object)"},
      {std::string("{\"userId\":\"u-123\"}\0", 19), "(19 bytes, not a JSON object)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(bodyForLog(c.body), c.logged);
  }
}

TEST_F(HttpRequestsTest, GetTwinHasItsOwnHeaderOrderAndLeavesTheTimeOutAlone) {
  LoopbackHttpServer server;
  engine::RefPtr<AskingScreen> screen = AskingScreen::create();
  getHttpRequest(screen.get(), &AskingScreen::onHttpRequestCompleted, "probe", server.url("/page"));
  // Still the value from SetUp, whereas a post would have replaced it with
  // kGameServerConnectTimeout.
  EXPECT_EQ(HttpClient::shared().getTimeoutForConnect(), 30);
  EXPECT_EQ(logLines().back(), "Get Requested");
  EXPECT_EQ(hostCallCount("ShowLoadingScreen"), 1);
  ASSERT_TRUE(drainHttpAnswers());

  ASSERT_EQ(server.requestCount(), 1u);
  Wire wire = server.requests()[0];
  EXPECT_EQ(wire.method, "GET");
  EXPECT_EQ(wire.path, "/page");
  EXPECT_EQ(wire.body, "");
  // The order is part of the check: here Content-Type comes first, while a post sends it last.
  // Both lists hold the same four lines.
  EXPECT_EQ(ourHeaders(wire),
            (std::vector<std::string>{"Content-Type: application/json",
                                      "Cache-Control: no-cache, no-store, must-revalidate",
                                      "Pragma: no-cache", "Expires: 0"}));
  ASSERT_EQ(screen->answers.size(), 1u);
  EXPECT_EQ(screen->answers[0]->tag(), "probe");
}

TEST_F(HttpRequestsTest, ConnectivityCheckPassesOnAnyWholeAnswerAndFailsOtherwise) {
  enum class Probe { Answers200, Answers500, Refused, Hangs };
  struct Case {
    const char* name;
    Probe probe;
    bool connected;
  };
  // A 500 counts as connected, since it proves that a server answered; a refused connection and a
  // read time-out do not.
  const Case cases[] = {{"200", Probe::Answers200, true},
                        {"500", Probe::Answers500, true},
                        {"refused", Probe::Refused, false},
                        {"time-out", Probe::Hangs, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server([&](const Wire&) {
      // The handler picks 500 for one row and 200 for the rest. In the hanging row the reply is
      // held back, so its status plays no part.
      Reply reply{c.probe == Probe::Answers500 ? 500 : 200, "<html></html>"};
      reply.hang = c.probe == Probe::Hangs;
      return reply;
    });
    setProbeUrl(c.probe == Probe::Refused ? refusedUrl() : server.url("/"));
    // Replaces the fixture's 60 so that the hanging row ends quickly.
    HttpClient::shared().setTimeoutForRead(1);
    // The recorded host calls and sent requests would otherwise carry over from the previous row
    // and spoil the checks for no overlay and exactly one request.
    host.clearCalls();
    HttpClient::shared().clearSentRequests();

    bool gone = false;
    engine::RefPtr<AskingScreen> screen = AskingScreen::create();
    screen->gone = &gone;
    // A list rather than a single bool, so that a callback that runs twice, or not at all, shows
    // up as a wrong length.
    std::vector<bool> results;
    bool aliveInside = false;
    checkInternetConnection(screen.get(), [&](bool connected) {
      results.push_back(connected);
      // Sampled inside the callback: the test has dropped its reference by then, so this shows
      // that the pending check keeps the screen alive until the callback has run. Afterwards gone
      // must be true, or the screen would have leaked.
      aliveInside = !gone;
    });
    screen = nullptr;
    ASSERT_TRUE(drainHttpAnswers());

    EXPECT_EQ(results, std::vector<bool>{c.connected});
    EXPECT_TRUE(aliveInside);
    EXPECT_TRUE(gone);
    EXPECT_TRUE(host.calls().empty());  // no overlay
    // Read from the client's own record because a refused request does not reach the server; that
    // is also why the server-side checks below skip that row.
    ASSERT_EQ(HttpClient::shared().sentRequests().size(), 1u);
    EXPECT_EQ(HttpClient::shared().sentRequests()[0].method, "GET");
    EXPECT_EQ(HttpClient::shared().sentRequests()[0].tag, "");
    if (c.probe != Probe::Refused) {
      ASSERT_EQ(server.requestCount(), 1u);
      EXPECT_TRUE(ourHeaders(server.requests()[0]).empty());
    }
  }
}

TEST_F(HttpRequestsTest, AnswersAreUsableUnusableOrMalformed) {
  using Kind = HttpAnswer::Kind;
  // 100000 arrays inside one another, held by a single member. The text is valid JSON, so depth
  // alone must neither reject it nor exhaust the stack.
  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  struct Case {
    const char* name;
    int status;
    std::string body;
    const char* tag;
    // The expected kind under AnySuccess, then under OnlyStatus200. The two differ in just one
    // row: a 201 with a good object is usable under the first and unusable under the second.
    Kind anySuccess;
    Kind only200;
    bool refused = false;
    bool hangs = false;
  };
  // A failed status or transport gives Unusable before the body matters, so the 500 row is not
  // Malformed despite its good object. A success with a bad body, or with an empty tag, is
  // Malformed. The zero-byte row gives its length, 10 + 1 + 1 = 12, since a plain literal would
  // end at the zero and look like a good object. The status 0 of the refused row is not used, as
  // no server is asked.
  const Case cases[] = {
      {"200 object", 200, "{\"coin\":5}", "bonus", Kind::Usable, Kind::Usable},
      {"201 object", 201, "{\"coin\":5}", "bonus", Kind::Usable, Kind::Unusable},
      {"500 object", 500, "{\"coin\":5}", "bonus", Kind::Unusable, Kind::Unusable},
      {"404 object", 404, "{\"coin\":5}", "bonus", Kind::Unusable, Kind::Unusable},
      {"not JSON", 200, "<html>busy</html>", "bonus", Kind::Malformed, Kind::Malformed},
      {"empty body", 200, "", "bonus", Kind::Malformed, Kind::Malformed},
      {"array", 200, "[1,2]", "bonus", Kind::Malformed, Kind::Malformed},
      {"number", 200, "7", "bonus", Kind::Malformed, Kind::Malformed},
      {"zero byte", 200, std::string("{\"coin\":5}\0{", 12), "bonus", Kind::Malformed,
       Kind::Malformed},
      {"bad UTF-8", 200, "{\"userName\":\"\xff\xfe\"}", "bonus", Kind::Malformed, Kind::Malformed},
      {"deep nesting", 200, deep, "bonus", Kind::Usable, Kind::Usable},
      {"no tag", 200, "{\"coin\":5}", "", Kind::Malformed, Kind::Malformed},
      {"refused", 0, "", "bonus", Kind::Unusable, Kind::Unusable, true},
      {"time-out", 200, "{\"coin\":5}", "bonus", Kind::Unusable, Kind::Unusable, false, true},
  };
  // Keeps the time-out row short; it runs twice, once per rule.
  HttpClient::shared().setTimeoutForRead(1);
  for (const Case& c : cases) {
    for (AnswerRule rule : {AnswerRule::AnySuccess, AnswerRule::OnlyStatus200}) {
      SCOPED_TRACE(std::string(c.name) +
                   (rule == AnswerRule::AnySuccess ? " / any success" : " / only 200"));
      LoopbackHttpServer server([&](const Wire&) {
        Reply reply{c.status, c.body};
        reply.hang = c.hangs;
        return reply;
      });
      host.clearCalls();
      engine::RefPtr<AskingScreen> screen = AskingScreen::create();
      // Has to be set before the drain, because the handler reads the answer under the rule it
      // finds then.
      screen->rule = rule;
      postHttpRequest(screen.get(), &AskingScreen::onHttpRequestCompleted, c.tag,
                      c.refused ? refusedUrl() : server.url("/"), "{}");
      ASSERT_TRUE(drainHttpAnswers());

      ASSERT_EQ(screen->answers.size(), 1u);
      const HttpAnswer& answer = *screen->answers[0];
      EXPECT_EQ(answer.kind(), rule == AnswerRule::AnySuccess ? c.anySuccess : c.only200);
      EXPECT_EQ(answer.tag(), c.tag);
      // object() can be called for an unusable answer too and then gives an object without
      // members, so handlers need no null check. The usable rows hold exactly one member each.
      if (answer.isUsable()) {
        EXPECT_TRUE(answer.object().IsObject());
        EXPECT_EQ(answer.object().MemberCount(), 1u);
      } else {
        EXPECT_EQ(answer.object().MemberCount(), 0u);
      }
      // The overlay goes, whatever came back; the helpers themselves show nothing.
      EXPECT_EQ(hostCallCount("DismissLoadingScreen"), 1);
      EXPECT_TRUE(messageBoxes().empty());
    }
  }
  // A null response gets a kind of its own, apart from a failed request, which gives Unusable.
  EXPECT_EQ(HttpAnswer::read(nullptr).kind(), HttpAnswer::Kind::Missing);
}

TEST_F(HttpRequestsTest, MembersAreReadByNameAndType) {
  auto doc = parseJsonObject(
      "{\"name\":\"Zo\xc3\xab\",\"nul\":\"a\\u0000b\",\"n\":-7,\"big\":2147483648,\"half\":2.5,"
      "\"word\":\"5\",\"yes\":true,\"no\":false,\"textTrue\":\"true\",\"one\":1}");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(readText(*doc, "name"), "Zo\xc3\xab");
  EXPECT_EQ(readText(*doc, "nul"), std::string("a\0b", 3));
  EXPECT_EQ(readText(*doc, "missing"), std::nullopt);
  EXPECT_EQ(readText(*doc, "n"), std::nullopt);
  EXPECT_EQ(readInt(*doc, "n"), -7);
  // A missing number reads as 0, but one of the wrong type reads as no value, so callers can tell
  // the two apart. For text, both cases give no value.
  EXPECT_EQ(readInt(*doc, "missing"), 0);
  for (const char* wrong : {"big", "half", "word", "yes"}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(readInt(*doc, wrong), std::nullopt);
  }
  // Just the JSON literal true counts; the text "true", the number 1 and a missing member read as
  // false.
  EXPECT_TRUE(readBool(*doc, "yes"));
  for (const char* notTrue : {"no", "textTrue", "one", "missing"}) {
    SCOPED_TRACE(notTrue);
    EXPECT_FALSE(readBool(*doc, notTrue));
  }
}

}  // namespace
}  // namespace menus_test
