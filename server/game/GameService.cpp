#include "server/game/GameService.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/random.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <optional>
#include <stdexcept>

namespace ludo::server {

namespace {

// A request that is refused: the status and the short reason sent back.
struct Refusal {
  int status;
  std::string message;
};

Refusal badRequest(std::string message) {
  return {400, std::move(message)};
}

constexpr const char* kUnknownAccount = "unknown account";

bool isLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void randomBytes(unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t got = getrandom(data, size, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      throw std::runtime_error("the system's random source failed");
    }
    data += got;
    size -= static_cast<size_t>(got);
  }
}

// The members of one request object, read with the types the operation expects.
class Fields {
 public:
  explicit Fields(const rapidjson::Value& object) : object_(object) {}

  std::string text(const char* name, size_t maxBytes) const {
    const rapidjson::Value& value = member(name);
    if (!value.IsString())
      throw badRequest(std::string("\"") + name + "\" must be a text");
    if (value.GetStringLength() > maxBytes)
      throw badRequest(std::string("\"") + name + "\" is too long");
    std::string text(value.GetString(), value.GetStringLength());
    // No store keeps a NUL inside a text the same way (PostgreSQL cannot hold one at all), and no
    // name, id or token has one.
    if (text.find('\0') != std::string::npos)
      throw badRequest(std::string("\"") + name + "\" holds a NUL character");
    return text;
  }
  std::optional<std::string> optionalText(const char* name, size_t maxBytes) const {
    if (!object_.HasMember(name))
      return std::nullopt;
    return text(name, maxBytes);
  }
  std::int64_t integer(const char* name) const {
    const rapidjson::Value& value = member(name);
    if (!value.IsInt())
      throw badRequest(std::string("\"") + name + "\" must be a 32-bit integer");
    return value.GetInt();
  }
  std::string name() const {
    std::string name = text("userName", GameRules::kMaxNameBytes);
    if (name.empty())
      throw badRequest("\"userName\" is empty");
    return name;
  }
  int image() const {
    std::int64_t image = integer("image");
    if (image < 0 || image > GameRules::kMaxImage)
      throw badRequest("\"image\" must be 0 to 30");
    return static_cast<int>(image);
  }
  // An account id: letters and digits only, as the server issues them.
  std::string accountId(bool mayBeEmpty = false) const {
    std::string id = text("userId", GameRules::kMaxIdBytes);
    if (id.empty() && !mayBeEmpty)
      throw Refusal{404, kUnknownAccount};
    if (!std::all_of(id.begin(), id.end(), isLetterOrDigit))
      throw Refusal{404, kUnknownAccount};
    return id;
  }
  std::string fbId() const {
    std::string id = text("fbId", GameRules::kMaxIdBytes);
    if (id.empty())
      throw badRequest("\"fbId\" is empty");
    return id;
  }
  std::string accessToken() const {
    return optionalText("accessToken", GameRules::kMaxTokenBytes).value_or("");
  }

 private:
  const rapidjson::Value& member(const char* name) const {
    auto found = object_.FindMember(name);
    if (found == object_.MemberEnd())
      throw badRequest(std::string("\"") + name + "\" is missing");
    return found->value;
  }
  const rapidjson::Value& object_;
};

// A compact JSON answer, members in the order they are added.
class Json {
 public:
  Json() : writer_(buffer_) { writer_.StartObject(); }
  Json& text(const char* name, const std::string& value) {
    writer_.Key(name);
    writer_.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    return *this;
  }
  // Balances and totals are read as 32-bit integers by the game.
  Json& number(const char* name, std::int64_t value) {
    writer_.Key(name);
    writer_.Int(static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX)));
    return *this;
  }
  Json& flag(const char* name, bool value) {
    writer_.Key(name);
    writer_.Bool(value);
    return *this;
  }
  Answer done(int status = 200) {
    writer_.EndObject();
    return {status, std::string(buffer_.GetString(), buffer_.GetSize())};
  }

 private:
  rapidjson::StringBuffer buffer_;
  rapidjson::Writer<rapidjson::StringBuffer> writer_;
};

// A text for the log with every long run of letters and digits (an account id, a token, a social
// id a database error may quote) cut to its first four signs.
std::string withoutIds(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t run = i;
    while (run < text.size() && isLetterOrDigit(text[run]))
      ++run;
    if (run - i >= 12) {
      out.append(text, i, 4).append("...");
      i = run;
    } else if (run > i) {
      out.append(text, i, run - i);
      i = run;
    } else {
      out += text[i++];
    }
  }
  return out;
}

Answer error(int status, const std::string& message) {
  return Json().text("error", message).done(status);
}

// "facebookJoin" and "replace" answers describe an account with its social id.
Answer socialAnswer(const Account& account, std::optional<bool> showoption) {
  Json json;
  if (showoption)
    json.flag("showoption", *showoption);
  return json.text("fbId", account.fbId)
      .text("userId", account.id)
      .text("userName", account.name)
      .number("image", account.image)
      .number("coin", account.coins)
      .done();
}

