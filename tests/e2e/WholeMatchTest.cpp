// Whole online matches between real game clients: the servers started on free loopback ports
// over a fresh database, and one headless client process per player, each with its own data
// folder, played by its bot from the guest sign-in to the result. Skipped when this build has no
// server program with a match server.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/LoopbackRelay.h"
#include "tests/support/TestPaths.h"

namespace {

using namespace std::chrono_literals;
using e2e::ChildProcess;

// The bots' clock runs this much faster than the wall's; the servers keep theirs.
constexpr const char* kSpeed = "3";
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
    bot_ = e2e::builtProgram("apps/ludo_bot");
    if (server_.empty() || bot_.empty())
      GTEST_SKIP() << "no server program in this build";
    dir_ = testing_support::makeTempDir("ludo-e2e");
    servers_ = std::make_unique<ChildProcess>(
        server_, std::vector<std::string>{"--game-port", "0", "--match-port", "0", "--store",
                                          dir_ + "/servers.sqlite"});
    const std::regex address(R"((game|match) server on [0-9.]+:([0-9]+))");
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

  Device& startDevice(std::vector<std::string> args, int matchPort = 0) {
    Device device;
    device.data = dir_ + "/device" + std::to_string(devices_.size() + 1);
    args.insert(args.end(),
                {"--data", device.data, "--matches", "1", "--speed", kSpeed, "--give-up", "400"});
    device.process = std::make_unique<ChildProcess>(
        bot_, args,
        std::map<std::string, std::string>{
            {"LUDO_GAME_SERVER_URL", gameUrl()},
            {"LUDO_PROBE_URL", gameUrl() + "health"},
            {"LUDO_MATCH_SERVER_URL",
             "ws://127.0.0.1:" + std::to_string(matchPort ? matchPort : matchPort_) + "/"}});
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

TEST_F(WholeMatchTest, TablesOfTwoThreeAndFourPlayToTheEndAndAgreeOnTheMoney) {
  devices_.reserve(9);
  std::map<int, std::vector<Device*>> tables;
  for (int players : {2, 3, 4})
    for (int k = 0; k < players; ++k)
      tables[players].push_back(&startDevice(
          {"--table", std::to_string(players), "--fee", "100", "--colour", std::to_string(k % 4)}));
  for (auto& [players, table] : tables) {
    SCOPED_TRACE(players);
    waitForAll(table);
    expectSettled(table, 100);
  }

  // How long a roll takes to show on the other device: from the tap on the die to the token
  // starting to move there (the roll's animation and the move's start included).
  std::vector<long long> delays;
  const auto& pair = tables[2];
  for (int from = 0; from < 2; ++from) {
    const auto rolls = pair[from]->lines();
    const auto seen = pair[1 - from]->lines();
    for (const std::string& roll : rolls) {
      if (!isEvent(roll, "die"))
        continue;
      const long long t = std::stoll(field(roll, "t"));
      for (const std::string& move : seen)
        if (isEvent(move, "moved") && std::stoll(field(move, "t")) >= t) {
          const long long d = std::stoll(field(move, "t")) - t;
          if (d < 3'000'000)
            delays.push_back(d);
          break;
        }
    }
  }
  if (!delays.empty()) {
    std::sort(delays.begin(), delays.end());
    const long long median = delays[delays.size() / 2];
    RecordProperty("tap_to_move_median_us", std::to_string(median));
    std::printf(
        "tap on the die to the token moving on the other device: median %.1f ms, "
        "p90 %.1f ms over %zu rolls (game clock x%s)\n",
        median / 1000.0, delays[delays.size() * 9 / 10] / 1000.0, delays.size(), kSpeed);
  }
}

TEST_F(WholeMatchTest, AFriendJoinsAPrivateRoomByItsCode) {
  devices_.reserve(2);
  Device& host = startDevice({"--create-room", "--table", "2"});
  auto room =
      host.process->waitForLine([](const std::string& l) { return isEvent(l, "room"); }, 60s);
  ASSERT_TRUE(room);
  Device& guest = startDevice({"--join-room", field(*room, "code"), "--colour", "1"});
  waitForAll({&host, &guest});
  expectSettled({&host, &guest}, 0);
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
  std::vector<Device*> rest{table[0], table[1]};
  waitForAll(rest);
  for (Device* device : rest) {
    EXPECT_TRUE(device->logged("ludoImpl LeftResponse")) << device->data;
    EXPECT_TRUE(device->result()) << device->data;
  }
}

TEST_F(WholeMatchTest, AConnectionDownForFiveSecondsIsResumedAndTheMatchGoesOn) {
  devices_.reserve(2);
  e2e::LoopbackRelay line(matchPort_);
  Device& cut = startDevice({"--table", "2", "--fee", "200"}, line.port());
  Device& other = startDevice({"--table", "2", "--fee", "200", "--colour", "2"});
  ASSERT_TRUE(
      cut.process->waitForLine([](const std::string& l) { return isEvent(l, "die"); }, 120s));
  line.cut(5s);
  waitForAll({&cut, &other});
  expectSettled({&cut, &other}, 200);
  EXPECT_TRUE(cut.logged("match connection: resumed"));
  EXPECT_FALSE(cut.logged("onSocketDisConnect"));
  EXPECT_GE(line.connectionsRelayed(), 2);
}

}  // namespace
