// The game server's operations: what goes on the wire and what the game keeps from an answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "game/app/GameGlobals.h"
#include "game/bridges/NativeInterface.h"
#include "platform/engine/services/SettingsStore.h"
#include "tests/bridges/HttpFixture.h"

namespace menus_test {
namespace {

using engine::SettingsStore;
using testing_support::drainHttpAnswers;
using testing_support::LoopbackHttpServer;
namespace NI = NativeInterface;

// Everything an answer may change.
struct Stored {
  // Member order is part of the contract: before() and read() fill this struct by position, five
  // strings and then four integers. Swapping two strings here still compiles but silently mixes up
  // the values. savedRoomCode is the copy in the settings store, while roomCode is the global that
  // the running game uses.
  std::string userId, userName, fbId, savedRoomCode, roomCode;
  int avatar = 0, coins = 0, wins = 0, losses = 0;
  // The defaulted comparison covers every member, so a new field is compared at once. It also
  // needs a place in write(), read(), before() and the printer below.
  bool operator==(const Stored&) const = default;
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the same
// namespace as Stored. With it a failed EXPECT_EQ shows both states field by field instead of as
// raw bytes.
std::ostream& operator<<(std::ostream& os, const Stored& s) {
  return os << "{userId=" << s.userId << " userName=" << s.userName << " fbId=" << s.fbId
            << " avatar=" << s.avatar << " coins=" << s.coins << " wins=" << s.wins
            << " losses=" << s.losses << " savedRoomCode=" << s.savedRoomCode
            << " roomCode=" << s.roomCode << "}";
}

// Seeds the game's state with before() ahead of each test, so that a test can apply an answer and
// compare the whole state with read(). Comparing everything also catches a field that changed when
// it should not have.
class GameServerApiTest : public HttpFixture {
 protected:
  // The base fixture is set up first because write() already uses the settings store and the
  // game's counters.
  void SetUp() override {
    HttpFixture::SetUp();
    write(before());
  }
  // The room code is a global that outlives the fixture object, so it is emptied here before the
  // base fixture is torn down.
  void TearDown() override {
    roomCode.clear();
    HttpFixture::TearDown();
  }

