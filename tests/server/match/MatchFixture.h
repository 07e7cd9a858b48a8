// A match server on an ephemeral loopback port over a fresh SQLite store, with quick timings, and
// scripted players that seat themselves and play whole matches while checking every message.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/protocol/Names.h"
#include "core/rules/Rules.h"
#include "server/match/MatchServer.h"
#include "tests/server/match/MatchClient.h"

inline const std::string kTestSeed =
    "5eed5eed00112233445566778899aabbccddeeff0011223344556677889900aa";

struct TestSeat {
  std::unique_ptr<MatchClient> client;
  std::string account;
  std::vector<std::string> ids;     // every seat's user id as this player's device sees it
  std::vector<std::string> frames;  // every frame received after the seat was taken
};

struct PlayedMatch {
  std::string matchId;
  std::string seedHash;
  std::string seed;  // as revealed at the end
  int rolls = 0;
  int sixes = 0;
  int captures = 0;
  int extraRolls = 0;
  std::vector<int> finishers;  // seat indices in finishing order
  // Each finisher's account as the store held it when the finisher's WinResponse arrived.
  std::vector<ludo::server::Account> atWin;
  int loser = -1;
};

class MatchTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void startServer();
  std::string newAccount(const std::string& name, std::int64_t coins = 1000);
  std::unique_ptr<MatchClient> connect();
  std::int64_t coins(const std::string& account);

  // Seats n players at a public table for n with this fee, checking each seat message, and reads
  // the start message.
  std::vector<TestSeat> seatTable(int n, int fee);
  // Plays to the end with every message checked to the letter against the rules.
  PlayedMatch playToEnd(std::vector<TestSeat>& seats, int fee);

  // The next event of a seat, recorded; fails when it is not `name` with exactly `data`.
  ServerEvent expectExact(TestSeat& seat, const std::string& name, const std::string& data);
  ServerEvent nextOf(TestSeat& seat);

  std::string folder;
  std::unique_ptr<ludo::server::Store> storage;
  ludo::server::Store& store();
  ludo::match::MatchConfig config;
  std::unique_ptr<ludo::match::MatchServer> server;
  int accountCount = 0;
};