std::string utcDay(std::int64_t now) {
  std::time_t t = static_cast<std::time_t>(now);
  std::tm day{};
  gmtime_r(&t, &day);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.tm_year + 1900, day.tm_mon + 1,
                day.tm_mday);
  return text;
}

}  // namespace

GameService::GameService(Store& store, std::shared_ptr<const SocialProvider> provider,
                         std::function<std::int64_t()> clock, int newGuestsPerHour)
    : store_(store),
      provider_(std::move(provider)),
      clock_(std::move(clock)),
      newGuests_(newGuestsPerHour) {
  if (!clock_)
    clock_ = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
}

std::string GameService::newAccountId() {
  unsigned char bytes[16];
  randomBytes(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

std::string GameService::newRoomCode() {
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";  // 32 signs
  unsigned char bytes[GameRules::kRoomCodeLength];
  randomBytes(bytes, sizeof bytes);
  std::string code;
  for (unsigned char b : bytes)
    code += kAlphabet[b & 31];
  return code;
}

namespace {

class Operations {
 public:
  Operations(Store& store, const SocialProvider* provider, std::int64_t now,
             NewGuestLimiter& newGuests, const std::string& address)
      : store_(store), provider_(provider), now_(now), newGuests_(newGuests), address_(address) {}

  Answer run(const std::string& flag, const Fields& in) {
    if (flag == "guestJoin")
      return guestJoin(in);
    if (flag == "facebookJoin")
      return facebookJoin(in);
    if (flag == "replace")
      return replace(in);
    if (flag == "updateInfo")
      return updateInfo(in);
    if (flag == "bonus")
      return bonus(in);
    if (flag == "createRoomCode")
      return createRoomCode(in);
    if (flag == "updateWinLossInfo")
      return updateWinLossInfo(in);
    throw badRequest("unknown flag");
  }

 private:
  Account existing(const std::string& id) {
    std::optional<Account> account = store_.account(id);
    if (!account)
      throw Refusal{404, kUnknownAccount};
    return *account;
  }

  // Creates an account under a fresh id (a collision of 128 random bits only asks again).
  Account create(Account account) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      account.id = GameService::newAccountId();
      if (store_.createAccount(account))
        return account;
      if (!account.fbId.empty() && store_.accountByFbId(account.fbId))
        throw Refusal{409, "that social id already has an account"};
    }
    throw std::runtime_error("no fresh account id");
  }

  // A social id is only taken when its provider vouches for the token that comes with it.
  void proveSocialId(const std::string& fbId, const std::string& token) {
    if (!provider_)
      throw Refusal{403, "social sign-in is not configured"};
    std::optional<std::string> proven = provider_->verifiedId(token);
    if (!proven || *proven != fbId)
      throw Refusal{403, "social sign-in refused"};
  }

  Answer guestJoin(const Fields& in) {
    Account account;
    account.name = in.name();
    account.image = in.image();
    // The first balance is the server's: what a new player has on the device. A device that
    // reports fewer coins keeps its figure; more are not made out of a claim.
    account.coins = std::clamp<std::int64_t>(in.integer("coin"), 0, GameRules::kStartingCoins);
    if (!newGuests_.take(address_))
      throw Refusal{429, "too many new accounts from this address"};
    try {
      account = create(account);
    } catch (...) {
      newGuests_.giveBack(address_);
      throw;
    }
    return Json()
        .text("userId", account.id)
        .text("userName", account.name)
        .number("image", account.image)
        .number("coin", account.coins)
        .done();
  }

  Answer facebookJoin(const Fields& in) {
    std::string name = in.name();
    std::string deviceId = in.accountId(true);
    std::string fbId = in.fbId();
    in.image();
    in.integer("coin");
    std::string token = in.accessToken();
    std::optional<Account> device;
    if (!deviceId.empty())
      device = existing(deviceId);
    proveSocialId(fbId, token);

    for (int attempt = 0; attempt < 2; ++attempt) {
      std::optional<Account> holder = store_.accountByFbId(fbId);
      if (holder) {
        // The identity has an account: sign in to it, or let the player choose when the device
        // holds another one.
        bool choose = device && device->id != holder->id;
        return socialAnswer(*holder, choose);
      }
      if (device && device->fbId.empty()) {
        // The device's account takes on the identity, with its social name and picture.
        Account tied = *device;
        tied.fbId = fbId;
        tied.name = name;
        tied.image = 0;
        if (store_.updateProfile(tied))
          return socialAnswer(tied, false);
        device = existing(deviceId);
        continue;  // another request tied the id meanwhile
      }
      Account account;
      account.name = name;
      account.fbId = fbId;
      account.image = 0;
      account.coins = GameRules::kStartingCoins;
      try {
        return socialAnswer(create(account), false);
      } catch (const Refusal&) {
        continue;  // created by another request meanwhile
      }
    }
    throw Refusal{409, "the social id changed during sign-in"};
  }

  Answer replace(const Fields& in) {
    std::string result = in.text("result", 16);
    if (result != "addnew" && result != "addold")
      throw badRequest("\"result\" must be \"addnew\" or \"addold\"");
    if (result == "addnew") {
      in.integer("coin");
      in.name();
      in.image();
    }
    std::string deviceId = in.accountId();
    std::string fbId = in.fbId();
    std::string token = in.accessToken();
    Account device = existing(deviceId);
    proveSocialId(fbId, token);

    std::optional<Account> holder = store_.accountByFbId(fbId);
    if (holder && holder->id == device.id)
      return socialAnswer(device, std::nullopt);
    std::optional<Account> kept;
    if (result == "addold") {
      // The player takes the identity's account; the device's coins come along.
      if (!holder)
        throw Refusal{404, "no account holds that social id"};
      kept = store_.mergeAccounts(holder->id, device.id, fbId);
    } else {
      // The player keeps the device's account, which takes on the identity and the coins of the
      // account that held it.
      kept = store_.mergeAccounts(device.id, holder ? holder->id : "", fbId);
    }
    if (!kept)
      throw Refusal{409, "the accounts changed during the choice"};
    return socialAnswer(*kept, std::nullopt);
  }

  Answer updateInfo(const Fields& in) {
    std::string id = in.accountId();
    std::string name = in.name();
    in.integer("coin");  // the balance is the server's
    int image = in.image();
    Account account = existing(id);
    account.name = name;
    account.image = image;
    if (!store_.updateProfile(account))
      throw Refusal{404, kUnknownAccount};
    return Json().flag("result", true).text("userId", account.id).done();
  }

  Answer bonus(const Fields& in) {
    std::string id = in.accountId();
    std::int64_t prize = in.integer("coin");
    Account account = existing(id);
    std::int64_t balance = account.coins;
    if (GameRules::isWheelPrize(prize)) {
      std::optional<std::int64_t> paid = store_.claimBonus(id, utcDay(now_), prize);
      if (paid)
        balance = *paid;
      else if (std::optional<Account> again = store_.account(id))
        balance = again->coins;
    }
    return Json().number("coin", balance).done();
  }

  Answer createRoomCode(const Fields& in) {
    std::string id = in.accountId();
    existing(id);
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string code = GameService::newRoomCode();
      if (store_.createRoomCode(code, id, now_ + GameRules::kRoomCodeLifetime, now_))
        return Json().flag("result", true).text("code", code).done();
    }
    throw std::runtime_error("no free room code");
  }

  Answer updateWinLossInfo(const Fields& in) {
    std::string id = in.accountId();
    // The reported totals are the client's view; the answer is the server's count.
    in.integer("wins");
    in.integer("loss");
    Account account = existing(id);
    return Json()
        .flag("result", true)
        .number("wins", account.wins)
        .number("loss", account.losses)
        .done();
  }

  Store& store_;
  const SocialProvider* provider_;
  std::int64_t now_;
  NewGuestLimiter& newGuests_;
  const std::string& address_;
};

}  // namespace

