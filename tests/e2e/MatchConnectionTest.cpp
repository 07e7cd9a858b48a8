// The desktop host's match connection against a scripted match server: the game's calls on the
// wire, server events through the library's callbacks, refusals, drops, resumes and redirects to
// another match-server process.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "apps/desktop/MatchConnection.h"
#include "core/protocol/Messages.h"
#include "game/bridges/Ludo.h"
#include "game/bridges/LudoDelegate.h"
#include "game/shell/HostCallbacks.h"
#include "platform/host/HostClass.h"
#include "platform/host/HostRegistry.h"
#include "platform/host/NativeMethods.h"
#include "tests/e2e/LoopbackRelay.h"
#include "tests/e2e/ScriptedMatchPeer.h"
#include "tests/support/EngineFixture.h"

namespace {

using desktop_app::MatchConnection;
using namespace std::chrono_literals;
namespace protocol = ludo::protocol;

// Records what reaches the registered match listener, in order, as "operation text".
class RecordingListener : public LudoDelegate {
 public:
  // Tests compare this whole list, so an event that comes twice, out of order or unasked fails
  // them.
  std::vector<std::string> heard;

  void onNewUserJoin(const char* t) override { note("onNewUserJoin", t); }
  void onSocketConnection(const char* t) override { note("onSocketConnection", t); }
  void onGameStart(const char* t) override { note("onGameStart", t); }
  void onNoUserFound(const char* t) override { note("onNoUserFound", t); }
  void onTurnStart(const char* t) override { note("onTurnStart", t); }
  void onDiceValue(const char* t) override { note("onDiceValue", t); }
  void onMoveResponce(const char* t) override { note("onMoveResponce", t); }
  void onKillResponse(const char* t) override { note("onKillResponse", t); }
  void onLeftResponse(const char* t) override { note("onLeftResponse", t); }
  void onWinResponse(const char* t) override { note("onWinResponse", t); }
  void onGameOverResponse(const char* t) override { note("onGameOverResponse", t); }
  void onTimeOverResponse(const char* t) override { note("onTimeOverResponse", t); }
  void onMoveMissResponse() override { heard.push_back("onMoveMissResponse"); }
  void onSocketDisConnect() override { heard.push_back("onSocketDisConnect"); }

 private:
  // A turn event gives, for example, onTurnStart {"userId":"a"}; the two operations without a text
  // are stored as the bare name.
  void note(const char* operation, const char* text) {
    heard.push_back(std::string(operation) + " " + text);
  }
};

// Joins the game's Ludo object to a real MatchConnection and a scripted server. A test calls
// connect, then openAndGreet, and from there drives the game side through Ludo and the server side
// through peer, running frames until the effect shows in the listener or the connection's state.
class MatchConnectionTest : public testing_support::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    registerHostCallbacks();
    Ludo::getInstance()->setListener(&listener);
  }
  void TearDown() override {
    // The listener goes first, so that nothing the closing connection reports can reach it; the
    // engine goes last, as it came first.
    Ludo::getInstance()->removeListener();
    connection.reset();
    host::setHost(nullptr);
    EngineFixture::TearDown();
  }

  void connect(const std::string& url, MatchConnection::Timing timing = shortTiming()) {
    // This only builds the connection; SocketConnection opens it later. In a loop the new
    // connection is built before the old one is destroyed, and it then registers in the same
    // registry.
    connection = std::make_unique<MatchConnection>(url, timing);
    connection->registerInto(registry);
    host::setHost(&registry);
  }

  static MatchConnection::Timing shortTiming() {
    // The resume window must stay well below the 10 s limit of frameUntil, or a test that waits
    // for a loss would give up before the window has passed.
    MatchConnection::Timing timing;
    timing.connectTimeout = 2000ms;
    timing.resumeWindow = 1500ms;
    timing.firstRetry = 20ms;
    return timing;
  }

  // Runs frames until `done` holds; a generous limit only turns a hang into a failure.
  bool frameUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    // The condition is checked before the first frame, so one that already holds costs no frame.
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit)
        return false;
      advanceFrames(1);
      // The relay and the connection's other end work outside this loop, so the pause gives them
      // time between frames.
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  bool heardCount(size_t n) {
    // This asks for at least n entries. A test that needs exactly n runs a few more frames
    // afterwards and compares the whole list.
    return frameUntil([&] { return listener.heard.size() >= n; });
  }

  void openAndGreet() {
    // The ASSERT macros return only from this function and need it to stay void. After a success
    // the session has its token, so a drop from here on can be resumed.
    Ludo::getInstance()->SocketConnection();
    ASSERT_TRUE(heardCount(1));
    ASSERT_EQ(listener.heard[0], "onSocketConnection {\"connected\":true}");
    ASSERT_TRUE(peer.waitFor([&] { return peer.tokensIssued().size() == 1; }));
    // The session's token comes after the answer: a drop before it is read is a loss.
    ASSERT_TRUE(frameUntil([&] { return connection->resumable(); }));
    ASSERT_EQ(connection->state(), MatchConnection::State::Open);
    // The greeting is forgotten, so tests count what they hear from zero.
    listener.heard.clear();
  }

  e2e::ScriptedMatchPeer peer;
  host::HostRegistry registry;
  std::unique_ptr<MatchConnection> connection;
  RecordingListener listener;
};

