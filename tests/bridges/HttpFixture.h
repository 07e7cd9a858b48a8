// A screen that asks the loopback server and keeps what its answer handler saw, on an engine with
// a recording host (for the loading overlay).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/bridges/GameServerApi.h"
#include "game/bridges/HttpRequests.h"
#include "platform/engine/scene/Node.h"
#include "platform/engine/services/HttpClient.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestHost.h"

namespace menus_test {

using Reply = testing_support::LoopbackHttpServer::Reply;
using Wire = testing_support::LoopbackHttpServer::Request;

class AskingScreen : public engine::Node {
 public:
  static engine::RefPtr<AskingScreen> create() { return engine::createNode<AskingScreen>(); }
  // Reports destruction through the caller's bool, so that bool must outlive the screen; tests
  // declare it before the RefPtr they hold.
  ~AskingScreen() override {
    if (gone)
      *gone = true;
  }

  // The answer is read here with whatever rule holds at that moment, so a test must set rule
  // before it drains. Storing comes before the callback, which can therefore already find the
  // answer in the list.
  void onHttpRequestCompleted(engine::HttpClient*, engine::HttpResponse* response) {
    answers.push_back(std::make_shared<HttpAnswer>(HttpAnswer::read(response, rule)));
    if (onAnswer)
      onAnswer(*answers.back());
  }

  AnswerRule rule = AnswerRule::AnySuccess;
  std::function<void(const HttpAnswer&)> onAnswer;
  std::vector<std::shared_ptr<HttpAnswer>> answers;
  bool* gone = nullptr;
};

class HttpFixture : public testing_support::EngineFixture {
 protected:
  // The HTTP client is shared by the whole process, so known time-outs are set after the engine is
  // up; tests compare against this 30.
  void SetUp() override {
    EngineFixture::SetUp();
    engine::HttpClient::shared().setTimeoutForConnect(30);
    engine::HttpClient::shared().setTimeoutForRead(60);
  }
  void TearDown() override {
    // Answers still under way are drained first, while the engine and the host exist; otherwise
    // they could reach a later test. The URLs and time-outs changed by tests are then put back
    // before the engine goes.
    testing_support::drainHttpAnswers();
    engine::HttpClient::shared().setTimeoutForConnect(30);
    engine::HttpClient::shared().setTimeoutForRead(60);
    setProbeUrl("");
    GameServer::setUrl("");
    EngineFixture::TearDown();
  }

  // Our headers as they arrived, in order, leaving out those the transport adds.
  static std::vector<std::string> ourHeaders(const Wire& wire) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : wire.headers) {
      if (name == "Cache-Control" || name == "Pragma" || name == "Expires" ||
          name == "Content-Type")
        lines.push_back(name + ": " + value);
    }
    return lines;
  }
  int hostCallCount(const std::string& name) const {
    return static_cast<int>(host.callsTo(name).size());
  }
  // Builds an address on a loopback port that nobody listens on, so a connection attempt is
  // refused at once instead of timing out.
  static std::string refusedUrl() {
    return "http://127.0.0.1:" + std::to_string(testing_support::unusedLoopbackPort()) + "/";
  }

  testing_support::TestHost host;
};

}  // namespace menus_test
