/*
 * Turns a table's state into one JSON object and back, so that another process can rebuild the
 * table from the text. Writing copies the fields as they stand; the checks are made on reading.
 * There, a Reader for each object pulls members out by name and checks their types, then the
 * values are compared with one another and with the rules. A failure at either stage gives
 * nullopt, not a partly filled state. The two directions share no list of members, so a name or
 * encoding changed in one must change in the other.
 */
#include "server/match/TableState.h"

#include <algorithm>

#include "core/protocol/Json.h"
#include "core/rules/Rules.h"

namespace ludo::match {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;
using rapidjson::Value;

// A name's position is the numeric value of its TableStepState::Kind: the writer indexes by the
// kind and the reader casts the index back. Reordering one without the other would turn a pending
// step into a different one.
constexpr const char* kStepKinds[] = {"none",    "begin",  "botRoll", "pass",
                                      "botMove", "arrive", "pay",     "close"};
constexpr const char* kPhases[] = {"waiting", "starting", "roll", "move", "between", "over"};

void key(Writer& w, const char* name) {
  w.Key(name);
}
void text(Writer& w, const char* name, std::string_view value) {
  w.Key(name);
  w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}
void number(Writer& w, const char* name, std::int64_t value) {
  w.Key(name);
  w.Int64(value);
}
// Kept apart from number() because a value above the signed 64-bit maximum would come out negative
// there, and Reader::unsignedNumber() would then refuse it.
void unsignedNumber(Writer& w, const char* name, std::uint64_t value) {
  w.Key(name);
  w.Uint64(value);
}
void flag(Writer& w, const char* name, bool value) {
  w.Key(name);
  w.Bool(value);
}
void numbers(Writer& w, const char* name, const std::vector<int>& values) {
  w.Key(name);
  w.StartArray();
  for (int v : values)
    w.Int(v);
  w.EndArray();
}
// The reader: every member checked for its type, a missing one taking its default.
struct Reader {
  const Value& object;
  // Once false it stays false, so many members can be read in a row and a single test afterwards
  // covers them all.
  bool ok = true;

  std::string text(const char* name) {
    const Value* v = protocol::jsonMember(object, name);
    if (!v)
      return {};
    if (!v->IsString()) {
      ok = false;
      return {};
    }
    return std::string(v->GetString(), v->GetStringLength());
  }
  // A number written with a fraction, such as 3.0, is held as a double and clears ok, as does an
  // integer beyond the signed 64-bit range.
  std::int64_t number(const char* name) {
    const Value* v = protocol::jsonMember(object, name);
    if (!v)
      return 0;
    if (!v->IsInt64()) {
      ok = false;
      return 0;
    }
    return v->GetInt64();
  }
  int small(const char* name) {
    const std::int64_t n = number(name);
    if (n < -1000000 || n > 1000000) {
      ok = false;
      return 0;
    }
    return static_cast<int>(n);
  }
  std::uint64_t unsignedNumber(const char* name) {
    const Value* v = protocol::jsonMember(object, name);
    if (!v)
      return 0;
    if (!v->IsUint64()) {
      ok = false;
      return 0;
    }
    return v->GetUint64();
  }
  bool flag(const char* name) {
    const Value* v = protocol::jsonMember(object, name);
    if (v && !v->IsBool())
      ok = false;
    return v && v->IsTrue();
  }
  // Null means either missing or of the wrong type, and only the second clears ok. A caller that
  // cannot do without the array must therefore test the pointer too.
  const Value* array(const char* name) {
    const Value* v = protocol::jsonMember(object, name);
    if (!v)
      return nullptr;
    if (!v->IsArray()) {
      ok = false;
      return nullptr;
    }
    return v;
  }
  // The bounds are coarse, and one bad element empties the whole list. A -1 passes here, yet
  // readTableState() still refuses it among the winners, once the number of seats is known.
  std::vector<int> numbers(const char* name) {
    std::vector<int> out;
    if (const Value* a = array(name))
      for (const Value& v : a->GetArray()) {
        if (!v.IsInt() || v.GetInt() < -1 || v.GetInt() > 1000) {
          ok = false;
          return {};
        }
        out.push_back(v.GetInt());
      }
    return out;
  }
  // A missing member is an error here, unlike in the other readers, because the empty text it
  // reads as matches no listed name. The 0 returned on failure keeps the index valid for the
  // kPhases lookup, which happens before ok is tested.
  template <std::size_t N>
  int named(const char* name, const char* const (&names)[N]) {
    const std::string value = text(name);
    for (std::size_t i = 0; i < N; ++i)
      if (value == names[i])
        return static_cast<int>(i);
    ok = false;
    return 0;
  }
};

bool inRange(int value, int below) {
  return value >= 0 && value < below;
}

// A token's place and square as the rules leave them: -1 in the yard, a track square, a square
// of the column, the last one at home.
bool onTheBoard(int place, int square) {
  // The cast lets any integer through, so a place outside the enum falls to the final return. The
  // column ends at kHomeIndex - 1 and home is exactly kHomeIndex, so no square fits both.
  switch (static_cast<rules::Place>(place)) {
    case rules::Place::Yard:
      return square == -1;
    case rules::Place::Track:
      return inRange(square, rules::kTrackSquares);
    case rules::Place::Column:
      return inRange(square, rules::kHomeIndex);
    case rules::Place::Home:
      return square == rules::kHomeIndex;
  }
  return false;
}

}  // namespace

