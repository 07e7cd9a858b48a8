// The game server over HTTP on every store back end: each operation's answer as the game reads
// it, the server's own rules, and refused requests that change nothing.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <regex>
#include <set>
#include <string>

#include "server/game/GameService.h"
#include "tests/server/StoreBackends.h"
#include "tests/support/SocialProviderStandIn.h"

namespace server_test {
namespace {

std::string member(const std::string& json, const char* name) {
  rapidjson::Document d;
  d.Parse(json.c_str());
  if (!d.IsObject() || !d.HasMember(name) || !d[name].IsString())
    return "";
  return d[name].GetString();
}

class GameServerTest : public testing::TestWithParam<StoreBackend> {
 protected:
  GameServerTest()
      : server_(
            GetParam().freshLocation(),
            [this](ludo::server::GameServerOptions& o) { o.socialProviderUrl = provider_.url(); }),
        client_("127.0.0.1", server_.port()) {}

  std::string guest(const std::string& name = "guest1234", int image = 5, int coin = 500) {
    Reply reply =
        post(client_, R"({"flag":"guestJoin","userName":")" + name + R"(","image":)" +
                          std::to_string(image) + R"(,"coin":)" + std::to_string(coin) + "}");
    EXPECT_EQ(reply.status, 200) << reply.body;
    return member(reply.body, "userId");
  }
  ludo::server::Account account(const std::string& id) {
    auto found = server_.store().account(id);
    EXPECT_TRUE(found) << id;
    return found.value_or(ludo::server::Account{});
  }

  testing_support::SocialProviderStandIn provider_;
  InProcessServer server_;
  httplib::Client client_;
};

TEST_P(GameServerTest, EveryOperationAnswersTheMembersTheGameReads) {
  Reply joined =
      post(client_, R"({"flag":"guestJoin","userName":"guest1234","image":5,"coin":500})");
  std::string id = member(joined.body, "userId");
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
  EXPECT_EQ(joined.status, 200);
  EXPECT_EQ(joined.body,
            R"({"userId":")" + id + R"(","userName":"guest1234","image":5,"coin":500})");

  EXPECT_EQ(post(client_, R"({"flag":"updateInfo","userId":")" + id +
                              R"(","userName":"Neo","coin":500,"image":7})")
                .body,
            R"({"result":true,"userId":")" + id + R"("})");
  EXPECT_EQ(post(client_, R"({"flag":"bonus","userId":")" + id + R"(","coin":300})").body,
            R"({"coin":800})");
  EXPECT_EQ(
      post(client_, R"({"flag":"updateWinLossInfo","userId":")" + id + R"(","wins":1,"loss":0})")
          .body,
      R"({"result":true,"wins":0,"loss":0})");
  Reply room = post(client_, R"({"flag":"createRoomCode","userId":")" + id + R"("})");
  std::string code = member(room.body, "code");
  EXPECT_TRUE(std::regex_match(code, std::regex("[A-Z0-9]{1,10}"))) << code;
  EXPECT_EQ(room.body, R"({"result":true,"code":")" + code + R"("})");

  ludo::server::Account stored = account(id);
  EXPECT_EQ(stored.name, "Neo");
  EXPECT_EQ(stored.image, 7);
  EXPECT_EQ(stored.coins, 800);
  EXPECT_EQ(server_.store().roomCodeOwner(code, server_.now()), id);

  provider_.issue("tok-77", "77", "Ann Lee");
  Reply social = post(
      client_,
      R"({"flag":"facebookJoin","userName":"Ann Lee","userId":"","fbId":"77","image":0,"coin":500,"accessToken":"tok-77"})");
  std::string socialId = member(social.body, "userId");
  EXPECT_EQ(social.body, R"({"showoption":false,"fbId":"77","userId":")" + socialId +
                             R"(","userName":"Ann Lee","image":0,"coin":500})");
  // The guest's device signs in with the same identity: the player chooses, and keeps the
  // identity's account ("addold"), which takes the guest's coins along.
  Reply choose = post(client_, R"({"flag":"facebookJoin","userName":"Ann Lee","userId":")" + id +
                                   R"(","fbId":"77","image":0,"coin":500,"accessToken":"tok-77"})");
  EXPECT_EQ(choose.body, R"({"showoption":true,"fbId":"77","userId":")" + socialId +
                             R"(","userName":"Ann Lee","image":0,"coin":500})");
  Reply replaced = post(client_, R"({"flag":"replace","result":"addold","userId":")" + id +
                                     R"(","fbId":"77","accessToken":"tok-77"})");
  EXPECT_EQ(replaced.body, R"({"fbId":"77","userId":")" + socialId +
                               R"(","userName":"Ann Lee","image":0,"coin":1300})");
}

INSTANTIATE_TEST_SUITE_P(Backends, GameServerTest, testing::ValuesIn(storeBackends()), backendName);

}  // namespace
}  // namespace server_test
