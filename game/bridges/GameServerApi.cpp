/*
 * Builds the JSON requests for the game server, reads its answers and stores what they bring. A
 * builder returns a flag and a body, post sends them, a read function turns the parsed answer into
 * a value or nullopt when it is unusable, and a store function puts that value into the settings
 * or NativeInterface. Reading stores nothing, so the caller checks the optional first and then
 * stores. A Facebook sign-in begins with askForSocialProfile; facebookJoinFromProfile makes the
 * join request from the profile and remembers the access token.
 */
#include "game/bridges/GameServerApi.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <utility>

#include "game/app/GameConfig.h"
#include "game/app/GameGlobals.h"
#include "game/bridges/NativeInterface.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/services/SettingsStore.h"

namespace GameServer {

namespace {

// Held in memory and not in the settings, so it is empty after a restart until
// facebookJoinFromProfile fills it. socialAccessToken returns a reference to this same string, so
// its content changes with the next accepted profile.
std::string& lastAccessToken() {
  static std::string token;
  return token;
}

// Length of the well-formed UTF-8 sequence at `s[i]`, or 0 when it is not one.
size_t utf8SequenceLength(const std::string& s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  // The bound is tested before the byte is read, so a sequence cut off by the end of the text
  // counts as malformed instead of being read past the end.
  auto continuation = [&](size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
  unsigned char lead = byte(i);
  if (lead < 0x80)
    return 1;
  size_t length;
  uint32_t cp;
  // 0xC0 and 0xC1 are left out because they could only begin an overlong two-byte form; that is
  // why the overlong test below covers lengths 3 and 4 alone.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    if (!continuation(i + k))
      return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Three forms pass the bit patterns and are still invalid: E0 80 80 gives 0 (overlong), ED A0 80
  // gives 0xD800 (surrogate), and F4 90 80 80 gives 0x110000 (past the last code point).
  bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
  if (overlong || surrogate || cp > 0x10FFFF)
    return 0;
  return length;
}

std::string validUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8SequenceLength(text, i);
    if (n == 0) {
      // One U+FFFD stands in for one bad byte, and the scan moves on by just that byte, so a valid
      // character right after it survives: "a", C3, "b" becomes "a", U+FFFD, "b".
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

// Writes one compact JSON object that starts with "flag".
class Body {
 public:
  explicit Body(const char* flag) : writer_(buffer_), flag_(flag) {
    writer_.StartObject();
    text("flag", flag);
  }
  // Members appear in the JSON in the order of the calls. The length is passed explicitly, so a
  // zero byte inside the value does not cut it short.
  Body& text(const char* name, const std::string& value) {
    writer_.Key(name);
    std::string clean = validUtf8(value);
    writer_.String(clean.data(), static_cast<rapidjson::SizeType>(clean.size()));
    return *this;
  }
  // The social proof, left out when there is none.
  Body& token(const std::string& accessToken) {
    return accessToken.empty() ? *this : text("accessToken", accessToken);
  }
  Body& number(const char* name, int value) {
    writer_.Key(name);
    writer_.Int(value);
    return *this;
  }
  // Must be the last call, since it closes the object. The text is copied out because the buffer
  // goes away with this Body, usually a temporary of the same expression.
  Request done() {
    writer_.EndObject();
    return {flag_, std::string(buffer_.GetString(), buffer_.GetSize())};
  }

 private:
  // Declared before writer_, which writes into it: members are constructed in this order and
  // destroyed in reverse.
  rapidjson::StringBuffer buffer_;
  rapidjson::Writer<rapidjson::StringBuffer> writer_;
  std::string flag_;
};

// The members every account answer has; `withFacebookId` adds "fbId".
std::optional<Account> readAccount(const rapidjson::Value& answer, bool withFacebookId) {
  Account account;
  std::optional<std::string> userId = readText(answer, "userId");
  std::optional<std::string> userName = readText(answer, "userName");
  std::optional<int> image = readInt(answer, "image");
  // A balance of another type makes the answer unusable; a missing one only leaves it alone.
  if (!userId || !userName || !image || !readInt(answer, "coin"))
    return std::nullopt;
  if (withFacebookId) {
    std::optional<std::string> fbId = readText(answer, "fbId");
    if (!fbId)
      return std::nullopt;
    account.fbId = std::move(*fbId);
  }
  account.userId = std::move(*userId);
  account.userName = std::move(*userName);
  account.image = *image;
  // Stays optional so that a missing balance differs from a real 0: storeAccount leaves the coins
  // alone for the first and sets 0 for the second.
  account.coin = readTotal(answer, "coin");
  return account;
}

engine::SettingsStore& settings() {
  return engine::SettingsStore::shared();
}

// The members of `account` every sign-in keeps, then the balance when the answer had one.
void storeAccount(const Account& account) {
  settings().setStringForKey(kUserIdKey, account.userId);
  settings().setStringForKey(kUserNameKey, account.userName);
  settings().setIntegerForKey(kAvatarKey, account.image);
  if (account.coin)
    NativeInterface::SetCoins(*account.coin);
  settings().flush();
}

// An answer's "result", and on success the text member `name` it must carry: false when a
// success lacks it.
bool readResultText(const rapidjson::Value& answer, const char* name, bool& result,
                    std::string& text) {
  // A refusal is still a readable answer: the function returns true with `result` false and leaves
  // `text` untouched. Callers thus tell three cases apart: unusable (nullopt), refused, and
  // accepted with its text.
  result = readBool(answer, "result");
  if (!result)
    return true;
  std::optional<std::string> read = readText(answer, name);
  if (!read)
    return false;
  text = std::move(*read);
  return true;
}

}  // namespace

std::string url() {
  return GameConfig::gameServerUrl();
}

void setUrl(const std::string& url) {
  GameConfig::setGameServerUrl(url);
}

Request guestJoin(const std::string& userName, int image, int coin) {
  return Body(kGuestJoin)
      .text("userName", userName)
      .number("image", image)
      .number("coin", coin)
      .done();
}

Request facebookJoin(const std::string& userName, const std::string& userId,
                     const std::string& fbId, int image, int coin, const std::string& accessToken) {
  return Body(kFacebookJoin)
      .text("userName", userName)
      .text("userId", userId)
      .text("fbId", fbId)
      .number("image", image)
      .number("coin", coin)
      .token(accessToken)
      .done();
}

// Shares its flag with replaceAddOld; the "result" member tells the two apart. This one sends the
// whole profile, the other just the two ids and the token.
Request replaceAddNew(int coin, const std::string& userName, int image, const std::string& userId,
                      const std::string& fbId, const std::string& accessToken) {
  return Body(kReplace)
      .text("result", "addnew")
      .number("coin", coin)
      .text("userName", userName)
      .number("image", image)
      .text("userId", userId)
      .text("fbId", fbId)
      .token(accessToken)
      .done();
}

Request replaceAddOld(const std::string& userId, const std::string& fbId,
                      const std::string& accessToken) {
  return Body(kReplace)
      .text("result", "addold")
      .text("userId", userId)
      .text("fbId", fbId)
      .token(accessToken)
      .done();
}

Request updateInfo(const std::string& userId, const std::string& userName, int coin, int image) {
  return Body(kUpdateInfo)
      .text("userId", userId)
      .text("userName", userName)
      .number("coin", coin)
      .number("image", image)
      .done();
}

Request bonus(const std::string& userId, int coin) {
  return Body(kBonus).text("userId", userId).number("coin", coin).done();
}

Request createRoomCode(const std::string& userId) {
  return Body(kCreateRoomCode).text("userId", userId).done();
}

Request updateWinLossInfo(const std::string& userId, int wins, int loss) {
  return Body(kUpdateWinLossInfo)
      .text("userId", userId)
      .number("wins", wins)
      .number("loss", loss)
      .done();
}

void post(engine::RefPtr<engine::Ref> target, HttpHandler handler, const Request& request) {
  // The address is looked up here and is not part of the Request, so a request built before setUrl
  // still goes to the address in force when it is posted.
  postHttpRequest(std::move(target), std::move(handler), request.flag, url(), request.body);
}

std::optional<Account> readGuestJoin(const rapidjson::Value& answer) {
  return readAccount(answer, false);
}

std::optional<Account> readFacebookJoin(const rapidjson::Value& answer) {
  // When showoption comes back true, storeFacebookAccount stores nothing and returns false, so the
  // account read here is not yet the signed-in one.
  std::optional<Account> account = readAccount(answer, true);
  if (account)
    account->showoption = readBool(answer, "showoption");
  return account;
}

std::optional<Account> readReplace(const rapidjson::Value& answer) {
  return readAccount(answer, true);
}

std::optional<UpdateInfoAnswer> readUpdateInfo(const rapidjson::Value& answer) {
  UpdateInfoAnswer read;
  if (!readResultText(answer, "userId", read.result, read.userId))
    return std::nullopt;
  return read;
}

std::optional<int> readTotal(const rapidjson::Value& answer, const char* name) {
  const rapidjson::Value* value = jsonMember(answer, name);
  // IsInt accepts whole numbers that fit an int; "5", 5.0 and 2147483648 all give nullopt rather
  // than a converted or cut value.
  if (!value || !value->IsInt())
    return std::nullopt;
  return value->GetInt();
}

std::optional<int> readBonus(const rapidjson::Value& answer) {
  return readTotal(answer, "coin");
}

std::optional<RoomCodeAnswer> readCreateRoomCode(const rapidjson::Value& answer) {
  RoomCodeAnswer read;
  if (!readResultText(answer, "code", read.result, read.code))
    return std::nullopt;
  return read;
}

std::optional<WinLossAnswer> readUpdateWinLossInfo(const rapidjson::Value& answer) {
  // Both totals are required even when "result" is false, unlike the answers read through
  // readResultText, where a refusal needs no further member.
  std::optional<int> wins = readTotal(answer, "wins");
  std::optional<int> loss = readTotal(answer, "loss");
  if (!wins || !loss)
    return std::nullopt;
  return WinLossAnswer{readBool(answer, "result"), *wins, *loss};
}

void storeGuestAccount(const Account& account) {
  storeAccount(account);
}

bool storeFacebookAccount(const Account& account) {
  if (account.showoption)
    return false;
  // Written before storeAccount because that function ends with the flush, which then covers this
  // key as well.
  settings().setStringForKey(kFacebookIdKey, account.fbId);
  storeAccount(account);
  return true;
}

bool storeUpdateInfo(const UpdateInfoAnswer& answer, const std::string& userName, int image) {
  if (!answer.result)
    return false;
  // The answer carries just the user id, so the name and avatar come from the caller and should be
  // the ones sent with updateInfo. A refused update leaves the stored values as they were.
  settings().setStringForKey(kUserNameKey, userName);
  settings().setIntegerForKey(kAvatarKey, image);
  settings().setStringForKey(kUserIdKey, answer.userId);
  settings().flush();
  return true;
}

void storeBonus(int coin) {
  NativeInterface::SetCoins(coin);
}

bool storeRoomCode(const RoomCodeAnswer& answer) {
  if (!answer.result)
    return false;
  // The global and the stored setting change together; after a refusal both keep the earlier code.
  roomCode = answer.code;
  settings().setStringForKey(kRoomCodeKey, answer.code);
  settings().flush();
  return true;
}

bool storeWinLoss(const WinLossAnswer& answer) {
  if (!answer.result)
    return false;
  NativeInterface::SetWinGame(answer.wins);
  NativeInterface::SetLoosGame(answer.loss);
  return true;
}

void askForSocialProfile() {
  // The field list has to keep id and name, since facebookJoinFromProfile gives up without them.
  NativeInterface::CallFBAPI(kProfileRequest, "GET", "id,name,email,first_name,installed,last_name",
                             kProfileRequest);
}

std::optional<Request> facebookJoinFromProfile(const std::string& profileAnswer, int image,
                                               int coin) {
  std::shared_ptr<rapidjson::Document> me = parseJsonObject(profileAnswer);
  if (!me || me->HasMember("error"))
    return std::nullopt;
  std::optional<std::string> name = readText(*me, "name");
  std::optional<std::string> id = readText(*me, "id");
  // A profile without a name or an id cannot sign in; the player may tap again.
  if (!name || !id || id->empty()) {
    engine::log("r-> Facebook profile without id or name");
    return std::nullopt;
  }
  // Set after the checks, so a rejected profile leaves the earlier token in place. An accepted
  // profile without a token clears it, so an older token is not sent with this id, and Body::token
  // then leaves the member out.
  lastAccessToken() = readText(*me, "access_token").value_or("");
  return facebookJoin(*name, engine::SettingsStore::shared().getStringForKey(kUserIdKey), *id,
                      image, coin, lastAccessToken());
}

const std::string& socialAccessToken() {
  return lastAccessToken();
}

}  // namespace GameServer
