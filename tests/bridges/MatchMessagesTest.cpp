// Reading the match server's messages: well-formed texts, missing and mistyped fields, texts that
// are not JSON, and hostile sizes; then the kept dice text and the values announced to the host.
#include <gtest/gtest.h>

#include <pthread.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/bridges/MatchMessages.h"
#include "platform/engine/services/SettingsStore.h"
#include "platform/host/HostValue.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TestHost.h"

namespace {

using namespace online;

// Gives the readers, whose results have different types, one common shape, so that a test can loop
// over them or pick one by name. What they read is reduced to whether there was a message.
struct NamedReader {
  const char* name;
  std::function<bool(const char*)> reads;  // true when the reader gives a message
};

const std::vector<NamedReader>& allReaders() {
  // Built on the first call and then shared; callers get references into it, so it has to stay
  // unchanged.
  static const std::vector<NamedReader> readers = {
      {"socket", [](const char* t) { return readSocketMessage(t).has_value(); }},
      {"join", [](const char* t) { return readJoinMessage(t).has_value(); }},
      {"start", [](const char* t) { return readStartMessage(t).has_value(); }},
      {"turn", [](const char* t) { return readTurnMessage(t).has_value(); }},
      {"dice", [](const char* t) { return readDiceMessage(t).has_value(); }},
      {"move", [](const char* t) { return readMoveMessage(t).has_value(); }},
      {"kill", [](const char* t) { return readKillMessage(t).has_value(); }},
      {"left", [](const char* t) { return readLeftMessage(t).has_value(); }},
      {"win", [](const char* t) { return readWinMessage(t).has_value(); }},
      {"gameover", [](const char* t) { return readGameOverMessage(t).has_value(); }},
      {"timeover", [](const char* t) { return readTimeOverMessage(t).has_value(); }},
  };
  return readers;
}

const NamedReader& readerNamed(const std::string& name) {
  for (const NamedReader& reader : allReaders()) {
    // Compares the characters, because the left side is a std::string; two char pointers would
    // compare addresses.
    if (name == reader.name)
      return reader;
  }
  // A misspelled name in a table ends the test with an error. Returning some default reader could
  // let a row pass without testing what it names.
  throw std::invalid_argument(name);
}

// A message that every reader accepts, padded with a string member to exactly `size` bytes.
std::string paddedMessage(std::size_t size) {
  // Holds the text fields that the readers insist on, all in one object. Members a reader does not
  // know are ignored, and the missing details, dice value and winners do not count against it.
  std::string head =
      R"({"userId":"u1","move":"first","Coockie":"four","looser":"u2","connected":true,"pad":")";
  std::string tail = "\"}";
  // The padding fills what the two ends leave over. size must be at least their combined length,
  // or the unsigned subtraction would wrap around to a huge count.
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(MatchMessages, TextsThatAreNotOneJsonObjectGiveNoMessage) {
  // Most rows contain a plausible userId, so the rejection has to come from the shape of the text
  // and not from a missing field. The trailing {} shows that reading may not stop at the end of
  // the first object.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"not JSON", "hello"},
      {"array at the top", R"([{"userId":"u1"}])"},
      {"string at the top", R"("u1")"},
      {"cut short", R"({"userId":"u1")"},
      {"text after the object", R"({"userId":"u1","move":"first"} {})"},
      {"invalid UTF-8", "{\"userId\":\"u\xff\xfe\",\"move\":\"first\",\"looser\":\"x\"}"},
      {"NaN", R"({"userId":"u1","val":NaN})"},
      {"one byte too long", paddedMessage(kMaxMessageBytes + 1)},
  };
  for (const auto& [label, text] : cases) {
    for (const NamedReader& reader : allReaders())
      EXPECT_FALSE(reader.reads(text.c_str())) << reader.name << ": " << label;
  }
  for (const NamedReader& reader : allReaders()) {
    EXPECT_FALSE(reader.reads(nullptr)) << reader.name << ": null text";
    // The limit itself is still allowed. Together with the row that is one byte longer, this fixes
    // the boundary from both sides.
    EXPECT_TRUE(reader.reads(paddedMessage(kMaxMessageBytes).c_str()))
        << reader.name << ": a message of exactly the limit is read";
  }
}