TEST_F(MatchConnectionTest, TheGamesCallsGoOutAsProtocolFramesInOrder) {
  connect(peer.url());
  openAndGreet();
  Ludo* ludo = Ludo::getInstance();
  // The quotes in the name must come out escaped, or the frame would not be valid JSON.
  ludo->NewUserJoin("u1", "Ann \"A\"", 4, 100);
  ludo->CreateRoom("u1", "Ann", "R42", 2, 100);
  // An empty room code and a table limit of 0 must still be written as fields, not left out.
  ludo->JoinRoom("u1", "Ann", "", 0, 100);
  ludo->sendDiceValue(0);
  ludo->sendUserMoves("secound", 6);
  ludo->LeftGame();
  // The calls return before the server has read them, so the test waits for all six before
  // comparing.
  ASSERT_TRUE(peer.waitFor([&] { return peer.calls().size() == 6; }));
  // The frames are compared as text, so the order of the fields and the spelling of the token are
  // checked as well.
  EXPECT_EQ(
      peer.calls(),
      (std::vector<std::string>{
          R"({"call":"NewUserJoin","userId":"u1","userName":"Ann \"A\"","tableLimit":4,"entryFee":100})",
          R"({"call":"CreateRoom","userId":"u1","userName":"Ann","roomCode":"R42","tableLimit":2,"entryFee":100})",
          R"({"call":"JoinRoom","userId":"u1","userName":"Ann","roomCode":"","tableLimit":0,"entryFee":100})",
          R"({"call":"sendDiceValue","value":0})",
          R"({"call":"sendUserMoves","token":"secound","value":6})",
          R"({"call":"LeftGame"})",
      }));
}

TEST_F(MatchConnectionTest, EveryServerEventReachesItsListenerOperationInArrivalOrder) {
  connect(peer.url());
  openAndGreet();
  // The listener's names do not follow from the event names by a rule (JoinResponse becomes
  // onNewUserJoin, MoveResponse becomes onMoveResponce), so each pair is written out.
  const std::vector<std::pair<std::string, std::string>> events = {
      {"JoinResponse", "onNewUserJoin"},
      {"StartResponse", "onGameStart"},
      {"NoUserResponse", "onNoUserFound"},
      {"TurnResponse", "onTurnStart"},
      {"DiceResponse", "onDiceValue"},
      {"MoveResponse", "onMoveResponce"},
      {"KillResponse", "onKillResponse"},
      {"LeftResponse", "onLeftResponse"},
      {"WinResponse", "onWinResponse"},
      {"GameOverResponse", "onGameOverResponse"},
      {"TimeOverResponse", "onTimeOverResponse"},
  };
  std::vector<std::string> expected;
  for (const auto& [event, operation] : events) {
    // The data carries the event's own name, so a text delivered to the wrong operation shows in
    // the comparison.
    const std::string data = "{\"userId\":\"" + event + "\"}";
    peer.sendEvent(event, data);
    expected.push_back(operation + " " + data);
  }
  // Frames that are not the library's are skipped without stopping the stream.
  peer.send("not json");
  peer.send(R"({"event":"Unheard","data":"{}"})");
  peer.send(R"({"event":"Error","error":"stale move"})");
  // This event has no data field. Coming after the skipped frames, it also shows that the stream
  // went on behind them.
  peer.send(R"({"event":"MoveMissResponse"})");
  expected.push_back("onMoveMissResponse");
  ASSERT_TRUE(heardCount(expected.size()));
  // Waiting stops at the twelfth entry; these frames give a surplus one the chance to show up.
  advanceFrames(3);
  EXPECT_EQ(listener.heard, expected);
}

