// The wire written once: every message a writer produces reads back as the same values, in the
// member order the match server has always written; the frames of events and calls likewise; and
// the names are the ones the other end knows.
#include <gtest/gtest.h>

#include <string>

#include "core/protocol/Messages.h"

namespace {

namespace protocol = ludo::protocol;

// The arguments fill the struct by position, so their order has to follow its members: the third
// one, "fb9" for Bob below, comes out under fbId.
protocol::Player player(const char* id, const char* name, const char* fb, int image) {
  return {id, name, fb, image};
}

TEST(Protocol, EveryMessageReadsBackAsWritten) {
  // Whole strings are compared here, so a changed key order, an added space or a dropped empty
  // field such as Ann's fbId fails even where the values would still parse.
  const std::string join = protocol::writeJoinMessage(
      {3, {player("u1", "Ann", "", 2), player("u2", "Bob", "fb9", 0)}, "u2", 4});
  EXPECT_EQ(join,
            R"({"limit":3,"details":[{"userId":"u1","userName":"Ann","fbId":"","image":2},)"
            R"({"userId":"u2","userName":"Bob","fbId":"fb9","image":0}],"userId":"u2","time":4})");
  const auto joined = protocol::readJoinMessage(join.c_str());
  // An ASSERT, because the lines below dereference the result; the size is asserted too before
  // details[1] is read.
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->limit, 3);
  ASSERT_EQ(joined->details.size(), 2u);
  EXPECT_EQ(joined->details[1].fbId, "fb9");
  EXPECT_EQ(joined->time, 4);

  const std::string start =
      protocol::writeStartMessage({{player("u1", "Ann", "", 1)}, "m-1", "abc"});
  EXPECT_EQ(start, R"({"details":[{"userId":"u1","userName":"Ann","fbId":"","image":1}],)"
                   R"("matchId":"m-1","seedHash":"abc"})");
  EXPECT_EQ(protocol::readStartMessage(start.c_str())->seedHash, "abc");

  // The count is a member of its own beside the flags: 2 agrees with the two true flags, at
  // indices 0 and 3, which go out under the keys first and four.
  protocol::DiceMessage dice{"u1", 6, 2, {true, false, false, true}};
  const std::string diceText = protocol::writeDiceMessage(dice);
  // The odd spellings are part of the wire; correcting one on this side alone would leave the
  // other end without the key it looks for.
  EXPECT_EQ(diceText, R"({"userId":"u1","val":6,"NoOfMoveableCoockie":2,"moveAbleCoockie":)"
                      R"({"first":true,"secound":false,"third":false,"four":true}})");
  const auto rolled = protocol::readDiceMessage(diceText.c_str());
  ASSERT_TRUE(rolled);
  EXPECT_EQ(rolled->movable, dice.movable);
  EXPECT_EQ(rolled->movableCount, 2);

  // Tokens are counted from 0 in the struct but travel as words, so index 1 is written as
  // "secound" and must read back as 1.
  const std::string move = protocol::writeMoveMessage({"u2", 1, 5, true});
  EXPECT_EQ(move, R"({"userId":"u2","move":"secound","coockieChange":5,"isFirst":true})");
  const auto moved = protocol::readMoveMessage(move.c_str());
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->token, 1);
  EXPECT_EQ(moved->squares, 5);
  EXPECT_TRUE(moved->isFirst);

  const std::string kill = protocol::writeKillMessage({"u3", 3});
  EXPECT_EQ(kill, R"({"userId":"u3","Coockie":"four"})");
  EXPECT_EQ(protocol::readKillMessage(kill.c_str())->token, 3);

  // The winners are listed with u2 ahead of u1 although u1 is the message's user, which shows that
  // the list's order is kept as given.
  const std::string win = protocol::writeWinMessage({"u1", {"u2", "u1"}, 300});
  EXPECT_EQ(win, R"({"userId":"u1","allWinner":["u2","u1"],"winAmount":300})");
  EXPECT_EQ(protocol::readWinMessage(win.c_str())->winners.size(), 2u);

  EXPECT_EQ(protocol::writeGameOverMessage({"u4"}), R"({"looser":"u4"})");
  EXPECT_EQ(protocol::writeSocketMessage({true}), R"({"connected":true})");
  EXPECT_EQ(protocol::writeNoUserMessage(), "{}");
  // These three messages share one shape, a lone userId, so a single reader serves for checking
  // them all.
  for (const std::string& user :
       {protocol::writeTurnMessage({"u1"}), protocol::writeLeftMessage({"u1"}),
        protocol::writeTimeOverMessage({"u1"})}) {
    EXPECT_EQ(user, R"({"userId":"u1"})");
    EXPECT_EQ(protocol::readTurnMessage(user.c_str())->userId, "u1");
  }
  // A move of no token names none, and so reads as no move at all.
  EXPECT_FALSE(protocol::readMoveMessage(protocol::writeMoveMessage({"u1", {}, 2, false}).c_str()));
}

