// The game server's own rules and its refusals, over HTTP on every store back end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <rapidjson/document.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "server/game/GameService.h"
#include "tests/server/StoreBackends.h"
#include "tests/support/SocialProviderStandIn.h"

namespace server_test {
namespace {

using ludo::server::Account;
using ludo::server::GameRules;

std::string text(const std::string& json, const char* name) {
  rapidjson::Document d;
  d.Parse(json.c_str());
  return d.IsObject() && d.HasMember(name) && d[name].IsString() ? d[name].GetString() : "";
}

int number(const std::string& json, const char* name) {
  rapidjson::Document d;
  d.Parse(json.c_str());
  return d.IsObject() && d.HasMember(name) && d[name].IsInt() ? d[name].GetInt() : -1;
}

class GameServerRulesTest : public testing::TestWithParam<StoreBackend> {
 protected:
  GameServerRulesTest()
      : server_(
            GetParam().freshLocation(),
            [this](ludo::server::GameServerOptions& o) { o.socialProviderUrl = provider_.url(); }),
        client_("127.0.0.1", server_.port()) {}

  std::string guest(int coin = 500, const std::string& name = "guest1234") {
    Reply reply = post(client_, R"({"flag":"guestJoin","userName":")" + name +
                                    R"(","image":5,"coin":)" + std::to_string(coin) + "}");
    EXPECT_EQ(reply.status, 200) << reply.body;
    return text(reply.body, "userId");
  }
  Reply call(const std::string& flag, const std::string& members) {
    return post(client_, R"({"flag":")" + flag + "\"," + members + "}");
  }
  Reply bonus(const std::string& id, int coin) {
    return call("bonus", R"("userId":")" + id + R"(","coin":)" + std::to_string(coin));
  }
  Reply socialJoin(const std::string& deviceId, const std::string& fbId, const std::string& token) {
    return call("facebookJoin", R"("userName":"Ann","userId":")" + deviceId + R"(","fbId":")" +
                                    fbId + R"(","image":0,"coin":500,"accessToken":")" + token +
                                    "\"");
  }
  Account account(const std::string& id) {
    auto found = server_.store().account(id);
    EXPECT_TRUE(found) << id;
    return found.value_or(Account{});
  }

  testing_support::SocialProviderStandIn provider_;
  InProcessServer server_;
  httplib::Client client_;
};

// A new guest starts with what a new player has on the device: a claim of more is cut to it, one
// of fewer (a device that spent some offline) is kept.
TEST_P(GameServerRulesTest, ANewGuestStartsWithTheStartingBalanceAtMost) {
  const std::pair<int, int> cases[] = {{500, 500}, {120, 120},  {0, 0},           {-40, 0},
                                       {501, 500}, {5000, 500}, {2147483647, 500}};
  for (auto [reported, balance] : cases) {
    SCOPED_TRACE(reported);
    std::string id = guest(reported);
    EXPECT_EQ(account(id).coins, balance);
  }
}

TEST_P(GameServerRulesTest, AccountIdsAreLongRandomLettersAndDigits) {
  std::set<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    std::string id = guest();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 50u);
}

TEST_P(GameServerRulesTest, TheClientNeverSetsABalanceOrTotals) {
  std::string id = guest(500);
  EXPECT_EQ(
      call("updateInfo", R"("userId":")" + id + R"(","userName":"Neo","coin":999999,"image":3)")
          .status,
      200);
  EXPECT_EQ(call("updateWinLossInfo", R"("userId":")" + id + R"(","wins":50,"loss":0)").body,
            R"({"result":true,"wins":0,"loss":0})");
  // The match server's settlement is what counts.
  ASSERT_TRUE(server_.store().settleMatch({"m1", {{id, 200, true, false}}, "{}"}));
  EXPECT_EQ(call("updateWinLossInfo", R"("userId":")" + id + R"(","wins":0,"loss":9)").body,
            R"({"result":true,"wins":1,"loss":0})");
  Account stored = account(id);
  EXPECT_EQ(stored.coins, 700);
  EXPECT_EQ(stored.name, "Neo");
  EXPECT_EQ(stored.image, 3);
}