TEST_F(MatchConnectionTest, AConnectionThatCannotBeMadeReportsTheLossOnce) {
  struct Case {
    const char* what;
    // The address comes from a function because asking for it also prepares the case, which must
    // not happen before that case's turn.
    std::function<std::string()> url;
  };
  const std::vector<Case> cases = {
      {"nothing listens",
       [] {
         // Starting a server and stopping it again gives a port that was just in use and where
         // nothing listens now.
         e2e::ScriptedMatchPeer gone;
         std::string url = gone.url();
         gone.stop();
         return url;
       }},
      {"the upgrade is refused",
       [&] {
         // This stays switched on for the case after it, which does not use the peer.
         peer.refuseUpgrades(true);
         return peer.url();
       }},
      {"no ws:// address", [] { return std::string("http://127.0.0.1:1/"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    listener.heard.clear();
    connect(c.url());
    Ludo::getInstance()->SocketConnection();
    ASSERT_TRUE(heardCount(1));
    // A second report of the same loss would arrive during these frames.
    advanceFrames(5);
    EXPECT_EQ(listener.heard, std::vector<std::string>{"onSocketDisConnect"});
    EXPECT_EQ(connection->state(), MatchConnection::State::Closed);
  }
}

TEST_F(MatchConnectionTest, ADroppedConnectionIsResumedWithoutTheLibraryNoticing) {
  connect(peer.url());
  openAndGreet();
  // The second round shows that a resumed connection can be resumed again, with the newer token.
  for (int drop = 1; drop <= 2; ++drop) {
    SCOPED_TRACE(drop);
    // The way back stays shut until the client has noticed the drop.
    peer.refuseUpgrades(true);
    peer.cut();
    ASSERT_TRUE(
        frameUntil([&] { return connection->state() == MatchConnection::State::Resuming; }));
    // A call made while the connection is down goes out on the resumed one.
    Ludo::getInstance()->sendDiceValue(drop);
    // The value sent is the number of the drop, so the call of each round can be told apart.
    peer.refuseUpgrades(false);
    ASSERT_TRUE(frameUntil([&] { return connection->resumedCount() == drop; }));
    // The count equals the number of drops only if each waiting call arrived and none was sent
    // twice.
    ASSERT_TRUE(peer.waitFor([&] { return peer.calls().size() == static_cast<size_t>(drop); }));
  }
  peer.sendEvent("TurnResponse", R"({"userId":"a"})");
  ASSERT_TRUE(heardCount(1));
  advanceFrames(5);
  // The turn event is the only entry: neither drop was reported as a loss, nor a resume as a new
  // connection.
  EXPECT_EQ(listener.heard, std::vector<std::string>{R"(onTurnStart {"userId":"a"})"});
  // Each resume showed the token of the connection before it.
  std::vector<std::string> resumes;
  // Resume frames are looked up in received, since calls holds only the game's own calls.
  for (const auto& r : peer.received())
    if (r.frame.find("Resume") != std::string::npos)
      resumes.push_back(r.frame);
  EXPECT_EQ(resumes, (std::vector<std::string>{R"({"call":"Resume","token":"token-1"})",
                                               R"({"call":"Resume","token":"token-3"})"}));
  EXPECT_EQ(peer.calls().back(), R"({"call":"sendDiceValue","value":2})");
}

TEST_F(MatchConnectionTest, CallsStillBeingWrittenWhenTheConnectionDropsGoOutWholeOnceResumed) {
  connect(peer.url());
  openAndGreet();
  Ludo* ludo = Ludo::getInstance();
  // The server reads one more frame and then stops reading, so the first dice value arrives and
  // everything after it stays unread.
  peer.stallAfterNextFrame();
  ludo->sendDiceValue(1);
  ASSERT_TRUE(peer.waitFor([&] { return peer.calls().size() == 1; }));
  // Far more than the socket buffers hold: its write stays pending, with calls queued behind it,
  // until the server reads again, which it never does on this connection.
  const std::string name(8 << 20, 'n');
  // The name has 8 << 20 = 8388608 characters.
  ludo->NewUserJoin("u1", name.c_str(), 4, 100);
  ludo->sendDiceValue(2);
  ludo->LeftGame();
  // Bytes waiting unread at the server prove that the large write has begun but was not taken in.
  ASSERT_TRUE(frameUntil([&] { return peer.stalledBytes() > 0; }));
  // The server's side ends: the client's read sees the end while its write still runs.
  peer.halfClose();
  ASSERT_TRUE(frameUntil([&] { return connection->resumedCount() == 1; }));
  // One call was read before the stall and three go out again: the large one, cut off midway, and
  // the two behind it. A repeat of the first would upset the order checked below.
  ASSERT_TRUE(peer.waitFor([&] { return peer.calls().size() == 4; }));
  const std::vector<std::string> calls = peer.calls();
  EXPECT_EQ(calls[0], R"({"call":"sendDiceValue","value":1})");
  // A plain comparison with its own message keeps a failure from printing eight megabytes of text.
  EXPECT_TRUE(calls[1] == R"({"call":"NewUserJoin","userId":"u1","userName":")" + name +
                              R"(","tableLimit":4,"entryFee":100})")
      << calls[1].size() << " bytes";
  EXPECT_EQ(calls[2], R"({"call":"sendDiceValue","value":2})");
  EXPECT_EQ(calls[3], R"({"call":"LeftGame"})");
  // The last frame came over the second connection, so the queue was sent after the resume and not
  // on the stalled line.
  EXPECT_EQ(peer.received().back().connection, 2);
  EXPECT_TRUE(listener.heard.empty());
}

TEST_F(MatchConnectionTest, AnOutageShorterThanTheSeatIsKeptIsRiddenOut) {
  // The client goes through the relay, so the line can fail while the server itself keeps running
  // and keeps the seat.
  e2e::LoopbackRelay line(peer.port());
  MatchConnection::Timing timing = shortTiming();
  timing.resumeWindow = 10s;  // the outage must fit, however busy the machine
  connect("ws://127.0.0.1:" + std::to_string(line.port()) + "/", timing);
  openAndGreet();
  // This cut has no end of its own; the test ends it after seeing the refusals, so no timing has
  // to be guessed.
  line.cut();
  ASSERT_TRUE(frameUntil([&] { return connection->state() == MatchConnection::State::Resuming; }));
  Ludo::getInstance()->sendUserMoves("four", 5);
  // The first attempts to come back are refused; the line comes back while the seat is kept.
  ASSERT_TRUE(frameUntil([&] { return line.connectionsRefused() >= 2; }));
  line.restore();
  ASSERT_TRUE(frameUntil([&] { return connection->resumedCount() == 1; }));
  ASSERT_TRUE(peer.waitFor([&] { return peer.calls().size() == 1; }));
  EXPECT_EQ(peer.calls()[0], R"({"call":"sendUserMoves","token":"four","value":5})");
  advanceFrames(5);
  EXPECT_TRUE(listener.heard.empty());
  // Two are the first connection and the resumed one; the refused attempts are not counted here.
  EXPECT_EQ(line.connectionsRelayed(), 2);
}

TEST_F(MatchConnectionTest, AConnectionThatCannotBeResumedReachesTheLibraryAsALoss) {
  // The first round has a server that answers but turns the resume down; in the second nothing
  // answers until the 1500 ms window has passed.
  for (bool serverGone : {false, true}) {
    SCOPED_TRACE(serverGone ? "server gone for longer than the window" : "resume refused");
    // Each round needs its own server, because stop ends it. openAndGreet is tied to peer, so its
    // steps are repeated here.
    e2e::ScriptedMatchPeer server;
    listener.heard.clear();
    connect(server.url());
    Ludo::getInstance()->SocketConnection();
    ASSERT_TRUE(heardCount(1));
    ASSERT_TRUE(server.waitFor([&] { return server.tokensIssued().size() == 1; }));
    ASSERT_TRUE(frameUntil([&] { return connection->resumable(); }));
    if (serverGone) {
      server.stop();
    } else {
      server.acceptResumes(false);
      server.cut();
    }
    // The list was not cleared after the greeting, so the two entries are the connection and its
    // loss.
    ASSERT_TRUE(heardCount(2));
    advanceFrames(5);
    EXPECT_EQ(listener.heard.back(), "onSocketDisConnect");
    // The exact size shows that the loss was reported once, however many attempts failed.
    EXPECT_EQ(listener.heard.size(), 2u);
    EXPECT_EQ(connection->state(), MatchConnection::State::Closed);
  }
}

TEST(MatchServerTarget, ARedirectsNodeReplacesOnlyTheNodeParameter) {
  // An old node is taken out and the new one put at the end, with the other parameters in their
  // order. A name that merely begins with node, as in nodes=3, stays, and an empty query gets no
  // stray separator.
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/?node=m2"},
      {"/match", "/match?node=m2"},
      {"/match?v=1", "/match?v=1&node=m2"},
      {"/match?node=m1&v=1", "/match?v=1&node=m2"},
      {"/?nodes=3&node=m1", "/?nodes=3&node=m2"},
      {"/?", "/?node=m2"},
  };
  for (const auto& [target, expected] : cases)
    EXPECT_EQ(desktop_app::withNodeParameter(target, "m2"), expected) << target;
}