// Runs `work` on a thread with a stack far smaller than the main thread's, as the threads of a
// phone are; a parser that recursed once per nesting level would overflow it.
void onSmallStack(const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 256 * 1024 = 262144 bytes, so a few bytes of stack per level would already be too much for the
  // nesting used below.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  // pthread_create takes a plain function pointer, which a lambda without captures converts to.
  // The work itself travels through the void pointer; its const is cast away for the trip and
  // restored here.
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  // Joining keeps work and whatever it refers to alive until the thread is done, and makes its
  // results visible to the caller.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(MatchMessages, DeepNestingNeedsNoDeepStack) {
  // The opening part has 19 characters, so the text is kMaxMessageBytes - 13 long. It stays below
  // the limit, and its rejection must come from the missing brackets, not from its size.
  std::string open = R"({"userId":"u1","x":)" + std::string(kMaxMessageBytes - 32, '[');
  // 19 + 30000 + 30000 + 1 = 60020 bytes of valid JSON, with the nesting in a member the reader
  // has no use for.
  std::string closed =
      R"({"userId":"u1","x":)" + std::string(30000, '[') + std::string(30000, ']') + "}";
  // Both start with the opposite of the expected result, so the test fails if the thread does not
  // run.
  bool openRead = true;
  bool closedRead = false;
  onSmallStack([&] {
    openRead = readTurnMessage(open.c_str()).has_value();
    closedRead = readTurnMessage(closed.c_str()).has_value();
  });
  EXPECT_FALSE(openRead) << "never closed";
  EXPECT_TRUE(closedRead) << "deep nesting alone does not make a message unreadable";
}

TEST(MatchMessages, WellFormedMessagesReadEveryField) {
  EXPECT_TRUE(readSocketMessage(R"({"connected":true})")->connected);

  // The top-level userId and the one inside details are separate fields: the first names one
  // player, the others describe the seats. An empty fbId is accepted as a value.
  auto join = readJoinMessage(R"({"limit":3,"userId":"u2","time":4,"details":[)"
                              R"({"userId":"u1","userName":"Asha","fbId":"","image":5},)"
                              R"({"userId":"u2","userName":"Ben","fbId":"fb42","image":0}]})");
  ASSERT_TRUE(join);
  EXPECT_EQ(join->limit, 3);
  EXPECT_EQ(join->userId, "u2");
  EXPECT_EQ(join->time, 4);
  ASSERT_EQ(join->details.size(), 2u);
  EXPECT_EQ(join->details[0].userName, "Asha");
  EXPECT_EQ(join->details[0].image, 5);
  EXPECT_EQ(join->details[1].userId, "u2");
  EXPECT_EQ(join->details[1].fbId, "fb42");

  auto start = readStartMessage(R"({"details":[{"userId":"u1","userName":"A","fbId":"f"}]})");
  ASSERT_TRUE(start);
  ASSERT_EQ(start->details.size(), 1u);
  // A number may be left out and reads as 0, while the three texts of a player are required.
  EXPECT_EQ(start->details[0].image, 0) << "missing image";

  EXPECT_EQ(readTurnMessage(R"({"userId":"u3"})")->userId, "u3");
  EXPECT_EQ(readLeftMessage(R"({"userId":"u4"})")->userId, "u4");
  EXPECT_EQ(readTimeOverMessage(R"({"userId":"u5"})")->userId, "u5");

  auto dice = readDiceMessage(
      R"({"userId":"u1","val":6,"NoOfMoveableCoockie":2,)"
      R"("moveAbleCoockie":{"first":true,"secound":false,"third":true,"four":false}})");
  ASSERT_TRUE(dice);
  EXPECT_EQ(dice->userId, "u1");
  EXPECT_EQ(dice->value, 6);
  EXPECT_EQ(dice->movableCount, 2);
  // The slots follow the order first, secound, third, four, whatever order the JSON members come
  // in. Here first and third are true, which sets slots 0 and 2.
  EXPECT_EQ(dice->movable, (std::array<bool, 4>{true, false, true, false}));

  auto move = readMoveMessage(R"({"userId":"u1","move":"four","coockieChange":5,"isFirst":true})");
  ASSERT_TRUE(move);
  // Token names map to indexes counted from zero, so four is 3 and secound, further down, is 1.
  EXPECT_EQ(move->token, 3);
  EXPECT_EQ(move->squares, 5);
  EXPECT_TRUE(move->isFirst);

  auto kill = readKillMessage(R"({"userId":"u2","Coockie":"secound"})");
  ASSERT_TRUE(kill);
  EXPECT_EQ(kill->userId, "u2");
  EXPECT_EQ(kill->token, 1);

  auto win = readWinMessage(R"({"userId":"u1","allWinner":["u2","u1"],"winAmount":300})");
  ASSERT_TRUE(win);
  EXPECT_EQ(win->userId, "u1");
  // The winners keep the server's order; they are not sorted.
  EXPECT_EQ(win->winners, (std::vector<std::string>{"u2", "u1"}));
  EXPECT_EQ(win->winAmount, 300);

  EXPECT_EQ(readGameOverMessage(R"({"looser":"u3"})")->loserId, "u3");
}