TEST_P(GameServerRulesTest, TheBonusPaysAWheelPrizeOncePerDay) {
  std::string id = guest(500);
  // Amounts the wheel cannot land on pay nothing and do not use up the day.
  for (int amount : {0, 50, 150, 1100, -100, 2147483600})
    EXPECT_EQ(bonus(id, amount).body, R"({"coin":500})") << amount;
  EXPECT_EQ(bonus(id, 1000).body, R"({"coin":1500})");
  EXPECT_EQ(bonus(id, 100).body, R"({"coin":1500})");
  server_.now() += 86400;
  EXPECT_EQ(bonus(id, 100).body, R"({"coin":1600})");
  EXPECT_EQ(bonus(id, 100).body, R"({"coin":1600})");
}

TEST_P(GameServerRulesTest, RoomCodesAreShortUniqueAndExpire) {
  std::string id = guest();
  std::set<std::string> codes;
  for (int i = 0; i < 100; ++i) {
    Reply reply = call("createRoomCode", R"("userId":")" + id + "\"");
    std::string code = text(reply.body, "code");
    EXPECT_TRUE(std::regex_match(code, std::regex("[A-Z0-9]{1,10}"))) << code;
    codes.insert(code);
  }
  EXPECT_EQ(codes.size(), 100u);
  const std::string& code = *codes.begin();
  EXPECT_EQ(server_.store().roomCodeOwner(code, server_.now() + GameRules::kRoomCodeLifetime - 1),
            id);
  EXPECT_FALSE(server_.store().roomCodeOwner(code, server_.now() + GameRules::kRoomCodeLifetime));
}

TEST_P(GameServerRulesTest, ASocialIdNeedsTheProvidersWord) {
  provider_.issue("tok-ann", "77", "Ann");
  provider_.issue("tok-bob", "88", "Bob");
  std::string device = guest(300);
  // No token, a token the provider does not know, and a token for someone else.
  for (std::string token : {"", "forged", "tok-bob"}) {
    Reply refused = socialJoin(device, "77", token);
    EXPECT_EQ(refused.status, 403) << token;
    EXPECT_FALSE(server_.store().accountByFbId("77"));
  }
  Reply joined = socialJoin(device, "77", "tok-ann");
  EXPECT_EQ(joined.status, 200) << joined.body;
  // The device's account takes on the identity, coins and all.
  EXPECT_EQ(text(joined.body, "userId"), device);
  EXPECT_EQ(server_.store().accountByFbId("77")->id, device);
  EXPECT_EQ(number(joined.body, "coin"), 300);
}

TEST_P(GameServerRulesTest, ReplaceKeepsEveryCoinAndOneAccountPerSocialId) {
  provider_.issue("tok-ann", "77", "Ann");
  for (const char* choice : {"addold", "addnew"}) {
    SCOPED_TRACE(choice);
    server_.now() += 1;
    std::string social = text(socialJoin("", "77", "tok-ann").body, "userId");
    // Leave the earlier round's account with no social id behind.
    ASSERT_EQ(server_.store().accountByFbId("77")->id, social);
    std::int64_t before = account(social).coins;
    std::string device = guest(400, "Dev");
    Reply choose = socialJoin(device, "77", "tok-ann");
    ASSERT_EQ(text(choose.body, "userId"), social);
    ASSERT_NE(choose.body.find(R"("showoption":true)"), std::string::npos);

    std::string members =
        std::string(choice) == "addold"
            ? R"("result":"addold","userId":")" + device + R"(","fbId":"77")"
            : R"("result":"addnew","coin":1,"userName":"X","image":0,"userId":")" + device +
                  R"(","fbId":"77")";
    Reply forged = call("replace", members + R"(,"accessToken":"forged")");
    EXPECT_EQ(forged.status, 403);
    Reply replaced = call("replace", members + R"(,"accessToken":"tok-ann")");
    ASSERT_EQ(replaced.status, 200) << replaced.body;

    std::string kept = std::string(choice) == "addold" ? social : device;
    std::string left = std::string(choice) == "addold" ? device : social;
    EXPECT_EQ(text(replaced.body, "userId"), kept);
    EXPECT_EQ(number(replaced.body, "coin"), before + 400);
    EXPECT_EQ(account(kept).coins, before + 400);
    EXPECT_EQ(account(left).coins, 0);
    EXPECT_EQ(account(left).fbId, "");
    EXPECT_EQ(server_.store().accountByFbId("77")->id, kept);
    EXPECT_EQ(text(replaced.body, "fbId"), "77");
  }
}