// Two scripted match-server processes behind one address that routes by "node", as the
// cluster's balancer does: the first (m1) takes new connections.
class RedirectTest : public MatchConnectionTest {
 protected:
  // peer belongs to the base class, so it exists and has its port before front is built.
  RedirectTest() : front(peer.port()) {
    // With routes set, the relay reads each request head first. An address without a node goes to
    // the target port, which is the first process as well.
    front.routeNode("m1", peer.port());
    front.routeNode("m2", second.port());
  }
  std::string frontUrl() const {
    // The path and the v parameter are there to show that a redirect leaves them alone.
    return "ws://127.0.0.1:" + std::to_string(front.port()) + "/match?v=1";
  }
  bool logShows(const std::string& text) const {
    // Used both ways: to find a message that must be logged and to make sure a token is not.
    for (const std::string& line : logLines())
      if (line.find(text) != std::string::npos)
        return true;
    return false;
  }

  e2e::ScriptedMatchPeer second;
  e2e::LoopbackRelay front;
};

TEST_F(RedirectTest, ThePlayerFollowsARedirectToTheOtherProcessUnnoticed) {
  connect(frontUrl());
  openAndGreet();
  Ludo* ludo = Ludo::getInstance();
  ludo->NewUserJoin("u1", "Ann", 2, 0);
  ASSERT_TRUE(peer.waitFor([&] { return peer.calls().size() == 1; }));
  // The second process refuses the upgrade until a call is waiting, so the call is surely made
  // while the connection moves.
  second.acceptToken("moved-secret");
  second.refuseUpgrades(true);
  peer.sendAndClose(protocol::writeRedirectFrame({"m2", "moved-secret"}));
  // Refused upgrades are recorded too, so a first target means that the client has left the old
  // process and is trying the new one.
  ASSERT_TRUE(second.waitFor([&] { return !second.upgradeTargets().empty(); }));
  ludo->sendDiceValue(4);
  second.refuseUpgrades(false);
  ASSERT_TRUE(frameUntil([&] { return connection->resumedCount() == 1; }));
  // The two frames are the Resume and the waiting call. Resume has to come first, as the call
  // belongs to the session it restores.
  ASSERT_TRUE(second.waitFor([&] { return second.received().size() == 2; }));
  EXPECT_EQ(second.received()[0].frame, R"({"call":"Resume","token":"moved-secret"})");
  EXPECT_EQ(second.calls(), std::vector<std::string>{R"({"call":"sendDiceValue","value":4})"});
  // Every attempt asked for the named process on the same path, with the other parameters kept.
  for (const std::string& target : second.upgradeTargets())
    EXPECT_EQ(target, "/match?v=1&node=m2");
  // At least one attempt was refused and one accepted.
  EXPECT_GE(second.upgradeTargets().size(), 2u);
  // The first process saw a single upgrade, still without a node.
  EXPECT_EQ(peer.upgradeTargets(), std::vector<std::string>{"/match?v=1"});
  EXPECT_EQ(peer.calls(),
            std::vector<std::string>{R"({"call":"NewUserJoin","userId":"u1","userName":"Ann",)"
                                     R"("tableLimit":2,"entryFee":0})"});

  second.sendEvent("JoinResponse", R"({"limit":2,"details":[],"userId":"u1","time":0})");
  second.sendEvent("TurnResponse", R"({"userId":"u1"})");
  ASSERT_TRUE(heardCount(2));
  advanceFrames(5);
  EXPECT_EQ(listener.heard, (std::vector<std::string>{
                                R"(onNewUserJoin {"limit":2,"details":[],"userId":"u1","time":0})",
                                R"(onTurnStart {"userId":"u1"})"}));
  EXPECT_EQ(connection->state(), MatchConnection::State::Open);
  // A drop after the move resumes on the process the table lives on.
  second.cut();
  ASSERT_TRUE(frameUntil([&] { return connection->resumedCount() == 2; }));
  EXPECT_EQ(second.upgradeTargets().back(), "/match?v=1&node=m2");
  EXPECT_EQ(peer.connectionsAccepted(), 1);
  // The node may appear in the log, but the token, which lets its holder resume the session, must
  // not.
  EXPECT_TRUE(logShows("redirected to node m2"));
  EXPECT_FALSE(logShows("moved-secret"));
}