std::string writeTableState(const TableState& s) {
  protocol::ObjectWriter out;
  Writer& w = out.raw();
  number(w, "format", s.format);
  text(w, "tableId", s.tableId);
  unsignedNumber(w, "version", s.version);
  number(w, "writtenAt", s.writtenAt);
  number(w, "limit", s.limit);
  number(w, "fee", s.fee);
  text(w, "roomCode", s.roomCode);
  text(w, "phase", s.phase);
  flag(w, "closed", s.closed);
  text(w, "seed", s.seed);
  text(w, "seedHash", s.seedHash);
  unsignedNumber(w, "rollCount", s.rollCount);
  number(w, "firstSeatAt", s.firstSeatAt);
  number(w, "countdownDue", s.countdownDue);
  key(w, "seats");
  w.StartArray();
  for (const TableSeatState& p : s.seats) {
    w.StartObject();
    text(w, "account", p.accountId);
    text(w, "alias", p.alias);
    text(w, "name", p.name);
    text(w, "fbId", p.fbId);
    number(w, "image", p.image);
    flag(w, "computer", p.bot);
    number(w, "fee", p.fee);
    number(w, "serial", p.serial);
    number(w, "balance", p.balance);
    flag(w, "rolled", p.rolled);
    flag(w, "out", p.out);
    number(w, "misses", p.misses);
    number(w, "prize", p.prize);
    flag(w, "lost", p.lost);
    flag(w, "settled", p.settled);
    text(w, "tokenHash", p.tokenHash);
    flag(w, "dropped", p.dropped);
    number(w, "resumeBy", p.resumeBy);
    w.EndObject();
  }
  w.EndArray();
  flag(w, "started", s.started);
  // The reader asks for these members under the same flag, and refuses a started state that lacks
  // the board or the gone list.
  if (s.started) {
    numbers(w, "seatsOnBoard", s.seatsOnBoard);
    number(w, "turn", s.turn);
    key(w, "board");
    w.StartArray();
    for (const auto& seat : s.tokens) {
      w.StartArray();
      // Each seat is one flat array of place and square in turn: token k lies at 2k and 2k + 1, so
      // token 1 is at indices 2 and 3.
      for (const TableTokenState& t : seat) {
        w.Int(t.place);
        w.Int(t.square);
      }
      w.EndArray();
    }
    w.EndArray();
    key(w, "gone");
    w.StartArray();
    for (bool g : s.gone)
      w.Bool(g);
    w.EndArray();
    numbers(w, "finishers", s.finishers);
    flag(w, "over", s.over);
    number(w, "boardLoser", s.boardLoser);
  }
  number(w, "dice", s.dice);
  number(w, "turnDue", s.turnDue);
  key(w, "step");
  w.StartObject();
  text(w, "kind", kStepKinds[static_cast<int>(s.step.kind)]);
  number(w, "seat", s.step.seat);
  number(w, "boardSeat", s.step.boardSeat);
  number(w, "capturedSeat", s.step.capturedSeat);
  number(w, "capturedToken", s.step.capturedToken);
  flag(w, "seatFinished", s.step.seatFinished);
  flag(w, "extraRoll", s.step.extraRoll);
  number(w, "loser", s.step.loser);
  numbers(w, "lastWinners", s.step.lastWinners);
  flag(w, "calledOff", s.step.calledOff);
  w.EndObject();
  number(w, "stepDue", s.stepDue);
  numbers(w, "winners", s.winners);
  number(w, "pot", s.pot);
  number(w, "potLeft", s.potLeft);
  number(w, "nextSerial", s.nextSerial);
  unsignedNumber(w, "turnSerial", s.turnSerial);
  unsignedNumber(w, "stepSerial", s.stepSerial);
  flag(w, "finishWanted", s.finishWanted);
  text(w, "rolls", s.rolls);
  text(w, "moves", s.moves);
  return out.done();
}

