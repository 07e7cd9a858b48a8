// Request bodies as a client could post them to the game server's operations, over a fresh
// SQLite store: a few bodies in a row, where "@id" in a body stands for the account id the
// server gave out last, so that later requests act on an account that exists.
#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "server/game/GameService.h"
#include "server/store/SqliteStore.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestPaths.h"

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  using namespace ludo::server;
  static const std::string dir = testing_support::makeTempDir("fuzz-game-server");
  // Social sign-in asks a provider on loopback that refuses every connection.
  static const auto provider = std::make_shared<const SocialProvider>(
      "http://127.0.0.1:" + std::to_string(testing_support::unusedLoopbackPort()));
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    fs::remove_all(entry.path(), ec);

  FuzzedDataProvider in(data, size);
  std::int64_t now = 1766534400 + in.ConsumeIntegralInRange<std::int64_t>(0, 3 * 86400);
  std::string lastId = "0123456789abcdef0123456789abcdef";
  {
    SqliteStore store(dir + "/server.sqlite");
    GameService service(store, provider, [&now] { return now; });
    for (int requests = 0; requests < 6 && in.remaining_bytes() > 0; ++requests) {
      const std::string body = replaceAll(in.ConsumeRandomLengthString(1024), "@id", lastId);
      const Answer answer = service.handle(body);
      // Every answer is a JSON object; only a failing store may give a server error, and this
      // one is healthy.
      rapidjson::Document doc;
      doc.Parse(answer.body.c_str(), answer.body.size());
      if (doc.HasParseError() || !doc.IsObject() || answer.status >= 500 || answer.status < 200)
        __builtin_trap();
      if (doc.HasMember("userId") && doc["userId"].IsString())
        lastId = doc["userId"].GetString();
      now += in.ConsumeIntegralInRange<std::int64_t>(0, 90000);
    }
  }
  return 0;
}