TEST_P(GameServerRulesTest, BadRequestsAreRefusedWithA4xxAndChangeNothing) {
  provider_.issue("tok-ann", "77", "Ann");
  std::string id = guest(500);
  Account before = account(id);
  const std::string u = R"("userId":")" + id + "\"";
  struct Case {
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"", 400},
      {"not json", 400},
      {"[1,2]", 400},
      {R"("guestJoin")", 400},
      {R"({"userId":"x"})", 400},
      {R"({"flag":7})", 400},
      {R"({"flag":"deleteEverything"})", 400},
      {R"({"flag":"guestJoin","userName":"a","image":1,"coin":"500"})", 400},
      {R"({"flag":"guestJoin","userName":"a","image":1,"coin":1.5})", 400},
      {R"({"flag":"guestJoin","userName":"a","image":1,"coin":4294967296})", 400},
      {R"({"flag":"guestJoin","userName":"a","image":31,"coin":5})", 400},
      {R"({"flag":"guestJoin","userName":"","image":1,"coin":5})", 400},
      {R"({"flag":"guestJoin","userName":")" + std::string(101, 'a') + R"(","image":1,"coin":5})",
       400},
      {R"({"flag":"guestJoin","image":1,"coin":5})", 400},
      {"{\"flag\":\"guestJoin\",\"userName\":\"bad\xff\",\"image\":1,\"coin\":5}", 400},
      {std::string(7000, '[') + std::string(7000, ']'), 400},
      {R"({"flag":"bonus","userId":"0123456789abcdef0123456789abcdef","coin":100})", 404},
      {R"({"flag":"bonus","userId":"","coin":100})", 404},
      {R"({"flag":"bonus","userId":"../../etc' OR 1=1","coin":100})", 404},
      {R"({"flag":"bonus","userId":42,"coin":100})", 400},
      {R"({"flag":"bonus",)" + u + R"(,"coin":null})", 400},
      {R"({"flag":"updateInfo",)" + u + R"(,"userName":"Neo","coin":0,"image":-1})", 400},
      {R"({"flag":"updateInfo",)" + u + R"(,"userName":["Neo"],"coin":0,"image":2})", 400},
      {R"({"flag":"updateInfo",)" + u + R"(,"userName":"Ne\u0000o","coin":0,"image":2})", 400},
      {R"({"flag":"updateWinLossInfo",)" + u + R"(,"wins":1})", 400},
      {R"({"flag":"createRoomCode","userId":"nobody"})", 404},
      {R"({"flag":"replace","result":"merge",)" + u + R"(,"fbId":"77","accessToken":"tok-ann"})",
       400},
      {R"({"flag":"replace","result":"addold",)" + u + R"(,"fbId":"77","accessToken":"tok-ann"})",
       404},
      {R"({"flag":"facebookJoin","userName":"Ann","userId":"nobody","fbId":"77","image":0,"coin":500,"accessToken":"tok-ann"})",
       404},
      {R"({"flag":"facebookJoin","userName":"Ann","userId":"","fbId":"","image":0,"coin":500,"accessToken":"tok-ann"})",
       400},
      {R"({"flag":"guestJoin","userName":")" + std::string(17000, 'a') + R"(","image":1,"coin":5})",
       413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 120));
    Reply reply = post(client_, c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_FALSE(text(reply.body, "error").empty()) << reply.body;
  }
  Account after = account(id);
  EXPECT_EQ(after.coins, before.coins);
  EXPECT_EQ(after.name, before.name);
  EXPECT_EQ(after.image, before.image);
  EXPECT_FALSE(server_.store().accountByFbId("77"));
  // The day's bonus is still there to claim.
  EXPECT_EQ(bonus(id, 100).body, R"({"coin":600})");

  httplib::Result wrongMethod = client_.Get("/");
  ASSERT_TRUE(wrongMethod);
  EXPECT_GE(wrongMethod->status, 400);
  EXPECT_LT(wrongMethod->status, 500);
  httplib::Result health = client_.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, R"({"status":"ok"})");
}