std::optional<TableState> readTableState(std::string_view textIn) {
  const std::shared_ptr<rapidjson::Document> doc = protocol::parseJsonObject(textIn);
  if (!doc)
    return std::nullopt;
  Reader r{*doc};
  TableState s;
  s.format = r.small("format");
  // Tested before the other members are read, so a state in another format is turned away whatever
  // else it holds.
  if (!r.ok || s.format != kTableStateFormat)
    return std::nullopt;
  s.tableId = r.text("tableId");
  s.version = r.unsignedNumber("version");
  s.writtenAt = r.number("writtenAt");
  s.limit = r.small("limit");
  s.fee = r.small("fee");
  s.roomCode = r.text("roomCode");
  s.phase = kPhases[r.named("phase", kPhases)];
  s.closed = r.flag("closed");
  s.seed = r.text("seed");
  s.seedHash = r.text("seedHash");
  s.rollCount = r.unsignedNumber("rollCount");
  s.firstSeatAt = r.number("firstSeatAt");
  s.countdownDue = r.number("countdownDue");
  if (const Value* seats = r.array("seats"))
    for (const Value& v : seats->GetArray()) {
      if (!v.IsObject())
        return std::nullopt;
      // A seat's failures show in its own Reader and not in r, so ok is tested for each seat
      // before it is added.
      Reader q{v};
      TableSeatState p;
      p.accountId = q.text("account");
      p.alias = q.text("alias");
      p.name = q.text("name");
      p.fbId = q.text("fbId");
      p.image = q.small("image");
      p.bot = q.flag("computer");
      p.fee = q.number("fee");
      p.serial = q.small("serial");
      p.balance = q.number("balance");
      p.rolled = q.flag("rolled");
      p.out = q.flag("out");
      p.misses = q.small("misses");
      p.prize = q.number("prize");
      p.lost = q.flag("lost");
      p.settled = q.flag("settled");
      p.tokenHash = q.text("tokenHash");
      p.dropped = q.flag("dropped");
      p.resumeBy = q.number("resumeBy");
      if (!q.ok)
        return std::nullopt;
      s.seats.push_back(std::move(p));
    }
  s.started = r.flag("started");
  if (s.started) {
    s.seatsOnBoard = r.numbers("seatsOnBoard");
    s.turn = r.small("turn");
    const Value* board = r.array("board");
    // The size must match exactly because the loop uses its index on s.tokens; a longer array
    // would write past the end.
    if (!board || board->Size() != rules::kSeats)
      return std::nullopt;
    for (rapidjson::SizeType i = 0; i < board->Size(); ++i) {
      const Value& seat = (*board)[i];
      if (!seat.IsArray() || seat.Size() != 2 * rules::kTokens)
        return std::nullopt;
      for (int k = 0; k < rules::kTokens; ++k) {
        const Value& place = seat[2 * k];
        const Value& square = seat[2 * k + 1];
        // The types come first because GetInt() may not be called on anything else. Place and
        // square are then judged as a pair: a yard token on square 0 is refused.
        if (!place.IsInt() || !square.IsInt() || !onTheBoard(place.GetInt(), square.GetInt()))
          return std::nullopt;
        s.tokens[i][k] = {place.GetInt(), square.GetInt()};
      }
    }
    const Value* gone = r.array("gone");
    if (!gone || gone->Size() != rules::kSeats)
      return std::nullopt;
    for (rapidjson::SizeType i = 0; i < gone->Size(); ++i) {
      if (!(*gone)[i].IsBool())
        return std::nullopt;
      s.gone[i] = (*gone)[i].IsTrue();
    }
    s.finishers = r.numbers("finishers");
    s.over = r.flag("over");
    s.boardLoser = r.small("boardLoser");
  }
  s.dice = r.small("dice");
  s.turnDue = r.number("turnDue");
  // A missing step leaves the one TableState starts with, while one that is present must carry a
  // known kind.
  if (const Value* step = protocol::jsonMember(*doc, "step")) {
    if (!step->IsObject())
      return std::nullopt;
    Reader q{*step};
    s.step.kind = static_cast<TableStepState::Kind>(q.named("kind", kStepKinds));
    s.step.seat = q.small("seat");
    s.step.boardSeat = q.small("boardSeat");
    s.step.capturedSeat = q.small("capturedSeat");
    s.step.capturedToken = q.small("capturedToken");
    s.step.seatFinished = q.flag("seatFinished");
    s.step.extraRoll = q.flag("extraRoll");
    s.step.loser = q.small("loser");
    s.step.lastWinners = q.numbers("lastWinners");
    s.step.calledOff = q.flag("calledOff");
    if (!q.ok)
      return std::nullopt;
  }
  s.stepDue = r.number("stepDue");
  s.winners = r.numbers("winners");
  s.pot = r.number("pot");
  s.potLeft = r.number("potLeft");
  s.nextSerial = r.small("nextSerial");
  s.turnSerial = r.unsignedNumber("turnSerial");
  s.stepSerial = r.unsignedNumber("stepSerial");
  s.finishWanted = r.flag("finishWanted");
  s.rolls = r.text("rolls");
  s.moves = r.text("moves");
  // Must come before the checks below: a member that failed reads as 0 or empty, which could pass
  // for a real value.
  if (!r.ok)
    return std::nullopt;

  // What holds together: a known size, seats within it, board seats and winners that exist.
  const int n = static_cast<int>(s.seats.size());
  // Fewer seats than the limit are accepted here, as a table may still be filling. Testing the
  // limit now also means that seatsFor() below gets a size from 2 to 4.
  if (s.tableId.empty() || s.limit < 2 || s.limit > 4 || n > s.limit)
    return std::nullopt;
  // A player index, the position in s.seats, is not a board seat. Winners, lastWinners, loser and
  // the step's seat are player indices; turn, finishers, boardLoser and capturedSeat are board
  // seats.
  const auto seatIndex = [n](int i) { return inRange(i, n); };
  // The record: a roll for every one drawn, each a seat and a die value, each move a token too.
  const auto digitsIn = [](const std::string& log, std::size_t width, const char* below) {
    if (log.size() % width != 0)
      return false;
    for (std::size_t i = 0; i < log.size(); ++i)
      if (log[i] < '0' || log[i] >= below[i % width] || (i % width == width - 1 && log[i] == '0'))
        return false;
    return true;
  };
  if (s.rolls.size() != 2 * s.rollCount || !digitsIn(s.rolls, 2, "47") ||
      !digitsIn(s.moves, 3, "447"))
    return std::nullopt;
  if (!std::all_of(s.winners.begin(), s.winners.end(), seatIndex))
    return std::nullopt;
  if (s.started) {
    // The board seats are those of the table's size, and every board seat named is one of them.
    const std::vector<int> inPlay = rules::seatsFor(s.limit);
    const auto boardSeat = [&inPlay](int b) {
      return std::find(inPlay.begin(), inPlay.end(), b) != inPlay.end();
    };
    const auto noneOrBoardSeat = [&boardSeat](int b) { return b == -1 || boardSeat(b); };
    // A started table must be full, with its board seats in the order seatsFor() gives, because
    // Table finds a player's board seat by index in that list. A -1 stands for none where
    // noneOrBoardSeat is used, but the turn must name a real seat.
    if (n != s.limit || s.seatsOnBoard != inPlay || s.seed.empty() || !boardSeat(s.turn) ||
        !noneOrBoardSeat(s.boardLoser) ||
        !std::all_of(s.finishers.begin(), s.finishers.end(), boardSeat) ||
        !noneOrBoardSeat(s.step.capturedSeat) || !noneOrBoardSeat(s.step.boardSeat))
      return std::nullopt;
    const TableStepState& st = s.step;
    // None, Begin, Pass and Close may leave the seat unset; the other kinds must name a seated
    // player. A captured seat and token come together or not at all: seat 2 with token 1 can pass,
    // seat 2 with token -1 cannot.
    if ((st.kind != TableStepState::Kind::None && st.kind != TableStepState::Kind::Begin &&
         st.kind != TableStepState::Kind::Pass && st.kind != TableStepState::Kind::Close &&
         !seatIndex(st.seat)) ||
        st.loser < -1 || st.loser >= n ||
        !std::all_of(st.lastWinners.begin(), st.lastWinners.end(), seatIndex) ||
        st.capturedToken < -1 || st.capturedToken >= rules::kTokens ||
        (st.capturedSeat >= 0) != (st.capturedToken >= 0))
      return std::nullopt;
  }
  return s;
}

}  // namespace ludo::match