TEST(Protocol, FramesOfEventsAndCallsReadBackAsWritten) {
  const std::string dice = protocol::writeDiceMessage({"u1", 2, 0, {}});
  const std::string event =
      protocol::writeEventFrame({protocol::kDiceResponse.name, dice, "", "", "", ""});
  const auto read = protocol::readEventFrame(event);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->event, "DiceResponse");
  // The message travels as text inside the frame, quotes and all, and has to come back character
  // for character to be readable as a dice message.
  EXPECT_EQ(read->data, dice);
  // Empty members of a frame are left out, unlike the empty fbId of a player, which is written as
  // "".
  EXPECT_EQ(protocol::writeEventFrame({protocol::kMoveMissResponse.name, {}, "", "", "", ""}),
            R"({"event":"MoveMissResponse"})");
  EXPECT_EQ(protocol::readEventFrame(R"({"event":"Session","token":"ab"})")->token, "ab");
  protocol::EventFrame end;
  end.event = protocol::kMatchEndEvent;
  end.matchId = "m1";
  end.seed = "5eed";
  EXPECT_EQ(protocol::writeEventFrame(end), R"({"event":"MatchEnd","matchId":"m1","seed":"5eed"})");
  EXPECT_EQ(protocol::readEventFrame(protocol::writeEventFrame(end))->seed, "5eed");
  // Valid JSON without an event name is refused, whereas a call without its name, further down,
  // still reads and has an empty one.
  EXPECT_FALSE(protocol::readEventFrame(R"({"data":"{}"})"));
  EXPECT_FALSE(protocol::readEventFrame("not json"));

  struct Case {
    // Filled by position: call, userId, userName, roomCode, tableLimit, entryFee, value, token.
    protocol::CallFrame frame;
    const char* text;
  };
  // The call decides which numbers are written, not whether they are zero: JoinRoom writes
  // entryFee 0 and sendDiceValue writes value 0, while LeftGame with the same zeros writes
  // neither. The token member holds a piece's name for sendUserMoves and a resume token for
  // Resume.
  const Case cases[] = {
      {{"NewUserJoin", "u1", "Ann", "", 4, 100, 0, ""},
       R"({"call":"NewUserJoin","userId":"u1","userName":"Ann","tableLimit":4,"entryFee":100})"},
      {{"JoinRoom", "u1", "Ann", "R7", 2, 0, 0, ""},
       R"({"call":"JoinRoom","userId":"u1","userName":"Ann","roomCode":"R7","tableLimit":2,)"
       R"("entryFee":0})"},
      {{"sendDiceValue", "", "", "", 0, 0, 0, ""}, R"({"call":"sendDiceValue","value":0})"},
      {{"sendUserMoves", "", "", "", 0, 0, 6, "third"},
       R"({"call":"sendUserMoves","token":"third","value":6})"},
      {{"Resume", "", "", "", 0, 0, 0, "feed"}, R"({"call":"Resume","token":"feed"})"},
      {{"LeftGame", "", "", "", 0, 0, 0, ""}, R"({"call":"LeftGame"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(protocol::writeCallFrame(c.frame), c.text);
    // Reads the literal text rather than the writer's output, so a mistake shared by writer and
    // reader cannot cancel itself out.
    const auto back = protocol::readCallFrame(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(back->call, c.frame.call);
    EXPECT_EQ(back->roomCode, c.frame.roomCode);
    EXPECT_EQ(back->tableLimit, c.frame.tableLimit);
    EXPECT_EQ(back->value, c.frame.value);
    EXPECT_EQ(back->token, c.frame.token);
    // A call that carries no numbers, such as LeftGame, counts as complete too.
    EXPECT_TRUE(back->numbersComplete) << c.text;
  }
  EXPECT_EQ(protocol::readCallFrame(R"({"value":1})")->call, "");
  // A quoted "6" is not taken as a number: the frame still reads, but the flag is false, so
  // callers must check it before relying on the values.
  EXPECT_FALSE(protocol::readCallFrame(R"({"call":"sendDiceValue","value":"6"})")->numbersComplete);
  // One absent number is enough to clear the flag: tableLimit is there, entryFee is not.
  EXPECT_FALSE(protocol::readCallFrame(R"({"call":"NewUserJoin","userId":"u1","tableLimit":2})")
                   ->numbersComplete);
  EXPECT_FALSE(protocol::readCallFrame("[1]"));
}

TEST(Protocol, ARedirectReadsOnlyWithAPlainNodeNameAndAToken) {
  const std::string text = protocol::writeRedirectFrame({"match-2_b", "feed"});
  EXPECT_EQ(text, R"({"event":"Redirect","node":"match-2_b","token":"feed"})");
  const auto read = protocol::readRedirectFrame(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->node, "match-2_b");
  EXPECT_EQ(read->token, "feed");
  // A redirect is also an ordinary event frame, so a receiver can read the event name first and
  // then choose the stricter reader.
  EXPECT_EQ(protocol::readEventFrame(text)->event, protocol::kRedirectEvent);
  // The longest values accepted, 64 characters of node and 256 of token; the list below holds 65
  // and 257, one past each limit.
  EXPECT_TRUE(protocol::readRedirectFrame(
      protocol::writeRedirectFrame({std::string(64, 'n'), std::string(256, 't')})));

  const std::string refused[] = {
      R"({"event":"Redirect","token":"feed"})",
      R"({"event":"Redirect","node":"","token":"feed"})",
      R"({"event":"Redirect","node":2,"token":"feed"})",
      R"({"event":"Redirect","node":"m2"})",
      R"({"event":"Redirect","node":"m2","token":""})",
      R"({"event":"Session","node":"m2","token":"feed"})",
      protocol::writeRedirectFrame({std::string(65, 'n'), "feed"}),
      protocol::writeRedirectFrame({"m2", std::string(257, 't')}),
      // Anything that could reach beyond the query parameter: another host, path or parameter.
      R"({"event":"Redirect","node":"evil.example:80","token":"feed"})",
      R"({"event":"Redirect","node":"m2&node=m3","token":"feed"})",
      R"({"event":"Redirect","node":"../m2","token":"feed"})",
      R"({"event":"Redirect","node":"m 2","token":"feed"})",
      R"({"event":"Redirect","node":"m2\r\nHost: x","token":"feed"})",
      R"({"event":"Redirect","node":"m\u00e92","token":"feed"})",
      "not json",
  };
  for (const std::string& frame : refused)
    EXPECT_FALSE(protocol::readRedirectFrame(frame)) << frame;
}

TEST(Protocol, NamesAreSpelledAsTheOtherEndKnowsThem) {
  EXPECT_EQ(protocol::tokenIndex("secound"), 1);
  // The usual English spelling is unknown here and gives -1, which must be checked before it is
  // used as an index.
  EXPECT_EQ(protocol::tokenIndex("second"), -1);
  // Valid indices are 0 to 3; one past the last gives null rather than a name.
  EXPECT_EQ(protocol::tokenName(4), nullptr);
  using ludo::rules::Place;
  // The round trip also proves the four names distinct, since two places sharing one could not
  // both be read back.
  for (Place p : {Place::Yard, Place::Track, Place::Column, Place::Home})
    EXPECT_EQ(protocol::placeOf(protocol::stateName(p)), p);
  // Compares the characters; EXPECT_EQ on C strings would compare pointers.
  EXPECT_STREQ(protocol::stateName(Place::Column), "inowenpath");
  EXPECT_FALSE(protocol::placeOf(""));
  EXPECT_TRUE(protocol::isTextEvent("TimeOverResponse"));
  EXPECT_FALSE(protocol::isTextEvent("MoveMissResponse"));
}

}  // namespace