TEST_F(RedirectTest, RedirectsThatNeverArriveCountAsALostConnection) {
  second.acceptToken("moved-secret");
  second.redirectResumes("m2");  // every resume there is sent back to itself
  connect(frontUrl());
  openAndGreet();
  peer.sendAndClose(protocol::writeRedirectFrame({"m2", "moved-secret"}));
  // The loss is the first thing heard, so the redirects before it stayed hidden from the library.
  ASSERT_TRUE(heardCount(1));
  advanceFrames(5);
  EXPECT_EQ(listener.heard, std::vector<std::string>{"onSocketDisConnect"});
  EXPECT_EQ(connection->state(), MatchConnection::State::Closed);
  // The first redirect and the two answers of the second process were followed; its third
  // answer was not.
  EXPECT_EQ(second.connectionsAccepted(), MatchConnection::kMaxRedirectsInRow);
  // The shorter text also covers other tokens that begin the same way.
  EXPECT_FALSE(logShows("moved-"));
}

TEST_F(RedirectTest, OnlyRedirectsInARowAreBounded) {
  connect(frontUrl());
  openAndGreet();
  // Back and forth more often than the bound, each move resumed before the next.
  e2e::ScriptedMatchPeer* holder = &peer;
  // One move more than the bound: if successful resumes did not start the count anew, the last
  // move would be refused.
  for (int hop = 1; hop <= MatchConnection::kMaxRedirectsInRow + 1; ++hop) {
    SCOPED_TRACE(hop);
    // The first hop goes to second, the next back to peer, and so on; holder is the process that
    // has the session now.
    e2e::ScriptedMatchPeer* next = holder == &peer ? &second : &peer;
    const std::string token = "hop-" + std::to_string(hop);
    next->acceptToken(token);
    // The node must be the name under which front routes to next: m1 for peer, m2 for second.
    holder->sendAndClose(protocol::writeRedirectFrame({next == &peer ? "m1" : "m2", token}));
    // Waiting for the resume keeps two redirects from following each other directly.
    ASSERT_TRUE(frameUntil([&] { return connection->resumedCount() == hop; }));
    holder = next;
  }
  // The event comes from the process that took over last, so hearing it shows that the final move
  // works in both directions.
  holder->sendEvent("TurnResponse", R"({"userId":"a"})");
  ASSERT_TRUE(heardCount(1));
  advanceFrames(5);
  EXPECT_EQ(listener.heard, std::vector<std::string>{R"(onTurnStart {"userId":"a"})"});
}

