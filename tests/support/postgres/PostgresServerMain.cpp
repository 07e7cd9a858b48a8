// Starts or stops the PostgreSQL server that a whole test run shares:
//   ludo_postgres_server start STATE   leaves a server running; STATE/url names it, or
//                                      STATE/problem says why there is none
//   ludo_postgres_server stop STATE    stops it and removes its folder
// A start that finds a server left over from an interrupted run stops that one first.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/PostgresServer.h"

namespace fs = std::filesystem;

namespace {

std::string firstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

void stopRecorded(const fs::path& state) {
  if (fs::exists(state / "folder")) {
    testing_support::PostgresServer::stop(firstLine(state / "folder"));
  }
  for (const char* name : {"folder", "url", "problem"})
    fs::remove(state / name);
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc == 3 ? argv[1] : "";
  if (command != "start" && command != "stop") {
    std::fprintf(stderr, "usage: ludo_postgres_server start|stop STATE-FOLDER\n");
    return 2;
  }
  fs::path state = argv[2];
  fs::create_directories(state);
  stopRecorded(state);
  if (command == "stop")
    return 0;

  std::string problem;
  auto server = testing_support::PostgresServer::start(problem);
  if (!server) {
    std::ofstream(state / "problem") << problem;
    std::printf("PostgreSQL tests will be skipped: %s\n", problem.c_str());
    return 0;
  }
  server->detach();
  std::ofstream(state / "folder") << server->folder() << "\n";
  {
    std::ofstream url(state / "url");
    chmod((state / "url").c_str(), 0600);
    url << server->adminUrl() << "\n";
  }
  std::printf("PostgreSQL started in %s\n", server->folder().c_str());
  return 0;
}
