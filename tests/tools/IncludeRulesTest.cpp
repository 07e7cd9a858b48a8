// The layers of the source tree, as a table of the folder edges that an include may follow. The
// match core (the rules and the wire) knows nothing but itself; the game's folders form tiers (the
// base, the bridges, the screens, the wiring); the engine knows neither the game nor SDL, and its
// own folders form tiers too (base, services, the scene graph, the nodes, the actions); the
// servers share the store, and the match server and the load generator the core; the shipped
// programs know nothing of the build's tools. A new include between folders needs its edge in the
// table, and the table itself may hold no cycle.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Edges = std::map<std::string, std::set<std::string>>;

// Every folder that holds sources, with the folders it may include from (besides itself).
const Edges& allowedEdges() {
  static const std::set<std::string> kEngine = {
      "platform/engine",       "platform/engine/base",  "platform/engine/services",
      "platform/engine/scene", "platform/engine/nodes", "platform/engine/actions"};
  static const std::set<std::string> kPlatform = [] {
    std::set<std::string> p = kEngine;
    p.insert({"platform/host", "core/rules", "core/protocol"});
    return p;
  }();
  static const Edges edges = [] {
    Edges e;
    // The match core: standard library and RapidJSON only.
    e["core/rules"] = {};
    e["core/protocol"] = {"core/rules"};
    // The engine in tiers: the scene graph runs actions through their base and its action
    // manager; the actions themselves (and the nodes) build on the scene graph.
    e["platform/engine/base"] = {};
    e["platform/engine/services"] = {"platform/engine/base"};
    e["platform/engine/scene"] = {"platform/engine/base", "platform/engine/services"};
    e["platform/engine/nodes"] = {"platform/engine/base", "platform/engine/services",
                                  "platform/engine/scene"};
    e["platform/engine/actions"] = {"platform/engine/base", "platform/engine/services",
                                    "platform/engine/scene", "platform/engine/nodes"};
    e["platform/engine"] = kEngine;
    e["platform/engine"].erase("platform/engine");
    e["platform/host"] = kEngine;
    e["platform/desktop"] = kEngine;
    auto game = [&](const std::string& folder, std::set<std::string> from) {
      from.insert(kPlatform.begin(), kPlatform.end());
      e["game/" + folder] = std::move(from);
    };
    // The base.
    game("app", {});
    // Bridges: no screens.
    game("bridges", {"game/app"});
    // Screens: a popup of another folder only as the next step of a flow.
    game("local", {"game/app", "game/bridges"});
    game("lobby", {"game/app", "game/bridges"});
    game("services", {"game/app", "game/bridges"});
    game("online", {"game/app", "game/bridges"});
    game("menus", {"game/app", "game/bridges", "game/local", "game/lobby", "game/services"});
    // The wiring.
    game("shell", {"game/app", "game/bridges", "game/local", "game/lobby", "game/services",
                   "game/online", "game/menus"});
    // The servers: one store under all of them.
    e["server/store"] = {};
    e["server/net"] = {};
    e["server/game"] = {"server/store", "server/net"};
    e["server/match"] = {"server/store", "server/net", "server/cluster", "core/rules",
                         "core/protocol"};
    e["server/cluster"] = {};
    e["server/app"] = {"server/store", "server/game", "server/match", "server/cluster"};
    e["server/loadgen"] = {"server/store", "server/match", "server/cluster", "core/rules",
                           "core/protocol"};
    e["tools/resources"] = {};
    e["tools/sim"] = kEngine;
    e["tools/sim"].insert({"core/rules", "game/app", "game/local"});
    std::set<std::string> everything;
    std::set<std::string> shipped;  // all but the servers and the build's own tools
    for (const auto& [folder, from] : e) {
      if (folder.rfind("server/", 0) == 0)
        continue;
      everything.insert(folder);
      if (folder.rfind("tools/", 0) != 0)
        shipped.insert(folder);
    }
    // The programs that ship (the desktop game, the library's JNI entry points) never include
    // the tools; the simulator's program does.
    e["apps/desktop"] = shipped;
    e["apps/jni"] = shipped;
    e["apps"] = everything;
    // The headless client is the desktop game without its window.
    e["apps/bot"] = shipped;
    e["apps/bot"].insert("apps/desktop");
    return e;
  }();
  return edges;
}

// The folder of the table that holds `path` (relative to the root): the longest match.
std::string folderOf(const std::string& path, const Edges& edges) {
  std::string best;
  for (const auto& [folder, from] : edges) {
    if (path.rfind(folder + "/", 0) == 0 && folder.size() > best.size())
      best = folder;
  }
  return best;
}