TEST_F(RedirectTest, AMalformedRedirectIsSkippedAndMovesNothing) {
  connect(frontUrl());
  openAndGreet();
  const std::string node64(64, 'n');
  // In turn: a node missing or empty, a token missing or empty, a node of 65 characters, a token
  // of 312, and names holding a colon, an ampersand or a slash. Put into the address, "m2&v=2"
  // would add a second v parameter.
  const std::string frames[] = {
      R"({"event":"Redirect","token":"moved-secret"})",
      R"({"event":"Redirect","node":"","token":"moved-secret"})",
      R"({"event":"Redirect","node":"m2"})",
      R"({"event":"Redirect","node":"m2","token":""})",
      protocol::writeRedirectFrame({node64 + "n", "moved-secret"}),
      protocol::writeRedirectFrame({"m2", "moved-secret" + std::string(300, 'x')}),
      R"({"event":"Redirect","node":"127.0.0.1:1","token":"moved-secret"})",
      R"({"event":"Redirect","node":"m2&v=2","token":"moved-secret"})",
      R"({"event":"Redirect","node":"m2/../x","token":"moved-secret"})",
  };
  for (const std::string& frame : frames)
    peer.send(frame);
  // Frames are handled in order, so once this event is heard the bad ones before it have all been
  // dealt with.
  peer.sendEvent("TurnResponse", R"({"userId":"a"})");
  ASSERT_TRUE(heardCount(1));
  advanceFrames(5);
  EXPECT_EQ(listener.heard, std::vector<std::string>{R"(onTurnStart {"userId":"a"})"});
  EXPECT_EQ(connection->state(), MatchConnection::State::Open);
  // Still the one connection of the greeting: no bad redirect led to an attempt through the relay.
  EXPECT_EQ(front.connectionsRelayed(), 1);
  EXPECT_EQ(second.connectionsAccepted(), 0);
  int skipped = 0;
  for (const std::string& line : logLines())
    skipped += line.find("skipped a malformed Redirect") != std::string::npos;
  // One log line for each frame, so none was dropped without a trace.
  EXPECT_EQ(skipped, static_cast<int>(std::size(frames)));
  EXPECT_FALSE(logShows("moved-secret"));
}