TEST(MatchMessages, AMissingOrMistypedTextFieldGivesNoMessage) {
  // Keys match exactly, including case and odd spelling: UserId and loser count as missing,
  // because the readers want userId and looser. One bad entry in details or allWinner rejects the
  // whole message, even when the entries before it are good, as in the last row.
  const std::vector<std::pair<std::string, const char*>> cases = {
      {"turn", R"({})"},
      {"turn", R"({"userId":7})"},
      {"turn", R"({"userId":null})"},
      {"turn", R"({"UserId":"u1"})"},
      {"dice", R"({"val":3})"},
      {"move", R"({"userId":"u1","coockieChange":3})"},
      {"move", R"({"userId":"u1","move":1})"},
      {"kill", R"({"userId":"u1"})"},
      {"kill", R"({"Coockie":"first"})"},
      {"win", R"({"allWinner":["u1"]})"},
      {"win", R"({"userId":"u1","allWinner":["u2",3]})"},
      {"gameover", R"({"loser":"u1"})"},
      {"join", R"({"limit":2,"details":[]})"},
      {"join", R"({"userId":"u1","details":[{"userId":"u1","userName":"A"}]})"},
      {"start", R"({"details":[{"userId":"u1","fbId":""}]})"},
      {"start", R"({"details":[7]})"},
      {"start",
       R"({"details":[{"userId":"u1","userName":"A","fbId":""},{"userId":"u2","userName":["B"],"fbId":""}]})"},
  };
  for (const auto& [name, text] : cases)
    EXPECT_FALSE(readerNamed(name).reads(text)) << name << ": " << text;
}

TEST(MatchMessages, NumbersAndFlagsFallBackToTheirDefaults) {
  struct DiceCase {
    const char* text;
    int value;
    int count;
    std::array<bool, 4> movable;
  };
  // A dice value outside 0 to 6, or not written as an integer, becomes 0 without losing the
  // message. 4294967302 is 2^32 + 6, so a reader that cut it to 32 bits would report a valid 6. In
  // moveAbleCoockie just a literal true sets a slot, and an array in its place sets none.
  const DiceCase dice[] = {
      {R"({"userId":"u"})", 0, 0, {}},
      {R"({"userId":"u","val":"6"})", 0, 0, {}},
      {R"({"userId":"u","val":6.0})", 0, 0, {}},
      {R"({"userId":"u","val":7})", 0, 0, {}},
      {R"({"userId":"u","val":-1})", 0, 0, {}},
      {R"({"userId":"u","val":4294967302})", 0, 0, {}},
      {R"({"userId":"u","val":1,"moveAbleCoockie":{"secound":true}})",
       1,
       0,
       {false, true, false, false}},
      {R"({"userId":"u","moveAbleCoockie":{"first":1,"secound":"true","third":null,"four":true}})",
       0,
       0,
       {false, false, false, true}},
      {R"({"userId":"u","moveAbleCoockie":[true,true,true,true]})", 0, 0, {}},
      // The count is the server's, never checked against the members.
      {R"({"userId":"u","NoOfMoveableCoockie":1,"moveAbleCoockie":{}})", 0, 1, {}},
      {R"({"userId":"u","NoOfMoveableCoockie":-3})", 0, -3, {}},
  };
  for (const DiceCase& c : dice) {
    auto read = readDiceMessage(c.text);
    // The message must survive these faults, unlike a missing text field, which would end in no
    // message at all.
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(read->value, c.value) << c.text;
    EXPECT_EQ(read->movableCount, c.count) << c.text;
    EXPECT_EQ(read->movable, c.movable) << c.text;
  }

  struct MoveCase {
    const char* text;
    int squares;
    bool isFirst;
  };
  // Texts are not converted, so "3" gives 0 squares and "true" gives false; a negative count such
  // as -4 gives 0 as well.
  const MoveCase moves[] = {
      {R"({"userId":"u","move":"first"})", 0, false},
      {R"({"userId":"u","move":"first","isFirst":"true","coockieChange":"3"})", 0, false},
      {R"({"userId":"u","move":"first","isFirst":1,"coockieChange":-4})", 0, false},
      {R"({"userId":"u","move":"first","isFirst":true,"coockieChange":6})", 6, true},
  };
  for (const MoveCase& c : moves) {
    auto read = readMoveMessage(c.text);
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(read->squares, c.squares) << c.text;
    EXPECT_EQ(read->isFirst, c.isFirst) << c.text;
  }

  // An absent or mistyped flag still gives a message, one that says not connected. The socket
  // reader has no text field that it could insist on.
  for (const char* text : {R"({})", R"({"connected":"true"})", R"({"connected":1})"})
    EXPECT_FALSE(readSocketMessage(text)->connected) << text;
}