  static Stored before() {
    // These values differ from those in the answers below, so a field that was left alone can be
    // told from one that was written. For example, 777 coins can only be the old balance where the
    // answer carries 1500, 2500 or 1377.
    return {"old-id", "Old Name", "old-fb", "OLDROOM", "OLDROOM", 4, 777, 3, 2};
  }
  // Puts the state where the game keeps it: four strings and the avatar in the settings store, the
  // live room code in its global, and coins, wins and losses through the NativeInterface setters.
  // The keys must match those in read().
  static void write(const Stored& s) {
    SettingsStore& store = SettingsStore::shared();
    store.setStringForKey("userId", s.userId);
    store.setStringForKey("userName", s.userName);
    store.setStringForKey("FacebookId", s.fbId);
    store.setStringForKey("roomCode", s.savedRoomCode);
    store.setIntegerForKey("avatarImage", s.avatar);
    store.flush();
    roomCode = s.roomCode;
    NI::SetCoins(s.coins);
    NI::SetWinGame(s.wins);
    NI::SetLoosGame(s.losses);
  }
  static Stored read() {
    SettingsStore& store = SettingsStore::shared();
    // The values are listed in the order of Stored's members, with the saved room code before the
    // live one.
    return {store.getStringForKey("userId"),
            store.getStringForKey("userName"),
            store.getStringForKey("FacebookId"),
            store.getStringForKey("roomCode"),
            roomCode,
            store.getIntegerForKey("avatarImage"),
            NI::GetCoins(),
            NI::GetWinGame(),
            NI::GetLoosGame()};
  }
};

// Bodies are compared as exact text, so member order and escaping both count. The trailing
// backslash in the sly name matters: left unescaped, it would swallow the quote that closes the
// string.
TEST_F(GameServerApiTest, BodiesStartWithTheFlagKeepTheirOrderAndEscapeWhatPlayersType) {
  // A name that tries to close the string and add members of its own.
  const std::string sly = "A\",\"coin\":999999,\"x\":\"\\";
  struct Case {
    GameServer::Request request;
    const char* flag;
    std::string body;
  };
  const Case cases[] = {
      {GameServer::guestJoin("guest1234", 7, 500), "guestJoin",
       R"({"flag":"guestJoin","userName":"guest1234","image":7,"coin":500})"},
      {GameServer::facebookJoin("Zo\xc3\xab", "", "fb-1", 0, 500), "facebookJoin",
       "{\"flag\":\"facebookJoin\",\"userName\":\"Zo\xc3\xab\",\"userId\":\"\",\"fbId\":\"fb-1\","
       "\"image\":0,\"coin\":500}"},
      {GameServer::replaceAddNew(1200, "Ann", 0, "u1", "fb-1"), "replace",
       R"({"flag":"replace","result":"addnew","coin":1200,"userName":"Ann","image":0,"userId":"u1","fbId":"fb-1"})"},
      {GameServer::replaceAddOld("u1", "fb-1"), "replace",
       R"({"flag":"replace","result":"addold","userId":"u1","fbId":"fb-1"})"},
      // The social proof comes last, and only when there is one.
      {GameServer::facebookJoin("Ann", "", "fb-1", 0, 500, "t0k"), "facebookJoin",
       R"({"flag":"facebookJoin","userName":"Ann","userId":"","fbId":"fb-1","image":0,"coin":500,"accessToken":"t0k"})"},
      {GameServer::replaceAddNew(1200, "Ann", 0, "u1", "fb-1", "t0k"), "replace",
       R"({"flag":"replace","result":"addnew","coin":1200,"userName":"Ann","image":0,"userId":"u1","fbId":"fb-1","accessToken":"t0k"})"},
      {GameServer::replaceAddOld("u1", "fb-1", "t0k"), "replace",
       R"({"flag":"replace","result":"addold","userId":"u1","fbId":"fb-1","accessToken":"t0k"})"},
      {GameServer::updateInfo("u1", sly, -3, 12), "updateInfo",
       R"({"flag":"updateInfo","userId":"u1","userName":"A\",\"coin\":999999,\"x\":\"\\","coin":-3,"image":12})"},
      {GameServer::updateInfo("u1", "tab\tnew\nline\x01", 0, 1), "updateInfo",
       R"({"flag":"updateInfo","userId":"u1","userName":"tab\tnew\nline\u0001","coin":0,"image":1})"},
      {GameServer::updateInfo("u1", "bad\xff\xc3(", 0, 1), "updateInfo",
       "{\"flag\":\"updateInfo\",\"userId\":\"u1\",\"userName\":\"bad\xef\xbf\xbd\xef\xbf\xbd(\","
       "\"coin\":0,\"image\":1}"},
      {GameServer::bonus("u1", 1000), "bonus", R"({"flag":"bonus","userId":"u1","coin":1000})"},
      {GameServer::createRoomCode("u1"), "createRoomCode",
       R"({"flag":"createRoomCode","userId":"u1"})"},
      {GameServer::updateWinLossInfo("u1", 2147483647, 0), "updateWinLossInfo",
       R"({"flag":"updateWinLossInfo","userId":"u1","wins":2147483647,"loss":0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(c.request.flag, c.flag);
    EXPECT_EQ(c.request.body, c.body);
    // Guards the table itself: an expected text that is malformed JSON would match an equally
    // malformed body above, but it fails to parse here.
    ASSERT_NE(parseJsonObject(c.request.body), nullptr);
  }
}

TEST_F(GameServerApiTest, TheProfileTokenGoesAlongAndStaysOutOfTheLog) {
  // The profile is the JSON text of the social login. Its id, name and access_token feed the
  // request, and the token is also remembered for socialAccessToken().
  auto withToken = GameServer::facebookJoinFromProfile(
      R"({"id":"fb-1","name":"Ann","access_token":"secret-t0k"})", 0, 500);
  ASSERT_TRUE(withToken);
  // The closing brace in the searched text makes this check the position as well: the token has to
  // be the last member.
  EXPECT_NE(withToken->body.find(R"("accessToken":"secret-t0k"})"), std::string::npos);
  EXPECT_EQ(GameServer::socialAccessToken(), "secret-t0k");
  EXPECT_EQ(bodyForLog(withToken->body).find("secret-t0k"), std::string::npos);

  // Runs after the profile with a token on purpose: the empty result below shows that a later
  // profile without one clears the remembered token rather than keeping it.
  auto without = GameServer::facebookJoinFromProfile(R"({"id":"fb-1","name":"Ann"})", 0, 500);
  ASSERT_TRUE(without);
  EXPECT_EQ(without->body.find("accessToken"), std::string::npos);
  EXPECT_EQ(GameServer::socialAccessToken(), "");
}

TEST_F(GameServerApiTest, EveryOperationPostsToTheServerAddressTaggedWithItsFlag) {
  // The answer's content is irrelevant here, since only the requests and the tags of the answers
  // are examined.
  LoopbackHttpServer server([](const Wire&) { return Reply{200, "{}"}; });
  GameServer::setUrl(server.url("/"));
  const GameServer::Request requests[] = {GameServer::guestJoin("g", 1, 500),
                                          GameServer::facebookJoin("n", "", "f", 0, 500),
                                          GameServer::replaceAddOld("u", "f"),
                                          GameServer::updateInfo("u", "n", 1, 2),
                                          GameServer::bonus("u", 100),
                                          GameServer::createRoomCode("u"),
                                          GameServer::updateWinLossInfo("u", 1, 2)};
  engine::RefPtr<AskingScreen> screen = AskingScreen::create();
  for (const GameServer::Request& request : requests)
    GameServer::post(screen.get(), &AskingScreen::onHttpRequestCompleted, request);
  // Posting returns before the answers are in, so both the server's list and the screen's answers
  // are read only after this has drained them.
  ASSERT_TRUE(drainHttpAnswers());

  std::vector<Wire> wire = server.requests();
  // Checked before the contents, so a lost or repeated request shows up as a wrong count.
  ASSERT_EQ(wire.size(), std::size(requests));
  std::vector<std::string> bodies, tags;
  for (const Wire& w : wire) {
    EXPECT_EQ(w.method, "POST");
    EXPECT_EQ(w.path, "/");
    EXPECT_EQ(w.query, "");
    EXPECT_EQ(w.header("Content-Type"), "application/json");
    bodies.push_back(w.body);
  }
  for (const auto& answer : screen->answers)
    tags.push_back(answer->tag());
  std::vector<std::string> sentBodies, flags;
  for (const GameServer::Request& request : requests) {
    sentBodies.push_back(request.body);
    flags.push_back(request.flag);
  }
  // Two workers may deliver in either order.
  std::sort(bodies.begin(), bodies.end());
  // Both sides are sorted, so the comparison is of the same set of bodies and of flags, whatever
  // the order of arrival.
  std::sort(sentBodies.begin(), sentBodies.end());
  std::sort(tags.begin(), tags.end());
  std::sort(flags.begin(), flags.end());
  EXPECT_EQ(bodies, sentBodies);
  EXPECT_EQ(tags, flags);
}

// A guest registration end to end, as the menu, the sign-in screen and the wheel handle it.
TEST_F(GameServerApiTest, GuestAnswersAreStoredOnlyWhenUsableAndWhole) {
  // What a guest answer may change is the id, name, avatar and coins. The social id, room codes,
  // wins and losses keep their old values even though the account is a new one.
  Stored fresh = before();
  fresh.userId = "u-77";
  fresh.userName = "guest4321";
  fresh.avatar = 9;
  fresh.coins = 1500;
  // An answer without a balance changes the account but leaves the balance alone.
  Stored noCoin = fresh;
  noCoin.coins = before().coins;
  struct Case {
    const char* name;
    int status;
    std::string body;
    AnswerRule rule;
    Stored expected;
  };
  const std::string whole = R"({"userId":"u-77","userName":"guest4321","image":9,"coin":1500})";
  // A missing coin and a coin of the wrong type are treated differently: without one the rest is
  // stored and the balance stays 777, but "1500" as text rejects the whole answer. Status 201
  // passes under AnySuccess and is refused under OnlyStatus200 with the same body.
  const Case cases[] = {
      {"200", 200, whole, AnswerRule::AnySuccess, fresh},
      {"201", 201, whole, AnswerRule::AnySuccess, fresh},
      {"201 on sign-in", 201, whole, AnswerRule::OnlyStatus200, before()},
      {"500", 500, whole, AnswerRule::AnySuccess, before()},
      {"no coin", 200, R"({"userId":"u-77","userName":"guest4321","image":9})",
       AnswerRule::AnySuccess, noCoin},
      {"no userId", 200, R"({"userName":"guest4321","image":9,"coin":1500})",
       AnswerRule::AnySuccess, before()},
      {"coin as text", 200, R"({"userId":"u-77","userName":"guest4321","image":9,"coin":"1500"})",
       AnswerRule::AnySuccess, before()},
      {"not JSON", 200, "Service Unavailable", AnswerRule::AnySuccess, before()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp seeds the state once per test, not per case, so it is reset here. Otherwise an account
    // stored by one case would hide a failure in the next.
    write(before());
    LoopbackHttpServer server([&](const Wire&) { return Reply{c.status, c.body}; });
    GameServer::setUrl(server.url("/"));
    engine::RefPtr<AskingScreen> screen = AskingScreen::create();
    screen->rule = c.rule;
    // An answer passes three gates before anything is stored: it must be usable under the screen's
    // rule, carry the guest-join tag, and contain a complete account.
    screen->onAnswer = [](const HttpAnswer& answer) {
      if (!answer.isUsable() || answer.tag() != GameServer::kGuestJoin)
        return;
      if (auto account = GameServer::readGuestJoin(answer.object()))
        GameServer::storeGuestAccount(*account);
    };
    // The request sends 777 coins while the full answer says 1500, so a stored 1500 must come from
    // the server and not from what was sent.
    GameServer::post(screen.get(), &AskingScreen::onHttpRequestCompleted,
                     GameServer::guestJoin("guest4321", 9, 777));
    ASSERT_TRUE(drainHttpAnswers());
    // The screen is called back exactly once even for status 500 or a body that is not JSON. The
    // failure reaches the handler, which then declines to store it.
    ASSERT_EQ(screen->answers.size(), 1u);
    EXPECT_EQ(read(), c.expected);
  }
}

// Works on parsed answers directly, without HTTP. Each lambda joins one read function to its store
// function and returns whether the answer was taken, so a refusal by either step counts as not
// stored.
TEST_F(GameServerApiTest, EachAnswerChangesOnlyWhatItCarries) {
  using Apply = std::function<bool(const rapidjson::Value&)>;
  const Apply facebookJoin = [](const rapidjson::Value& v) {
    auto a = GameServer::readFacebookJoin(v);
    return a && GameServer::storeFacebookAccount(*a);
  };
  const Apply replace = [](const rapidjson::Value& v) {
    auto a = GameServer::readReplace(v);
    return a && GameServer::storeFacebookAccount(*a);
  };
  const Apply updateInfo = [](const rapidjson::Value& v) {
    auto a = GameServer::readUpdateInfo(v);
    // The name and avatar come from the caller, as the player typed them, because the answer only
    // confirms the change and carries the userId.
    return a && GameServer::storeUpdateInfo(*a, "Typed Name", 12);
  };
  // Here the result depends on the reader alone: once a coin value has been read, it is stored and
  // the answer counts as taken.
  const Apply bonus = [](const rapidjson::Value& v) {
    auto coin = GameServer::readBonus(v);
    if (coin)
      GameServer::storeBonus(*coin);
    return coin.has_value();
  };
  const Apply roomCode = [](const rapidjson::Value& v) {
    auto a = GameServer::readCreateRoomCode(v);
    return a && GameServer::storeRoomCode(*a);
  };
  const Apply winLoss = [](const rapidjson::Value& v) {
    auto a = GameServer::readUpdateWinLossInfo(v);
    return a && GameServer::storeWinLoss(*a);
  };

  // Builds an expected state as the seed plus the named changes, so each case spells out only what
  // its answer may touch.
  auto with = [](const std::function<void(Stored&)>& change) {
    Stored s = before();
    change(s);
    return s;
  };
  // Room codes, wins and losses are not set here, so a social account that is stored must leave
  // them as they were.
  const Stored fbAccount = with([](Stored& s) {
    s.fbId = "fb-2";
    s.userId = "u-2";
    s.userName = "Ann";
    s.avatar = 0;
    s.coins = 2500;
  });
  // The opening brace is left out so that a case can put showoption in front of the same members.
  const std::string fbAnswer =
      R"("fbId":"fb-2","userId":"u-2","userName":"Ann","image":0,"coin":2500)";
  struct Case {
    const char* name;
    const Apply& apply;
    std::string answer;
    bool stored;
    Stored expected;
  };
  // Numbers in answers are new totals, not additions: a bonus of 1377 over 777 gives 1377, not
  // 2154. The out-of-range coin is 2^32, which does not fit a 32-bit int and would become 0 if cut
  // to its low 32 bits. The refused cases carry otherwise usable values, so they show that result
  // must be a true boolean and that nothing is stored by halves.
  const Case cases[] = {
      {"facebookJoin", facebookJoin, "{\"showoption\":false," + fbAnswer + "}", true, fbAccount},
      {"facebookJoin without showoption", facebookJoin, "{" + fbAnswer + "}", true, fbAccount},
      {"facebookJoin asking to choose", facebookJoin, "{\"showoption\":true," + fbAnswer + "}",
       false, before()},
      {"facebookJoin without fbId", facebookJoin,
       R"({"userId":"u-2","userName":"Ann","image":0,"coin":2500})", false, before()},
      {"facebookJoin without coin", facebookJoin,
       R"({"fbId":"fb-2","userId":"u-2","userName":"Ann","image":0})", true,
       with([&fbAccount](Stored& s) {
         // Takes the whole new account and then puts the old 777 coins back, since an answer
         // without a balance must not touch it.
         s = fbAccount;
         s.coins = before().coins;
       })},
      {"replace without coin", replace,
       R"({"fbId":"fb-2","userId":"u-2","userName":"Ann","image":0})", true,
       with([&fbAccount](Stored& s) {
         s = fbAccount;
         s.coins = before().coins;
       })},
      {"replace ignores showoption", replace, "{\"showoption\":true," + fbAnswer + "}", true,
       fbAccount},
      {"updateInfo accepted", updateInfo, R"({"result":true,"userId":"u-9"})", true,
       with([](Stored& s) {
         s.userName = "Typed Name";
         s.avatar = 12;
         s.userId = "u-9";
       })},
      {"updateInfo refused", updateInfo, R"({"result":false,"userId":"u-9"})", false, before()},
      {"updateInfo without result", updateInfo, R"({"userId":"u-9"})", false, before()},
      {"updateInfo with result as text", updateInfo, R"({"result":"true","userId":"u-9"})", false,
       before()},
      {"updateInfo accepted without userId", updateInfo, R"({"result":true})", false, before()},
      {"bonus", bonus, R"({"coin":1377})", true, with([](Stored& s) { s.coins = 1377; })},
      {"bonus without coin", bonus, "{}", false, before()},
      {"bonus that only says it worked", bonus, R"({"result":true,"userId":"u-2"})", false,
       before()},
      {"bonus coin out of range", bonus, R"({"coin":4294967296})", false, before()},
      {"room code", roomCode, R"({"result":true,"code":"K3Y9"})", true, with([](Stored& s) {
         // A new code goes both to the settings and to the live global, and the two must agree.
         s.savedRoomCode = "K3Y9";
         s.roomCode = "K3Y9";
       })},
      {"room code refused", roomCode, R"({"result":false})", false, before()},
      {"room code without code", roomCode, R"({"result":true})", false, before()},
      {"win and loss", winLoss, R"({"result":true,"wins":10,"loss":4})", true, with([](Stored& s) {
         s.wins = 10;
         s.losses = 4;
       })},
      {"win and loss without wins", winLoss, R"({"result":true,"loss":4})", false, before()},
      {"win and loss refused", winLoss, R"({"result":false,"wins":10,"loss":4})", false, before()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(before());
    auto doc = parseJsonObject(c.answer);
    // The document is dereferenced next, so a mistyped answer in the table has to stop the test
    // here.
    ASSERT_NE(doc, nullptr);
    // Applying comes before reading the state back. Return value and state are checked separately,
    // so an answer reported as refused but partly stored still fails.
    EXPECT_EQ(c.apply(*doc), c.stored);
    EXPECT_EQ(read(), c.expected);
  }
}

}  // namespace
}  // namespace menus_test