TEST_F(MatchConnectionTest, ClosingOnRequestIsPoliteAndSilent) {
  connect(peer.url());
  openAndGreet();
  Ludo::getInstance()->SocketDisconnect();
  // The server must see the client's own close, not just a broken line.
  ASSERT_TRUE(peer.waitFor([&] { return peer.connectionsClosedByClient() == 1; }));
  Ludo::getInstance()->sendDiceValue(3);  // nowhere to go: dropped
  peer.sendEvent("TurnResponse", "{}");
  // Nothing is expected, so there is no condition to wait for; the frames leave room for a late
  // event or an unwanted reconnect.
  advanceFrames(30);
  EXPECT_TRUE(listener.heard.empty());
  EXPECT_TRUE(peer.calls().empty());
  // A close on request must not be taken for a drop: no second connection was made.
  EXPECT_EQ(peer.connectionsAccepted(), 1);
}

TEST_F(MatchConnectionTest, AFullUpdateAnswersTheServersMatchState) {
  connect(peer.url());
  openAndGreet();
  // The call returns the server's answer itself, with no frame run by the test in between.
  EXPECT_EQ(Ludo::getInstance()->getGameUpdate(), e2e::ScriptedMatchPeer::kFullState);
  EXPECT_EQ(peer.calls(), std::vector<std::string>{R"({"call":"FullUpdate"})"});
  // Without a connection the last state known is the answer, at once.
  Ludo::getInstance()->SocketDisconnect();
  // Only when the connection is closed is it certain that the next answer cannot come from the
  // server.
  ASSERT_TRUE(frameUntil([&] { return connection->state() == MatchConnection::State::Closed; }));
  EXPECT_EQ(Ludo::getInstance()->getGameUpdate(), e2e::ScriptedMatchPeer::kFullState);
}

}  // namespace
