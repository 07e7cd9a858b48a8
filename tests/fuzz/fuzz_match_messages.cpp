// The online board under a stream of match messages, game time and taps. Most messages are
// built from the input with the keys the board reads, naming its own players and tokens, so
// that the input reaches the turn flow; some are raw text. The local player's roll and token
// choice are driven on purpose, since random taps rarely land on them at the right moment.
#include <string>
#include <vector>

#include "game/app/GameGlobals.h"
#include "game/app/Navigation.h"
#include "game/online/PlayAreaOnline.h"
#include "platform/engine/services/SettingsStore.h"
#include "tests/fuzz/FuzzSession.h"

namespace {

using fuzzing::fuzzValue;
using fuzzing::pick;

// The first four are the keys movable() sends, in this order, so inserting a name among them
// changes that message. The last two serve as names outside that set for the move and kill
// messages.
const std::vector<std::string> kTokens = {"first", "secound", "third", "four", "second", ""};
const std::vector<std::string> kCallbacks = {
    "TurnResponse", "DiceResponse",  "MoveResponse",     "KillResponse",
    "LeftResponse", "WinResponse",   "GameOverResponse", "TimeOverResponse",
    "JoinResponse", "StartResponse", "NoUserResponse",   "SocketResponse"};

// One input's match: the byte source and session are borrowed from the caller, which must outlive
// this object. The counted reference keeps the board valid for taps after its scene has been left.
// step() draws one action at a time, and the other methods build the JSON it sends.
struct Match {
  FuzzedDataProvider& in;
  fuzzing::Session& s;
  std::vector<std::string> ids;
  engine::RefPtr<PlayAreaOnline> game;

  std::string someone() {
    // A copy, so that the extra name, which belongs to no seat, does not grow the list of players
    // with each call.
    std::vector<std::string> names = ids;
    names.push_back("stranger");
    return pick(in, names);
  }
  static std::string member(const std::string& key, const std::string& value) {
    // The trailing comma is removed by object(), and an empty value leaves the key out.
    return value.empty() ? "" : "\"" + key + "\":" + value + ",";
  }
  static std::string object(std::string members) {
    if (!members.empty())
      members.pop_back();
    return "{" + members + "}";
  }
  std::string quoted(const std::string& text) { return "\"" + text + "\""; }
  std::string id() { return fuzzValue(in, 's', quoted(someone())); }
  std::string number(int lo, int hi) {
    // The bounds are inclusive, but fuzzValue() may still replace the number with a value of
    // another type or with nothing, so they do not limit what the board receives.
    return fuzzValue(in, 'i', std::to_string(in.ConsumeIntegralInRange(lo, hi)));
  }
  std::string flag() { return fuzzValue(in, 'b', in.ConsumeBool() ? "true" : "false"); }

  // Each flag is drawn separately and may be missing. Draws of true, missing, false, missing give
  // {"first":true,"third":false}, and four missing ones give {}.
  std::string movable() {
    std::string members;
    for (int k = 0; k < 4; ++k)
      members += member(kTokens[k], flag());
    return object(members);
  }
  // The player and the value are sent exactly as given, so the answer fits the roll. The count and
  // the flags are drawn independently and can contradict each other, such as a count of 4 with
  // every flag false.
  std::string dice(const std::string& who, int value) {
    return object(member("userId", quoted(who)) + member("val", std::to_string(value)) +
                  member("NoOfMoveableCoockie", number(0, 4)) +
                  member("moveAbleCoockie", movable()));
  }

  // The value the board announced for the local roll, if it did.
  int lastRoll() const {
    auto calls = s.host.callsTo("sendDiceValue");
    // Zero means that no roll was announced, and callers must treat it so, since it is no die
    // value.
    if (calls.empty() || calls.back().args.empty())
      return 0;
    // Yields null when the argument holds another type, which then also counts as no roll.
    const auto* v = std::get_if<int32_t>(&calls.back().args[0]);
    return v ? *v : 0;
  }

