// The server program in a child process: every answered write is on disk, whether the program
// stops on a signal or is killed.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/StoreBackends.h"

namespace server_test {
namespace {

std::string userId(const std::string& json) {
  rapidjson::Document d;
  d.Parse(json.c_str());
  return d.IsObject() && d.HasMember("userId") && d["userId"].IsString() ? d["userId"].GetString()
                                                                         : "";
}

class DurabilityTest : public testing::TestWithParam<StoreBackend> {};

TEST_P(DurabilityTest, ARestartFindsEveryAnsweredWrite) {
  std::string location = GetParam().freshLocation();
  std::vector<std::string> ids;
  {
    ServerProcess server(location);
    httplib::Client client("127.0.0.1", server.port());
    for (int i = 0; i < 20; ++i) {
      Reply reply = post(client, R"({"flag":"guestJoin","userName":"g)" + std::to_string(i) +
                                     R"(","image":1,"coin":)" + std::to_string(100 + i) + "}");
      ASSERT_EQ(reply.status, 200);
      ids.push_back(userId(reply.body));
    }
    ASSERT_EQ(post(client, R"({"flag":"bonus","userId":")" + ids[0] + R"(","coin":700})").body,
              R"({"coin":800})");
    int status = server.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << server.errors();
    EXPECT_NE(server.errors().find("stopped"), std::string::npos) << server.errors();
  }
  ServerProcess again(location);
  httplib::Client client("127.0.0.1", again.port());
  for (size_t i = 0; i < ids.size(); ++i) {
    // A second claim the same day answers the balance, without paying.
    Reply reply = post(client, R"({"flag":"bonus","userId":")" + ids[i] + R"(","coin":7})");
    EXPECT_EQ(reply.body, "{\"coin\":" + std::to_string(i == 0 ? 800 : 100 + i) + "}");
  }
  EXPECT_EQ(post(client, R"({"flag":"bonus","userId":")" + ids[0] + R"(","coin":700})").body,
            R"({"coin":800})");
}

// A stream of writes from eight keep-alive clients is cut by a signal: killed outright, or
// stopped cleanly, which answers what is under way and exits 0. Every answered write is there.
TEST_P(DurabilityTest, AStopMidStreamLosesNoAnsweredWrite) {
  for (int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal == SIGKILL ? "SIGKILL" : "SIGTERM");
    std::string location = GetParam().freshLocation();
    std::mutex mutex;
    std::condition_variable progress;
    std::vector<std::string> answered;
    {
      ServerProcess server(location);
      std::atomic<bool> stopped{false};
      std::vector<std::thread> writers;
      for (int w = 0; w < 8; ++w) {
        writers.emplace_back([&, w] {
          httplib::Client client("127.0.0.1", server.port());
          client.set_keep_alive(true);
          for (int i = 0; !stopped; ++i) {
            Reply reply = post(client, R"({"flag":"guestJoin","userName":"w)" + std::to_string(w) +
                                           "-" + std::to_string(i) + R"(","image":2,"coin":300})");
            if (reply.status != 200)
              return;  // the server is gone
            std::lock_guard lock(mutex);
            answered.push_back(userId(reply.body));
            progress.notify_all();
          }
        });
      }
      {
        std::unique_lock lock(mutex);
        progress.wait(lock, [&] { return answered.size() >= 300; });
      }
      int status = server.stop(signal);
      stopped = true;
      for (std::thread& t : writers)
        t.join();
      if (signal == SIGTERM) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << server.errors();
      }
    }
    ASSERT_GE(answered.size(), 300u);
    auto store = ludo::server::openStore(location);
    for (const std::string& id : answered) {
      auto account = store->account(id);
      ASSERT_TRUE(account) << id;
      EXPECT_EQ(account->coins, 300);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, DurabilityTest, testing::ValuesIn(storeBackends()), backendName);

TEST(ServerProgramTest, HelpListsTheOptions) {
  std::string command = std::string(LUDO_SERVER_BINARY) + " --help";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, out))
    text.append(buffer, n);
  EXPECT_EQ(pclose(out), 0);
  for (const char* option : {"--game-port", "--bind", "--store", "--social-provider",
                             "--rate-limit", "--max-connections"})
    EXPECT_NE(text.find(option), std::string::npos) << option;
}

TEST(ServerProgramTest, SaysSoWhenThePortIsTaken) {
  std::string location = storeBackends().front().freshLocation();
  InProcessServer holder(storeBackends().front().freshLocation());
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    execl(LUDO_SERVER_BINARY, LUDO_SERVER_BINARY, "--game-port",
          std::to_string(holder.port()).c_str(), "--match-port", "0", "--store", location.c_str(),
          nullptr);
    _exit(127);
  }
  close(err[1]);
  std::string errors;
  char buffer[256];
  ssize_t n;
  while ((n = read(err[0], buffer, sizeof buffer)) > 0)
    errors.append(buffer, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_NE(errors.find("cannot listen on 127.0.0.1:" + std::to_string(holder.port()) +
                        ": the port is already in use"),
            std::string::npos)
      << errors;
}

}  // namespace
}  // namespace server_test
