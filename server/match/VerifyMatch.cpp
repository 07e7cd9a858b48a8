// Checks a finished match's dice: the seed revealed at the end matches the commitment sent when
// the match started, and every roll in the record is the one that seed gives.
//
//   ludo_verify_match FILE                     a match record (JSON) in a file, or - for stdin
//   ludo_verify_match --store LOCATION MATCH   the record of MATCH in the servers' store
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "server/match/Fairness.h"
#include "server/store/Store.h"

namespace {

constexpr const char* kUsage =
    "usage: ludo_verify_match FILE | ludo_verify_match --store LOCATION MATCH_ID\n"
    "  FILE is a match record (JSON), or - for standard input; LOCATION the servers' store\n";

}  // namespace

int main(int argc, char** argv) {
  std::string record;
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2) {
    std::stringstream text;
    if (std::string(argv[1]) == "-") {
      text << std::cin.rdbuf();
    } else {
      std::ifstream in(argv[1]);
      if (!in) {
        std::fprintf(stderr, "verify-match: cannot read %s\n", argv[1]);
        return 2;
      }
      text << in.rdbuf();
    }
    record = text.str();
  } else if (argc == 4 && std::string(argv[1]) == "--store") {
    try {
      auto store = ludo::server::openStore(argv[2]);
      auto found = store->matchRecord(argv[3]);
      if (!found) {
        std::fprintf(stderr, "verify-match: no match %s in the store\n", argv[3]);
        return 2;
      }
      record = *found;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "verify-match: %s\n", e.what());
      return 2;
    }
  } else {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const ludo::match::Verification v = ludo::match::verifyRecord(record);
  if (!v.ok) {
    std::printf("NOT VERIFIED: %s\n", v.problem.c_str());
    return 1;
  }
  std::printf("verified: the seed matches its commitment and gives all %d rolls\n", v.rolls);
  return 0;
}