  void step() {
    // Eighteen equally wide choices. The default branch is draw 17, and exhausted input gives 0, a
    // turn message.
    switch (in.ConsumeIntegralInRange(0, 17)) {
      case 0:
        s.hostSends("TurnResponse", object(member("userId", id())));
        break;
      case 1:
        // Values 0 and 7 lie just outside a die's faces, so the board also meets rolls it cannot
        // show.
        s.hostSends("DiceResponse", object(member("userId", id()) + member("val", number(0, 7)) +
                                           member("NoOfMoveableCoockie", number(0, 4)) +
                                           member("moveAbleCoockie", movable())));
        break;
      case 2:
        s.hostSends("MoveResponse",
                    object(member("userId", id()) + member("move", quoted(pick(in, kTokens))) +
                           member("coockieChange", number(-2, 60)) + member("isFirst", flag())));
        break;
      case 3:
        s.hostSends("KillResponse",
                    object(member("userId", id()) + member("Coockie", quoted(pick(in, kTokens)))));
        break;
      case 4:
        s.hostSends("LeftResponse", object(member("userId", id())));
        break;
      case 5: {
        std::string winners;
        // Names are drawn independently, so a winner can be repeated or be a stranger. Draws of
        // "a" and "me" give ["a","me"], and no draws give [].
        for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n)
          winners += (winners.empty() ? "" : ",") + quoted(someone());
        s.hostSends("WinResponse",
                    object(member("allWinner", fuzzValue(in, 'a', "[" + winners + "]")) +
                           member("userId", id()) + member("winAmount", number(-5, 5000))));
        break;
      }
      case 6:
        s.hostSends("GameOverResponse", object(member("looser", id())));
        break;
      case 7:
        s.hostSends("TimeOverResponse", object(member("userId", id())));
        break;
      case 8:
        s.hostSendsPlain(in.ConsumeBool() ? "MoveMissResponse" : "SocketDisConnect");
        break;
      case 9:
        s.hostSends(pick(in, kCallbacks), in.ConsumeRandomLengthString(512));
        break;
      case 10:
        // Between 0 and 20 seconds of game time, in steps of 0.05.
        s.advanceSeconds(in.ConsumeIntegralInRange(0, 400) / 20.0, fuzzing::frameLength(in));
        break;
      case 11:
        s.advanceFrames(in.ConsumeIntegralInRange(1, 8));
        break;
      case 12:
        s.tapNode(game->dieSprite);
        break;
      case 13:
        s.tapNode(game->tokens[game->mySeat][in.ConsumeIntegralInRange(0, 3)]);
        break;
      case 14:
        s.tapNode(in.ConsumeBool() ? game->dropButton : game->backButton);
        break;
      case 15:
        // An answer to the quit confirmation once it has grown to its size, if it is open.
        s.advanceSeconds(0.5);
        // Null when no such button is on screen, in which case the step has only moved time on by
        // half a second.
        if (engine::Node* button = s.findByPicture(in.ConsumeBool() ? "btn_yes.png" : "btn_no.png"))
          s.tapNode(button);
        break;
      case 16:
        s.tap({static_cast<float>(in.ConsumeIntegralInRange(0, 768)),
               static_cast<float>(in.ConsumeIntegralInRange(0, 1024))});
        break;
      default: {
        // A whole local turn: the turn, the roll, the server's answer with the rolled value,
        // then a tap on one of the player's tokens.
        s.hostSends("TurnResponse", object(member("userId", quoted("me"))));
        // The turn message is queued by the callback, so a frame must handle it before the die is
        // tapped.
        s.advanceFrames(1);
        s.tapNode(game->dieSprite);
        // Waits 0 to 1 second in tenths, so the answer below can arrive before the roll has been
        // announced as well as after it.
        s.advanceSeconds(in.ConsumeIntegralInRange(0, 10) / 10.0);
        const int rolled = lastRoll();
        // Echoes the announced value so that the answer matches the local roll. Without one, a
        // face from 1 to 6 is made up. The last announced value is used, which may stem from an
        // earlier turn of the same input.
        s.hostSends("DiceResponse", dice("me", rolled ? rolled : in.ConsumeIntegralInRange(1, 6)));
        s.advanceFrames(1);
        // The token is drawn without regard to the flags just sent, so the tap may fall on one
        // that was marked as not movable.
        s.tapNode(game->tokens[game->mySeat][in.ConsumeIntegralInRange(0, 3)]);
        s.advanceSeconds(in.ConsumeIntegralInRange(0, 30) / 10.0);
        break;
      }
    }
    // Lets messages and taps of this step take effect before the next one is drawn.
    s.advanceFrames(1);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  fuzzing::Session& s = fuzzing::session();
  s.begin();
  engine::SettingsStore::shared().setStringForKey("userId", "me");
  const int players = in.ConsumeIntegralInRange(2, 4);
  const int local = in.ConsumeIntegralInRange(0, players - 1);
  selectedType = 3;
  entryFeeAmount = in.ConsumeIntegralInRange(0, 2) * 100;
  selectedColor = in.ConsumeIntegralInRange(0, 3);
  std::vector<std::string> ids = {"a", "b", "c", "d"};
  // Cut to the number of players first, so the local seat, which is below that number, exists when
  // it is overwritten. With three players and local seat 1 the list becomes a, me, c.
  ids.resize(players);
  ids[local] = "me";
  // The four lists describe the same seats by index, so they must have equal length. Names repeat
  // the ids, and pictures start out alike.
  activeUsersId = ids;
  activeUsersName.assign(ids.begin(), ids.end());
  activeUsersFbId.assign(ids.size(), "");
  activeUsersImageId.assign(ids.size(), 3);
  if (in.ConsumeBool())
    activeUsersFbId[in.ConsumeIntegralInRange(0, players - 1)] = "1234";
  // Where a finished or abandoned match leads: an empty scene stands in for the menu.
  setDestinationScene(Destination::MainMenu, [] { return engine::Scene::create(); });
  setDestinationScene(Destination::OnlineGame, [] { return PlayAreaOnline::createScene(); });
  goTo(Destination::OnlineGame);
  // The new scene gets a frame before the director is asked which scene is running.
  s.advanceFrames(1);
  // The board is expected as the scene's last child. Any other type gives null, which skips the
  // steps but not the clean-up below.
  engine::RefPtr<PlayAreaOnline> game(
      dynamic_cast<PlayAreaOnline*>(s.director()->getRunningScene()->getChildren().back().get()));
  if (game) {
    Match match{in, s, ids, game};
    // The limit keeps a long input from running on, and an input that is used up ends the match
    // early.
    for (int steps = 0; steps < 64 && in.remaining_bytes() > 0; ++steps)
      match.step();
  }
  // The match object and its reference ended with the block above, so this lets go of the last one
  // held here before the engine is torn down.
  game = nullptr;
  // The scene makers are shared by the whole process, so they are taken out before the next input.
  setDestinationScene(Destination::OnlineGame, nullptr);
  setDestinationScene(Destination::MainMenu, nullptr);
  s.end();
  return 0;
}
