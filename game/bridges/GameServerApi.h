// The game server's operations: every one a POST of a compact JSON object to one address, its
// first member "flag" naming the operation, which is also the request's tag. Here are the bodies,
// the readings of the answers and what the game stores from them.
#pragma once

#include <rapidjson/document.h>

#include <optional>
#include <string>

#include "game/bridges/HttpRequests.h"

namespace GameServer {

// Operation names ("flag" and tag).
inline constexpr const char* kGuestJoin = "guestJoin";
inline constexpr const char* kFacebookJoin = "facebookJoin";
inline constexpr const char* kReplace = "replace";
inline constexpr const char* kUpdateInfo = "updateInfo";
inline constexpr const char* kBonus = "bonus";
inline constexpr const char* kCreateRoomCode = "createRoomCode";
inline constexpr const char* kUpdateWinLossInfo = "updateWinLossInfo";

// Settings keys of the account.
inline constexpr const char* kUserIdKey = "userId";
inline constexpr const char* kUserNameKey = "userName";
inline constexpr const char* kAvatarKey = "avatarImage";
inline constexpr const char* kFacebookIdKey = "FacebookId";
inline constexpr const char* kRoomCodeKey = "roomCode";

// The server's address, set by the build; an application (or a test) may point it elsewhere, and
// an empty text brings the built-in address back.
std::string url();
void setUrl(const std::string& url);

// One request ready to post: its operation name and its body.
struct Request {
  std::string flag;
  std::string body;
};

// Texts are written as UTF-8 with JSON escapes; bytes that are not UTF-8 become U+FFFD.
Request guestJoin(const std::string& userName, int image, int coin);
// The social bodies ("facebookJoin", "replace") end with "accessToken", the provider's proof of
// the social id, when there is one.
Request facebookJoin(const std::string& userName, const std::string& userId,
                     const std::string& fbId, int image, int coin,
                     const std::string& accessToken = "");

// The social profile a sign-in asks the host for (the Graph API "me" request), and the
// "facebookJoin" made from its answer with the stored "userId": none, with a log line, when the
// answer is no object, reports an error, or lacks a text "id" (not empty) or "name". The answer's
// "access_token", when present, goes along and is kept in memory only for the account choice.
inline constexpr const char* kProfileRequest = "me";
void askForSocialProfile();
std::optional<Request> facebookJoinFromProfile(const std::string& profileAnswer, int image,
                                               int coin);
// The access token of the last social profile, "" when it had none.
const std::string& socialAccessToken();
// The player keeps the account on the device ("addnew") ...
Request replaceAddNew(int coin, const std::string& userName, int image, const std::string& userId,
                      const std::string& fbId, const std::string& accessToken = "");
// ... or takes the account the server holds for the Facebook identity ("addold").
Request replaceAddOld(const std::string& userId, const std::string& fbId,
                      const std::string& accessToken = "");
Request updateInfo(const std::string& userId, const std::string& userName, int coin, int image);
Request bonus(const std::string& userId, int coin);
Request createRoomCode(const std::string& userId);
Request updateWinLossInfo(const std::string& userId, int wins, int loss);

// Posts the request to url() with its flag as the tag (see postHttpRequest).
void post(engine::RefPtr<engine::Ref> target, HttpHandler handler, const Request& request);

template <typename Screen>
void post(Screen* screen, ScreenHttpHandler<Screen> handler, const Request& request) {
  postHttpRequest(screen, handler, request.flag, url(), request.body);
}

// Readings of a usable answer object. None when a text member that is read is missing or not a
// string, or a number is not a 32-bit integer: such an answer is skipped like one that does not
// parse. A missing number reads as 0 and a missing flag as false.
struct Account {
  bool showoption = false;  // "facebookJoin" only
  std::string fbId;         // "facebookJoin" and "replace" only
  std::string userId;
  std::string userName;
  int image = 0;
  // None when the answer lacks "coin": the stored balance then stays as it is.
  std::optional<int> coin;
};
std::optional<Account> readGuestJoin(const rapidjson::Value& answer);
std::optional<Account> readFacebookJoin(const rapidjson::Value& answer);
std::optional<Account> readReplace(const rapidjson::Value& answer);

struct UpdateInfoAnswer {
  bool result = false;
  std::string userId;  // read only when result is true
};
std::optional<UpdateInfoAnswer> readUpdateInfo(const rapidjson::Value& answer);

// A total that overwrites a stored one (the balance, wins, losses): none when the answer lacks
// it or holds something other than a 32-bit integer, so that nothing is overwritten by a guess.
std::optional<int> readTotal(const rapidjson::Value& answer, const char* name);

std::optional<int> readBonus(const rapidjson::Value& answer);  // the new balance

struct RoomCodeAnswer {
  bool result = false;
  std::string code;  // read only when result is true
};
std::optional<RoomCodeAnswer> readCreateRoomCode(const rapidjson::Value& answer);

struct WinLossAnswer {
  bool result = false;
  int wins = 0;
  int loss = 0;
};
std::optional<WinLossAnswer> readUpdateWinLossInfo(const rapidjson::Value& answer);

// What the game keeps from an answer; every write is flushed.
// "guestJoin": "userId", "userName", "avatarImage" and the balance.
void storeGuestAccount(const Account& account);
// "facebookJoin" and "replace": the same and "FacebookId". A "facebookJoin" answer that asks the
// player to choose (showoption) stores nothing: false.
bool storeFacebookAccount(const Account& account);
// "updateInfo": only on result true, the saved name and avatar and the answer's "userId".
bool storeUpdateInfo(const UpdateInfoAnswer& answer, const std::string& userName, int image);
// "bonus": the new balance.
void storeBonus(int coin);
// "createRoomCode": only on result true, the code for the waiting room and for later runs.
bool storeRoomCode(const RoomCodeAnswer& answer);
// "updateWinLossInfo": only on result true, the totals.
bool storeWinLoss(const WinLossAnswer& answer);

}  // namespace GameServer
