// Every resource name written in the game's code is in the generated pack: a fixed name exactly,
// a "%d" pattern with at least one file for each of its forms.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A resource name as written in the code, with the source file's name for the failure message.
struct Use {
  std::string name;
  std::string where;
};

std::vector<Use> resourceNamesInCode(const fs::path& root) {
  // Matches a complete string literal that ends in one of the four extensions. Group 1 is the name
  // without its quotes; a literal containing a space or another character outside the set is
  // passed over.
  const std::regex literal(R"re("([A-Za-z0-9_%./-]+\.(png|mp3|plist|ttf))")re");
  std::vector<Use> uses;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
      continue;
    std::ifstream in(entry.path());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
      uses.push_back({(*it)[1].str(), entry.path().filename().string()});
  }
  return uses;
}

// "dice_%d_%d.png" matches "dice_0_1.png"; other characters stand for themselves.
std::regex patternToRegex(const std::string& pattern) {
  std::string re;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // At the last character compare() sees just one character, so a trailing '%' is taken
    // literally.
    if (pattern.compare(i, 2, "%d") == 0) {
      re += "[0-9]+";
      // Skips the 'd'; the loop's own step skips the '%'.
      ++i;
    } else if (std::string(".[]()*+?^$\\|{}").find(pattern[i]) != std::string::npos) {
      // Escaped so that the dot in "a.png" does not also match "axpng".
      re += '\\';
      re += pattern[i];
    } else {
      re += pattern[i];
    }
  }
  return std::regex(re);
}

TEST(CodeResourceNames, EveryNameTheCodeUsesIsInThePack) {
  std::set<std::string> pack;
  for (const auto& entry : fs::directory_iterator(TOOLS_RESOURCE_DIR))
    pack.insert(entry.path().filename().string());

  const auto uses = resourceNamesInCode(fs::path(LUDO_SOURCE_DIR) / "game");
  // With an empty list the loop below would check nothing and the test would pass.
  ASSERT_FALSE(uses.empty()) << "no resource names found in the game's code";
  for (const Use& use : uses) {
    // The pack is listed without subfolders, so only the last part of the name is compared:
    // "img/a.png" is looked up as "a.png".
    const std::string base = fs::path(use.name).filename().string();
    if (base.find('%') == std::string::npos) {
      EXPECT_TRUE(pack.count(base)) << base << " (used in " << use.where << ") is not in the pack";
      continue;
    }
    // regex_match needs the whole file name to fit: "card_%d.png" accepts "card_12.png" but not
    // "card_1_2.png".
    const std::regex re = patternToRegex(base);
    bool found = false;
    for (const std::string& file : pack)
      found = found || std::regex_match(file, re);
    EXPECT_TRUE(found) << base << " (used in " << use.where << ") matches no file in the pack";
  }
}

}  // namespace