double NewGuestLimiter::refill(Bucket& bucket, Clock::time_point now) const {
  const double hours = std::chrono::duration<double>(now - bucket.last).count() / 3600;
  bucket.tokens = std::min<double>(perHour_, bucket.tokens + hours * perHour_);
  bucket.last = now;
  return bucket.tokens;
}

bool NewGuestLimiter::take(const std::string& address) {
  if (perHour_ <= 0)
    return true;
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  if (buckets_.size() > 100000) {
    // Addresses whose allowance has come back in full need no memory.
    for (auto it = buckets_.begin(); it != buckets_.end();)
      it = refill(it->second, now) >= perHour_ ? buckets_.erase(it) : std::next(it);
  }
  auto [it, fresh] = buckets_.try_emplace(address, Bucket{static_cast<double>(perHour_), now});
  if (!fresh)
    refill(it->second, now);
  if (it->second.tokens < 1)
    return false;
  it->second.tokens -= 1;
  return true;
}

void NewGuestLimiter::giveBack(const std::string& address) {
  if (perHour_ <= 0)
    return;
  std::lock_guard lock(mutex_);
  auto it = buckets_.find(address);
  if (it != buckets_.end())
    it->second.tokens = std::min<double>(perHour_, it->second.tokens + 1);
}

Answer GameService::handle(const std::string& body, const std::string& address) {
  rapidjson::Document request;
  request.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(
      body.data(), body.size());
  if (request.HasParseError())
    return error(400, "the body is not JSON");
  if (!request.IsObject())
    return error(400, "the body is not a JSON object");
  auto flag = request.FindMember("flag");
  if (flag == request.MemberEnd() || !flag->value.IsString())
    return error(400, "\"flag\" is missing");
  try {
    Operations operations(store_, provider_.get(), clock_(), newGuests_, address);
    return operations.run(std::string(flag->value.GetString(), flag->value.GetStringLength()),
                          Fields(request));
  } catch (const Refusal& refusal) {
    return error(refusal.status, refusal.message);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ludo_server: %s failed: %s\n", flag->value.GetString(),
                 withoutIds(e.what()).c_str());
    return error(503, "the server cannot serve this now");
  }
}

}  // namespace ludo::server