TEST(MatchMessages, OnlyTheFourExactNamesSelectAToken) {
  // Turning an index into its name and back must give the same index for each token of a seat.
  for (int k = 0; k < kTokensPerSeat; ++k)
    EXPECT_EQ(tokenIndex(tokenName(k)), k);
  // One step outside either end gives a null name, so callers with an unchecked index must test
  // for it.
  EXPECT_EQ(tokenName(-1), nullptr);
  EXPECT_EQ(tokenName(kTokensPerSeat), nullptr);
  // A name that is none of the four still reads as a message that moves nothing.
  for (const char* name : {"second", "First", "first ", "", "four\\u0000", "4"}) {
    std::string text =
        std::string(R"({"userId":"u","move":")") + name + R"(","Coockie":")" + name + R"("})";
    auto move = readMoveMessage(text.c_str());
    auto kill = readKillMessage(text.c_str());
    ASSERT_TRUE(move && kill) << name;
    EXPECT_FALSE(move->token) << name;
    EXPECT_FALSE(kill->token) << name;
  }
}

TEST(MatchMessages, EmptyUserIdsNameNobody) {
  EXPECT_TRUE(sameUser("u1", "u1"));
  EXPECT_FALSE(sameUser("u1", "u2"));
  EXPECT_FALSE(sameUser("", "")) << "a vacated seat against a message carrying \"\"";
}

TEST(MatchMessages, HostileSizesAreHeldToOneTable) {
  // The percent sign marks the place of the player's number. The image is text on purpose, to show
  // that it falls back to 0.
  std::string player = R"({"userId":"p%","userName":"N","fbId":"","image":"9"})";
  std::string details;
  for (int i = 0; i < 6; ++i) {
    // Works on a copy, since replacing the mark in the template itself would leave nothing to find
    // in the next round.
    std::string p = player;
    p.replace(p.find('%'), 1, std::to_string(i));
    details += (i ? "," : "") + p;
  }
  auto start = readStartMessage(("{\"details\":[" + details + "]}").c_str());
  ASSERT_TRUE(start);
  // Six players, p0 to p5, go in and the list is cut to kMaxPlayers. That entry 3 is p3 shows that
  // the first ones are kept, in order.
  ASSERT_EQ(start->details.size(), static_cast<std::size_t>(kMaxPlayers));
  EXPECT_EQ(start->details[3].userId, "p3");
  EXPECT_EQ(start->details[0].image, 0) << "mistyped image";

  struct JoinCase {
    const char* fields;
    int limit;
    int time;
  };
  // The two numbers treat bad values differently. A limit outside the accepted range is dropped to
  // 0, as for 5, 1 and -2, while a time is moved to the nearest end of 0 to 9: 10 becomes 9 and -5
  // becomes 0.
  const JoinCase joins[] = {
      {R"("limit":4,"time":9)", 4, 9},           {R"("limit":2,"time":0)", 2, 0},
      {R"("limit":5,"time":10)", 0, 9},          {R"("limit":1,"time":-5)", 0, 0},
      {R"("limit":-2,"time":2147483647)", 0, 9}, {R"("details":{})", 0, 0},
  };
  for (const JoinCase& c : joins) {
    std::string text = std::string(R"({"userId":"u",)") + c.fields + "}";
    auto join = readJoinMessage(text.c_str());
    ASSERT_TRUE(join) << text;
    EXPECT_EQ(join->limit, c.limit) << text;
    EXPECT_EQ(join->time, c.time) << text;
    EXPECT_TRUE(join->details.empty()) << text;
  }

  struct WinCase {
    const char* text;
    std::vector<std::string> winners;
    int amount;
  };
  // Repeated winners are kept and the list is not cut to the table size, as the seven entries
  // show. An allWinner that is no array gives an empty list rather than no message, and an amount
  // that is negative or written as text becomes 0.
  const WinCase wins[] = {
      {R"({"userId":"u","allWinner":["a","u","u"],"winAmount":50})", {"a", "u", "u"}, 50},
      {R"({"userId":"u","allWinner":["a","b","a","c","d","e","u"]})",
       {"a", "b", "a", "c", "d", "e", "u"},
       0},
      {R"({"userId":"u","allWinner":"u","winAmount":-300})", {}, 0},
      {R"({"userId":"u","winAmount":"300"})", {}, 0},
  };
  for (const WinCase& c : wins) {
    auto win = readWinMessage(c.text);
    ASSERT_TRUE(win) << c.text;
    EXPECT_EQ(win->winners, c.winners) << c.text;
    EXPECT_EQ(win->winAmount, c.amount) << c.text;
  }
}

class MatchValuesTest : public testing_support::EngineFixture {
 protected:
  // Gives an empty list unless the host saw exactly one call and it had this name. The callers
  // expect at least one argument, so an extra, missing or misnamed call fails their comparison.
  std::vector<host::HostValue> argsOfOnlyCall(const std::string& name) {
    auto calls = testHost.calls();
    if (calls.size() != 1 || calls[0].name != name)
      return {};
    return calls[0].args;
  }
  testing_support::TestHost testHost;
};

TEST_F(MatchValuesTest, DiceTextIsKeptUnchangedAndReadBack) {
  const char* dice = R"({"userId":"u1","val":3,"moveAbleCoockie":{"third":true}})";
  rememberDiceText(dice);
  engine::SettingsStore::shared().close();  // read back from the file
  EXPECT_EQ(rememberedDiceText(), dice);
  // Sends the stored text through the reader again, which shows that what was kept is a message
  // and not a digest of it. The token third is slot 2.
  auto read = readDiceMessage(rememberedDiceText().c_str());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->value, 3);
  EXPECT_TRUE(read->movable[2]);

  // Keeping does not judge the content: the old dice text is gone, and it is up to the reader to
  // refuse the new one.
  rememberDiceText("not json");
  EXPECT_EQ(rememberedDiceText(), "not json") << "replaced even when it does not parse";
  // One byte over the limit. The text kept before is not left standing either, so a stale roll
  // cannot be read back in its place.
  rememberDiceText(std::string(kMaxMessageBytes + 1, ' ').c_str());
  EXPECT_EQ(rememberedDiceText(), "") << "an oversized text is not kept";
  rememberDiceText(nullptr);
  EXPECT_EQ(rememberedDiceText(), "");
}

TEST_F(MatchValuesTest, OnlyValidRollsAndTokensAreAnnounced) {
  // Index 1 goes out under its protocol name, secound, not as a number.
  sendTokenMove(1, 6);
  EXPECT_EQ(argsOfOnlyCall("sendUserMoves"),
            (std::vector<host::HostValue>{std::string("secound"), int32_t{6}}));
  testHost.clearCalls();
  // Zero passes as a dice value, so the accepted range runs from 0 to 6 and not from 1.
  sendDiceValue(0);
  EXPECT_EQ(argsOfOnlyCall("sendDiceValue"), (std::vector<host::HostValue>{int32_t{0}}));

  testHost.clearCalls();
  // Six attempts, each with one value just outside its range: tokens -1 and 4, squares 7 and -1,
  // dice 7 and -1. The record is not cleared in between, so a single check at the end covers them
  // all.
  sendTokenMove(-1, 3);
  sendTokenMove(4, 3);
  sendTokenMove(0, 7);
  sendTokenMove(0, -1);
  sendDiceValue(7);
  sendDiceValue(-1);
  EXPECT_TRUE(testHost.calls().empty());
}

}  // namespace