INSTANTIATE_TEST_SUITE_P(Backends, GameServerRulesTest, testing::ValuesIn(storeBackends()),
                         backendName);

// Without a provider, social sign-in is refused and nothing is made.
TEST(GameServerWithoutProviderTest, SocialSignInIsRefused) {
  InProcessServer server(storeBackends().front().freshLocation());
  httplib::Client client("127.0.0.1", server.port());
  Reply reply = post(
      client,
      R"({"flag":"facebookJoin","userName":"Ann","userId":"","fbId":"77","image":0,"coin":500,"accessToken":"t"})");
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.body, R"({"error":"social sign-in is not configured"})");
  EXPECT_FALSE(server.store().accountByFbId("77"));
}

// One address cannot take more than its share of requests or connections.
TEST(GameServerLimitsTest, RequestsAndConnectionsPerAddressAreCapped) {
  InProcessServer server(storeBackends().front().freshLocation(),
                         [](ludo::server::GameServerOptions& o) {
                           o.requestsPerSecond = 0.001;
                           o.requestBurst = 3;
                           o.maxConnectionsPerAddress = 2;
                           o.idleSeconds = 300;  // the two stay open however slow the machine
                         });
  httplib::Client first("127.0.0.1", server.port());
  first.set_keep_alive(true);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(first.Get("/health")->status, 200);
  httplib::Result limited = first.Get("/health");
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->status, 429);
  EXPECT_EQ(limited->body, R"({"error":"too many requests"})");

  // Two connections stay open; a third is turned away at once.
  httplib::Client second("127.0.0.1", server.port());
  second.set_keep_alive(true);
  EXPECT_EQ(second.Get("/health")->status, 429);
  httplib::Client third("127.0.0.1", server.port());
  httplib::Result refused = third.Get("/health");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 429);
  EXPECT_EQ(refused->body, R"({"error":"too many connections from this host"})");
}

// A crowd of players signing in at once connects faster than one thread accepts: the listening
// socket's queue (which Linux reports for a listening socket in tcpi_sacked) holds them all
// instead of resetting some.
TEST(GameServerLimitsTest, TheListenQueueHoldsABurstOfNewClients) {
  InProcessServer server(storeBackends().front().freshLocation());
  int backlog = -1;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in local{};
    socklen_t length = sizeof local;
    int listening = 0;
    socklen_t flagLength = sizeof listening;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != server.port() ||
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagLength) != 0 || !listening)
      continue;
    tcp_info info{};
    socklen_t infoLength = sizeof info;
    ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoLength), 0);
    backlog = static_cast<int>(info.tcpi_sacked);
  }
  EXPECT_GE(backlog, 128);
}

// A client that sends its request a byte now and then, each in good time, is cut off once the
// request as a whole takes too long; others are served meanwhile.
TEST(GameServerLimitsTest, ATricklingClientIsCutOff) {
  InProcessServer server(storeBackends().front().freshLocation(),
                         [](ludo::server::GameServerOptions& o) { o.requestMilliseconds = 300; });
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(server.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string head = "POST / HTTP/1.1\r\nHost: x\r\nX-Slow: ";
  ASSERT_EQ(send(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  httplib::Client other("127.0.0.1", server.port());
  EXPECT_EQ(other.Get("/health")->status, 200);
  bool cutOff = false;
  for (int i = 0; i < 100 && !cutOff; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char buffer[256];
    cutOff =
        send(fd, "a", 1, MSG_NOSIGNAL) != 1 || recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) == 0;
  }
  close(fd);
  EXPECT_TRUE(cutOff);
}

}  // namespace
}  // namespace server_test