// One line per include that breaks the table, for the failure message.
std::vector<std::string> includeViolations(const fs::path& root, const Edges& edges) {
  const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
  const std::regex sdl(R"re(^\s*#\s*include\s*[<"](SDL2?/|SDL[_.])[^>"]*[>"])re");
  std::vector<std::string> found;
  for (const auto& [folder, from] : edges) {
    const fs::path dir = root / folder;
    if (!fs::is_directory(dir))
      continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
        continue;
      const std::string file = fs::relative(entry.path(), root).generic_string();
      const std::string owner = folderOf(file, edges);
      if (owner != folder)
        continue;  // a sub-folder with a row of its own
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = file + ":" + std::to_string(number) + ": ";
        std::smatch m;
        if (owner.rfind("platform/engine", 0) == 0 && std::regex_search(line, m, sdl)) {
          found.push_back(where + "the engine includes SDL");
          continue;
        }
        if (!std::regex_search(line, m, quoted))
          continue;
        const std::string target = folderOf(m[1].str(), edges);
        // The core is read by servers and tools that have no row of their own here: whatever
        // it includes from outside itself is a fault, table or not.
        if (owner.rfind("core/", 0) == 0 && m[1].str().find('/') != std::string::npos &&
            m[1].str().rfind("core/", 0) != 0) {
          found.push_back(where + "the core includes " + m[1].str());
          continue;
        }
        if (target.empty() || target == owner)
          continue;
        if (!edges.at(owner).count(target))
          found.push_back(where + owner + " -> " + target + " is not an allowed edge");
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A folder path that leads back to where it started, or nothing.
std::vector<std::string> cycleIn(const Edges& edges) {
  std::map<std::string, int> state;  // 1 on the current path, 2 done
  std::vector<std::string> path;
  std::vector<std::string> cycle;
  std::function<bool(const std::string&)> visit = [&](const std::string& folder) {
    state[folder] = 1;
    path.push_back(folder);
    auto it = edges.find(folder);
    if (it != edges.end()) {
      for (const std::string& next : it->second) {
        if (state[next] == 1) {
          cycle.assign(std::find(path.begin(), path.end(), next), path.end());
          cycle.push_back(next);
          return true;
        }
        if (state[next] == 0 && visit(next))
          return true;
      }
    }
    path.pop_back();
    state[folder] = 2;
    return false;
  };
  for (const auto& [folder, from] : edges) {
    if (state[folder] == 0 && visit(folder))
      return cycle;
  }
  return {};
}

std::string joined(const std::vector<std::string>& lines, const char* separator) {
  std::string text;
  for (const std::string& line : lines)
    text += (text.empty() ? "" : separator) + line;
  return text;
}

TEST(IncludeRules, TheTreeKeepsToTheTableAndTheTableHasNoCycle) {
  EXPECT_EQ(joined(cycleIn(allowedEdges()), " -> "), "");
  const auto violations = includeViolations(LUDO_SOURCE_DIR, allowedEdges());
  EXPECT_TRUE(violations.empty()) << joined(violations, "\n");
  // The scan saw the game at all.
  EXPECT_TRUE(fs::exists(fs::path(LUDO_SOURCE_DIR) / "game/app"));
}

// The checker itself, on a small tree: a cycle between two screen folders, an engine that
// reaches into the game or SDL and a shipped program that includes a build tool are found;
// includes within a folder, of system headers and of allowed folders are not.
TEST(IncludeRules, FindsForbiddenEdgesAndCycles) {
  const fs::path root = fs::temp_directory_path() / ("include_rules_" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto write = [&](const std::string& file, const std::string& text) {
    fs::create_directories((root / file).parent_path());
    std::ofstream(root / file) << text;
  };
  write("game/local/A.cpp", "#include \"game/local/A.h\"\n#include \"game/app/B.h\"\n");
  write("game/lobby/C.cpp", "#include <vector>\n#include \"game/local/A.h\"\n");
  write("platform/engine/D.cpp", "#include \"game/app/B.h\"\n#include <SDL2/SDL.h>\n");
  write("platform/engine/E.cpp", "  #include \"SDL.h\"\n#include \"platform/engine/D.h\"\n");
  write("platform/engine/scene/H.cpp", "#include \"platform/engine/actions/Action.h\"\n");
  write("platform/engine/actions/I.cpp", "#include \"platform/engine/scene/Node.h\"\n");
  write("server/store/J.cpp", "#include \"server/match/Table.h\"\n#include \"server/store/K.h\"\n");
  write("server/match/L.cpp",
        "#include \"core/protocol/Messages.h\"\n#include \"server/store/K.h\"\n");
  write("core/rules/F.cpp", "#include \"core/rules/F.h\"\n#include \"core/protocol/G.h\"\n");
  write("apps/desktop/H.cpp",
        "#include \"platform/desktop/Archive.h\"\n#include \"tools/sim/LocalSimulation.h\"\n");
  write("core/protocol/G.cpp",
        "#include <rapidjson/document.h>\n#include \"server/match/Table.h\"\n"
        "#include \"platform/engine/base/Log.h\"\n#include \"core/rules/F.h\"\n");

  EXPECT_EQ(
      joined(includeViolations(root, allowedEdges()), "\n"),
      "apps/desktop/H.cpp:2: apps/desktop -> tools/sim is not an allowed edge\n"
      "core/protocol/G.cpp:2: the core includes server/match/Table.h\n"
      "core/protocol/G.cpp:3: the core includes platform/engine/base/Log.h\n"
      "core/rules/F.cpp:2: core/rules -> core/protocol is not an allowed edge\n"
      "game/lobby/C.cpp:2: game/lobby -> game/local is not an allowed edge\n"
      "platform/engine/D.cpp:1: platform/engine -> game/app is not an allowed edge\n"
      "platform/engine/D.cpp:2: the engine includes SDL\n"
      "platform/engine/E.cpp:1: the engine includes SDL\n"
      "platform/engine/scene/H.cpp:1: platform/engine/scene -> platform/engine/actions is not "
      "an allowed edge\n"
      "server/store/J.cpp:1: server/store -> server/match is not an allowed edge");

  Edges withCycle = allowedEdges();
  withCycle["game/local"].insert("game/online");
  withCycle["game/online"].insert("game/local");
  EXPECT_EQ(joined(cycleIn(withCycle), " -> "), "game/local -> game/online -> game/local");
  fs::remove_all(root);
}

}  // namespace
