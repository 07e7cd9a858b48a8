// ludo_sim: plays whole computer-only local games headless and prints their figures.
//   ludo_sim --games N --players 2|3|4 --seed S [--frame SECONDS] [--resources DIR]
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "tools/sim/LocalSimulation.h"

namespace {

constexpr const char* kUsage =
    "usage: ludo_sim --games N --players 2|3|4 --seed S [--frame SECONDS] [--resources DIR]\n";

int usage() {
  std::cerr << kUsage;
  return 2;
}

// strtod stops at the first character it cannot use, so the text counts only if something was read
// and nothing is left over: "3" passes, "3x" and an empty text fail.
bool parseNumber(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  SimOptions options;
#ifdef LUDO_RESOURCE_DIR
  // The directory set at build time is only a default; a --resources option read in the loop below
  // replaces it.
  options.resourceDir = LUDO_RESOURCE_DIR;
#endif
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    // From here every option is taken to have a value, so one standing last ends in the usage
    // text.
    if (i + 1 >= argc)
      return usage();
    const char* value = argv[++i];
    double number = 0;
    // Handled before the number check, since a directory need not parse as a number.
    if (arg == "--resources") {
      options.resourceDir = value;
      continue;
    }
    if (!parseNumber(value, number))
      return usage();
    if (arg == "--games") {
      options.games = static_cast<int>(number);
    } else if (arg == "--players") {
      options.players = static_cast<int>(number);
    } else if (arg == "--seed") {
      options.seed = static_cast<uint64_t>(number);
    } else if (arg == "--frame") {
      options.frame = number;
    } else {
      return usage();
    }
  }
  // The negated comparison also refuses a NaN frame, which strtod accepts as "nan".
  if (options.games < 1 || options.players < 2 || options.players > 4 || !(options.frame > 0))
    return usage();

  SimResult result = runLocalSimulation(options);
  printSimResult(std::cout, result);
  for (const std::string& problem : result.problems)
    std::cerr << "violation: " << problem << "\n";
  // Status 1 means violations, apart from the 2 that usage() returns.
  return result.violations == 0 ? 0 : 1;
}
