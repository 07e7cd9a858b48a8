// Whole online matches between real game clients: the servers started on free loopback ports
// over a fresh database, and one headless client process per player, each with its own data
// folder, played by its bot from the guest sign-in to the result. Skipped when this build has no
// server program with a match server.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <sqlite3.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/LoopbackRelay.h"
#include "tests/support/TestPaths.h"

namespace {

using namespace std::chrono_literals;
using e2e::ChildProcess;

// The bots' clock runs this much faster than the wall's, and the match server plays at the same
// pace (--time-scale), so a device's turn timer and the server's stay in step.
constexpr const char* kSpeed = "15";
constexpr auto kMatchLimit = 300s;
constexpr int kGuestCoins = 500;

std::string field(const std::string& line, const char* key) {
  rapidjson::Document d;
  d.Parse(line.c_str());
  if (d.HasParseError() || !d.IsObject() || !d.HasMember(key))
    return {};
  const auto& v = d[key];
  if (v.IsString())
    return v.GetString();
  if (v.IsInt64())
    return std::to_string(v.GetInt64());
  return {};
}

bool isEvent(const std::string& line, const char* event) {
  return field(line, "event") == event;
}

// One POST of a JSON body to the game server; the answer's body, empty on failure.
std::string post(const std::string& url, const std::string& body) {
  std::string answer;
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* out) {
        static_cast<std::string*>(out)->append(data, size * n);
        return size * n;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  if (curl_easy_perform(curl) != CURLE_OK)
    answer.clear();
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

int intMember(const std::string& json, const char* key) {
  rapidjson::Document d;
  d.Parse(json.c_str());
  return !d.HasParseError() && d.IsObject() && d.HasMember(key) && d[key].IsInt() ? d[key].GetInt()
                                                                                  : -1;
}

// A text the game keeps in its settings file.
std::string storedText(const std::string& dataDir, const char* key) {
  sqlite3* db = nullptr;
  std::string value;
  if (sqlite3_open_v2((dataDir + "/settings.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?1", -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, key, -1, SQLITE_STATIC);
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
      value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return value;
}

struct Device {
  std::string data;
  std::unique_ptr<ChildProcess> process;
  std::vector<std::string> lines() const { return process->lines(); }
  std::optional<std::string> result() const {
    for (const std::string& line : lines())
      if (isEvent(line, "result"))
        return line;
    return std::nullopt;
  }
  bool logged(const char* what) const {
    for (const std::string& line : lines())
      if (isEvent(line, "log") && field(line, "line") == what)
        return true;
    return false;
  }
};

class WholeMatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = e2e::builtProgram("server/ludo_server");
    // Another build's server may stand in (for example a release build).
    if (const char* other = std::getenv("LUDO_E2E_SERVER"); other && *other)
      server_ = other;
    bot_ = e2e::builtProgram("apps/ludo_bot");
    if (server_.empty() || bot_.empty())
      GTEST_SKIP() << "no server program in this build";
    dir_ = testing_support::makeTempDir("ludo-e2e");
    // A table's players are all seated long before its countdown ends, however slowly their
    // clients start.
    servers_ = std::make_unique<ChildProcess>(
        server_, std::vector<std::string>{"--game-port", "0", "--match-port", "0", "--no-computers",
                                          "--rate-limit", "0", "--new-guests-per-hour", "0",
                                          "--time-scale", kSpeed, "--countdown", "600", "--store",
                                          dir_ + "/servers.sqlite"});
    const std::regex address(R"((game|match) server on (?:ws://)?[0-9.]+:([0-9]+))");
    for (const char* which : {"game", "match"}) {
      auto line = servers_->waitForLine(
          [&](const std::string& l) {
            std::smatch m;
            return std::regex_search(l, m, address) && m[1] == which;
          },
          20s);
      if (!line)
        GTEST_SKIP() << "the server program runs no " << which << " server";
      std::smatch m;
      std::regex_search(*line, m, address);
      (std::string(which) == "game" ? gamePort_ : matchPort_) = std::stoi(m[2]);
    }
    ASSERT_TRUE(servers_->waitForLine(
        [](const std::string& l) { return l.find("ready") != std::string::npos; }, 20s));
  }
  void TearDown() override {
    devices_.clear();
    if (servers_) {
      servers_->signal(SIGTERM);
      servers_->waitForExit(20s);
    }
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }

  std::string gameUrl() const { return "http://127.0.0.1:" + std::to_string(gamePort_) + "/"; }

  Device& startDevice(std::vector<std::string> args, int matchPort = 0,
                      std::map<std::string, std::string> env = {}) {
    Device device;
    device.data = dir_ + "/device" + std::to_string(devices_.size() + 1);
    args.insert(args.end(),
                {"--data", device.data, "--matches", "1", "--speed", kSpeed, "--give-up", "300"});
    env["LUDO_GAME_SERVER_URL"] = gameUrl();
    env["LUDO_PROBE_URL"] = gameUrl() + "health";
    env["LUDO_MATCH_SERVER_URL"] =
        "ws://127.0.0.1:" + std::to_string(matchPort ? matchPort : matchPort_) + "/";
    device.process = std::make_unique<ChildProcess>(bot_, args, env);
    devices_.push_back(std::move(device));
    return devices_.back();
  }

  // What the server holds for the device's account: coins, wins, losses.
  std::vector<int> serverTotals(const Device& device) const {
    const std::string id = storedText(device.data, "userId");
    const std::string coins =
        post(gameUrl(), R"({"flag":"bonus","userId":")" + id + R"(","coin":0})");
    const std::string totals = post(
        gameUrl(), R"({"flag":"updateWinLossInfo","userId":")" + id + R"(","wins":0,"loss":0})");
    return {intMember(coins, "coin"), intMember(totals, "wins"), intMember(totals, "loss")};
  }

  // Every device of the table reached its result: the places are one of each, and the coins,
  // wins and losses agree between each device and the server; no coin was made.
  void expectSettled(const std::vector<Device*>& table, int fee) {
    std::vector<std::string> places;
    int coinsAfter = 0;
    for (Device* device : table) {
      std::optional<std::string> result = device->result();
      ASSERT_TRUE(result) << device->data;
      const std::string text = field(*result, "text");
      places.push_back(text);
      const int coins = std::stoi(field(*result, "coins"));
      const int wins = std::stoi(field(*result, "wins"));
      const int losses = std::stoi(field(*result, "losses"));
      const bool lost = text == "YOU ARE LOOSER";
      // A win that pays nothing (a room without fees) is not counted by the game.
      const bool paid = field(*result, "coinsWon") != "0";
      EXPECT_EQ(wins, !lost && paid ? 1 : 0) << text;
      EXPECT_EQ(losses, lost ? 1 : 0) << text;
      EXPECT_EQ(coins, kGuestCoins - fee + std::stoi(field(*result, "coinsWon"))) << text;
      EXPECT_EQ(serverTotals(*device), (std::vector<int>{coins, wins, losses})) << text;
      coinsAfter += coins;
    }
    static const std::vector<std::string> kPlaces = {
        "YOU ARE FIRST WINNER", "YOU ARE SECOND WINNER", "YOU ARE THIRD WINNER"};
    std::vector<std::string> expected(kPlaces.begin(), kPlaces.begin() + (table.size() - 1));
    expected.push_back("YOU ARE LOOSER");
    std::sort(places.begin(), places.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(places, expected);
    EXPECT_LE(coinsAfter, static_cast<int>(table.size()) * kGuestCoins);
    expectRecorded(table, fee);
  }

  // The match record of the table's match agrees with the devices: a fee from every seat, the
  // prizes the devices were told, no more paid than taken, and dice that pass the check.
  void expectRecorded(const std::vector<Device*>& table, int fee) {
    const int players = static_cast<int>(table.size());
    std::vector<std::pair<std::string, std::string>> records;  // match id, record
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2((dir_ + "/servers.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT match_id, record FROM matches", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
      records.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                           reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    sqlite3_finalize(statement);
    sqlite3_close(db);

    std::string matchId;
    rapidjson::Document record;
    for (const auto& [id, text] : records) {
      rapidjson::Document d;
      d.Parse(text.c_str());
      if (!d.HasParseError() && d.IsObject() && d.HasMember("seed") && d.HasMember("limit") &&
          d["limit"].GetInt() == players) {
        matchId = id;
        record.Swap(d);
      }
    }
    ASSERT_FALSE(matchId.empty()) << "no record of the match of " << players;
    std::vector<std::int64_t> prizes, told;
    std::int64_t fees = 0;
    for (const auto& seat : record["seats"].GetArray()) {
      EXPECT_FALSE(seat["computer"].GetBool());
      fees += seat["fee"].GetInt64();
      prizes.push_back(seat["prize"].GetInt64());
    }
    for (Device* device : table)
      told.push_back(std::stoll(field(*device->result(), "coinsWon")));
    std::sort(prizes.begin(), prizes.end());
    std::sort(told.begin(), told.end());
    EXPECT_EQ(fees, static_cast<std::int64_t>(players) * fee);
    EXPECT_EQ(prizes, told);
    EXPECT_LE(std::accumulate(prizes.begin(), prizes.end(), std::int64_t{0}), fees);
    // Every paid finisher was settled on its own before it heard of its win.
    const auto early = std::count_if(records.begin(), records.end(), [&](const auto& r) {
      return r.first.rfind(matchId + "-", 0) == 0;
    });
    EXPECT_EQ(early, std::count_if(prizes.begin(), prizes.end(), [](auto p) { return p > 0; }));

    const std::string verify = e2e::builtProgram("server/match/ludo_verify_match");
    if (verify.empty())
      return;
    ChildProcess check(verify, {"--store", dir_ + "/servers.sqlite", matchId});
    EXPECT_EQ(check.waitForExit(60s), 0) << testing::PrintToString(check.lines());
  }

  void waitForAll(const std::vector<Device*>& table) {
    for (Device* device : table) {
      auto status = device->process->waitForExit(kMatchLimit);
      ASSERT_TRUE(status) << device->data << " still plays";
      EXPECT_EQ(*status, 0) << device->data << "\n" << testing::PrintToString(device->lines());
    }
  }

  std::string server_, bot_, dir_;
  int gamePort_ = 0, matchPort_ = 0;
  std::unique_ptr<ChildProcess> servers_;
  std::vector<Device> devices_;
};

// How long a roll takes to show on the other device: from the tap on the die to the token
// starting to move there (the roll's animation and the move's start included).
void reportTapToMove(const Device& a, const Device& b) {
  std::vector<long long> delays;
  for (const Device* from : {&a, &b}) {
    const Device* to = from == &a ? &b : &a;
    const auto seen = to->lines();
    for (const std::string& roll : from->lines()) {
      if (!isEvent(roll, "die"))
        continue;
      const long long t = std::stoll(field(roll, "t"));
      for (const std::string& move : seen)
        if (isEvent(move, "moved") && std::stoll(field(move, "t")) >= t) {
          const long long d = std::stoll(field(move, "t")) - t;
          if (d < 3'000'000)  // a roll that moved nothing is followed by the other's move
            delays.push_back(d);
          break;
        }
    }
  }
  if (delays.empty())
    return;
  std::sort(delays.begin(), delays.end());
  const long long median = delays[delays.size() / 2];
  ::testing::Test::RecordProperty("tap_to_move_median_us", std::to_string(median));
  std::printf(
      "tap on the die to the token moving on the other device: median %.1f ms, "
      "p10 %.1f ms, p90 %.1f ms over %zu rolls (game clock x%s)\n",
      median / 1000.0, delays[delays.size() / 10] / 1000.0, delays[delays.size() * 9 / 10] / 1000.0,
      delays.size(), kSpeed);
}

TEST_F(WholeMatchTest, TwoPlayersPlayToTheEndAndAgreeOnTheMoney) {
  devices_.reserve(2);
  std::vector<Device*> table;
  for (int k = 0; k < 2; ++k)
    table.push_back(&startDevice({"--table", "2", "--fee", "100", "--colour", std::to_string(k)}));
  waitForAll(table);
  expectSettled(table, 100);
  reportTapToMove(*table[0], *table[1]);
}

TEST_F(WholeMatchTest, TablesOfThreeAndFourPlayToTheEndAndAgreeOnTheMoney) {
  devices_.reserve(7);
  std::map<int, std::vector<Device*>> tables;
  for (int players : {3, 4})
    for (int k = 0; k < players; ++k)
      tables[players].push_back(&startDevice(
          {"--table", std::to_string(players), "--fee", "500", "--colour", std::to_string(k)}));
  for (auto& [players, table] : tables) {
    SCOPED_TRACE(players);
    waitForAll(table);
    expectSettled(table, 500);
  }
}

// A match that goes on: after the first line that `since` accepts, the device rolls `rolls`
// more times.
bool rollsOnAfter(const Device& device, const std::function<bool(const std::string&)>& since,
                  int rolls) {
  bool anchored = false;
  int count = 0;
  return device.process
      ->waitForLine(
          [&](const std::string& line) {
            if (!anchored)
              anchored = since(line);
            else if (isEvent(line, "die"))
              ++count;
            return anchored && count >= rolls;
          },
          kMatchLimit)
      .has_value();
}

std::function<bool(const std::string&)> logLine(const char* what) {
  return [what](const std::string& line) {
    return isEvent(line, "log") && field(line, "line") == what;
  };
}

// The rest of these need no whole match: once play goes on as it should, the test is done.
TEST_F(WholeMatchTest, AFriendJoinsAPrivateRoomByItsCode) {
  devices_.reserve(2);
  Device& host = startDevice({"--create-room", "--table", "2"});
  auto room =
      host.process->waitForLine([](const std::string& l) { return isEvent(l, "room"); }, 60s);
  ASSERT_TRUE(room);
  Device& guest = startDevice({"--join-room", field(*room, "code"), "--colour", "1"});
  for (Device* device : {&host, &guest})
    EXPECT_TRUE(rollsOnAfter(*device, logLine("ludoImpl GameStart"), 3)) << device->data;
  // A room costs nothing to enter.
  for (Device* device : {&host, &guest})
    EXPECT_EQ(serverTotals(*device)[0], kGuestCoins) << device->data;
}

TEST_F(WholeMatchTest, ThePlayersLeftGoOnWhenOneIsKilledMidMatch) {
  devices_.reserve(3);
  std::vector<Device*> table;
  for (int k = 0; k < 3; ++k)
    table.push_back(&startDevice({"--table", "3", "--fee", "50", "--colour", std::to_string(k)}));
  ASSERT_TRUE(
      table[2]->process->waitForLine([](const std::string& l) { return isEvent(l, "die"); }, 120s));
  table[2]->process->signal(SIGKILL);
  ASSERT_EQ(table[2]->process->waitForExit(10s), -SIGKILL);
  // The server keeps the seat for its resume window, then tells the others, who play on.
  for (Device* device : {table[0], table[1]})
    EXPECT_TRUE(rollsOnAfter(*device, logLine("ludoImpl LeftResponse"), 2)) << device->data;
}

TEST_F(WholeMatchTest, AConnectionDownForFiveSecondsIsResumedAndTheMatchGoesOn) {
  devices_.reserve(2);
  e2e::LoopbackRelay line(matchPort_);
  Device& cut = startDevice({"--table", "2", "--fee", "200"}, line.port());
  Device& other = startDevice({"--table", "2", "--fee", "200", "--colour", "2"});
  ASSERT_TRUE(
      cut.process->waitForLine([](const std::string& l) { return isEvent(l, "die"); }, 120s));
  line.cut(5s);
  ASSERT_TRUE(rollsOnAfter(cut, logLine("match connection: resumed"), 3));
  long long resumedAt = 0;
  for (const std::string& l : cut.lines())
    if (logLine("match connection: resumed")(l))
      resumedAt = std::stoll(field(l, "t"));
  EXPECT_TRUE(rollsOnAfter(
      other,
      [&](const std::string& l) {
        const std::string t = field(l, "t");
        return !t.empty() && std::stoll(t) >= resumedAt;
      },
      1));
  EXPECT_GE(line.connectionsRelayed(), 2);
  // The game never heard of it: no lost connection, no way back to the menu.
  for (const std::string& l : cut.lines()) {
    EXPECT_NE(field(l, "line"), "onSocketDisConnect") << l;
    EXPECT_FALSE(isEvent(l, "menu")) << l;
  }
}

// A table still counting down when the servers are stopped: the match server refunds it and
// tells the device the balance it holds now; the device's wallet takes it, the player hears why
// and is back on the main menu, and the store holds nothing any more.
TEST_F(WholeMatchTest, ARefundedTableGivesTheDeviceTheServersBalanceAndTheMainMenu) {
  devices_.reserve(1);
  Device& device = startDevice({"--table", "4", "--fee", "200"});
  ASSERT_TRUE(device.process->waitForLine(
      [](const std::string& l) { return isEvent(l, "waiting"); }, 120s));
  // The seat is taken once the fee is held.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (serverTotals(device)[0] != kGuestCoins - 200 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(serverTotals(device)[0], kGuestCoins - 200);
  servers_->signal(SIGTERM);
  auto menu =
      device.process->waitForLine([](const std::string& l) { return isEvent(l, "menu"); }, 60s);
  ASSERT_TRUE(menu) << testing::PrintToString(device.lines());
  EXPECT_EQ(field(*menu, "coins"), std::to_string(kGuestCoins));
  auto box =
      device.process->waitForLine([](const std::string& l) { return isEvent(l, "message"); }, 1s);
  ASSERT_TRUE(box);
  EXPECT_EQ(field(*box, "text"), "the server is stopping");
  ASSERT_EQ(servers_->waitForExit(60s), 0);
  device.process->waitForExit(30s);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir_ + "/servers.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  auto number = [&](const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    const std::string id = storedText(device.data, "userId");
    sqlite3_bind_text(statement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    std::int64_t value = -1;
    if (sqlite3_step(statement) == SQLITE_ROW)
      value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
  };
  EXPECT_EQ(number("SELECT coins FROM accounts WHERE id = ?1"), kGuestCoins);
  EXPECT_EQ(number("SELECT COUNT(*) FROM held_fees WHERE ?1 IS NOT NULL"), 0);
  sqlite3_close(db);
  EXPECT_EQ(storedText(device.data, "TotaleCoins"), std::to_string(kGuestCoins));
}

// The first bytes of a BMP picture give its size; the pixels follow the header.
struct Picture {
  int width = 0, height = 0;
  std::string bytes;
};

std::optional<Picture> readBmp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0)
    return std::nullopt;
  auto int32 = [&](size_t at) {
    return static_cast<int>(
        static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
        static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint8_t>(bytes[at + 3]) << 24);
  };
  return Picture{int32(18), std::abs(int32(22)), bytes};
}

TEST_F(WholeMatchTest, TwoWindowsEachShowTheOthersTokenMovingAfterARoll) {
  if (!std::filesystem::exists("/usr/bin/Xvfb"))
    GTEST_SKIP() << "no Xvfb";
  // A display number of its own, so that parallel runs do not meet.
  const std::string display = ":" + std::to_string(100 + getpid() % 800);
  ChildProcess xvfb("/usr/bin/Xvfb", {display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
  ASSERT_TRUE(xvfb.started());
  // The server is ready once its socket exists.
  const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
  for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(socket));

  devices_.reserve(2);
  std::vector<Device*> table;
  for (int k = 0; k < 2; ++k)
    table.push_back(&startDevice({"--table", "2", "--fee", "50", "--colour", std::to_string(k),
                                  "--window", "--screenshot", dir_ + "/window" + std::to_string(k)},
                                 0, {{"DISPLAY", display}, {"SDL_VIDEODRIVER", "x11"}}));
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    auto after = table[k]->process->waitForLine(
        [](const std::string& l) {
          return isEvent(l, "screenshot") && field(l, "file").find("-after") != std::string::npos;
        },
        180s);
    ASSERT_TRUE(after) << testing::PrintToString(table[k]->lines());
    const std::string prefix = dir_ + "/window" + std::to_string(k);
    std::optional<Picture> moving = readBmp(prefix + "-moving.bmp");
    std::optional<Picture> later = readBmp(prefix + "-after.bmp");
    ASSERT_TRUE(moving && later);
    EXPECT_EQ(moving->width, 540);
    EXPECT_EQ(moving->height, 960);
    // The other player's token went on between the two frames.
    EXPECT_NE(moving->bytes, later->bytes);
  }
}

}  // namespace
