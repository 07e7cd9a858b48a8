// The desktop host: the cache folder it reports, unpacking the build's locked resource archive
// on a worker thread that answers through the game's native callback, and the services a
// desktop user sees (loading overlay, share, addresses, vibration).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <SDL.h>

#include <algorithm>
#include <vector>

#include "apps/desktop/DesktopHost.h"
#include "apps/desktop/ServerAddresses.h"
#include "game/bridges/NativeInterface.h"
#include "platform/desktop/Window.h"
#include "platform/host/NativeMethods.h"
#include "tests/desktop/DesktopFixture.h"
#include "tests/support/TestPaths.h"

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened comes back as an
// empty string, not as an error, so callers that need content must check for it.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// What the host reported through nativeUnzipCallBack, and from which thread.
struct Reported {
  // Guards ok and thread, which the worker writes while the test waits.
  std::mutex mutex;
  std::condition_variable arrived;
  // Empty until the callback runs, which keeps "no answer yet" apart from an answer of false.
  std::optional<bool> ok;
  std::thread::id thread;
};

// Turns the host's answer from another thread into something a test can wait for. A test calls
// install, starts an unpack through NativeInterface, and blocks in waitForReport until the
// recording callback has filled reported.
class DesktopHostTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = testing_support::makeTempDir("ludo-desktop-host"); }
  void TearDown() override {
    // The registered callback captures this fixture, so it must be gone before the fixture is
    // destroyed.
    host::unregisterAllNativeMethods();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // Installs a host and replaces the game's unpack callback by one that records its call.
  void install(desktop_app::DesktopHost& desktopHost) {
    // The host installs first and the recorder is registered second, so nothing that install
    // registers can take the recorder's place.
    desktopHost.install();
    host::registerNativeMethod("nativeUnzipCallBack", "(Z)V",
                               [this](const std::vector<host::HostValue>& args) {
                                 std::lock_guard<std::mutex> lock(reported.mutex);
                                 reported.ok = std::get<bool>(args.at(0));
                                 reported.thread = std::this_thread::get_id();
                                 reported.arrived.notify_all();
                                 return host::HostValue{};
                               });
  }

  bool waitForReport() {
    std::unique_lock<std::mutex> lock(reported.mutex);
    // The predicate covers an answer that came before the wait began as well as spurious wakeups.
    // After 60 seconds without an answer the result is false, and the tests stop there instead of
    // hanging.
    return reported.arrived.wait_for(lock, std::chrono::seconds(60),
                                     [this] { return reported.ok.has_value(); });
  }

  std::string dir;
  Reported reported;
};

TEST_F(DesktopHostTest, UnpacksTheBuildsArchiveIntoTheCacheFolderAndCallsBack) {
  const std::string password = readFile(LUDO_ARCHIVE_PASSWORD_FILE);
  // readFile gives an empty string for a missing file, so this stops the test at the password
  // instead of at a puzzling unpack failure later.
  ASSERT_EQ(password.size(), 48u);
  const std::string cache = dir + "/cache";
  desktop_app::DesktopHost desktopHost(cache, LUDO_RESOURCE_ARCHIVE);
  install(desktopHost);
  EXPECT_EQ(NativeInterface::GetCachePath(), cache);
  EXPECT_FALSE(NativeInterface::IsFacebookLoggedIn());

  NativeInterface::UnzipResources(password);
  ASSERT_TRUE(waitForReport());
  EXPECT_EQ(reported.ok, true);
  EXPECT_NE(reported.thread, std::this_thread::get_id()) << "the answer comes from the worker";
  // Every file of the pack arrived whole.
  int files = 0;
  // Compares in one direction: each entry of the resource folder must have an equal copy in the
  // cache, while extra files in the cache go unnoticed. A missing copy reads as empty and so
  // differs from a source file that has content.
  for (const auto& entry : std::filesystem::directory_iterator(testing_support::resourceDir())) {
    const std::string name = entry.path().filename().string();
    ++files;
    EXPECT_EQ(readFile(cache + "/" + name), readFile(entry.path().string())) << name;
  }
  // Without this an empty resource folder would let the loop above pass without comparing
  // anything.
  EXPECT_GT(files, 0);
}

TEST_F(DesktopHostTest, AWrongPasswordOrAMissingArchiveAnswersFalse) {
  struct Case {
    const char* what;
    std::string archive;
    std::string password;
  };
  // Each case spoils one input and keeps the other good. The wrong password has the real one's
  // length of 48, so length alone cannot give it away.
  const Case cases[] = {
      {"wrong password", LUDO_RESOURCE_ARCHIVE, std::string(48, 'x')},
      {"missing archive", dir + "/none.zip", readFile(LUDO_ARCHIVE_PASSWORD_FILE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case's answer would otherwise satisfy the second wait at once, and its false would
    // pass for the second case's result.
    reported.ok.reset();
    desktop_app::DesktopHost desktopHost(dir + "/cache", c.archive);
    install(desktopHost);
    NativeInterface::UnzipResources(c.password);
    ASSERT_TRUE(waitForReport());
    EXPECT_EQ(reported.ok, false);
  }
}

}  // namespace

namespace {

using DesktopServicesTest = desktop_test::SdlFixture;

TEST_F(DesktopServicesTest, OverlayShareAddressesAndVibrationActOnTheWindow) {
  desktop::WindowOptions options;
  std::string error;
  auto window = desktop::Window::open(options, &error);
  ASSERT_NE(window, nullptr) << error;
  desktop_app::DesktopHost desktopHost(writableDir + "/cache", LUDO_RESOURCE_ARCHIVE);
  desktopHost.install();
  desktopHost.attachWindow(window.get());
  std::vector<std::string> opened;
  // Stands in for the browser: it records the address and reports success, so the test can see
  // what got through the host's checks.
  desktopHost.setUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });

  NativeInterface::ShowLoadingScreen("Loading...");
  EXPECT_TRUE(window->messages().isLoading());
  NativeInterface::DismissLoadingScreen();
  NativeInterface::DismissLoadingScreen();  // harmless when none is up
  EXPECT_FALSE(window->messages().isLoading());

  NativeInterface::ShareImageLudo("K7Q2");
  // SDL hands over an allocated copy, which the caller must release with SDL_free.
  char* clipboard = SDL_GetClipboardText();
  EXPECT_STREQ(clipboard, "K7Q2");
  SDL_free(clipboard);
  ASSERT_FALSE(messageBoxes().empty());
  EXPECT_NE(messageBoxes().back().text.find("K7Q2"), std::string::npos) << "and it says so";

  // The first two addresses must pass, the second with its upper-case scheme unchanged. The others
  // fail on another scheme, a space or line break inside, or nothing after the slashes.
  // RequestReview then adds one more, which makes the three expected below.
  for (const char* url :
       {"https://example.org/games", "HTTP://127.0.0.1:5080/store", "file:///etc/passwd",
        "javascript:alert(1)", "http://a b", "https://x\n--new-window", "ftp://x", "http://"})
    NativeInterface::OpenURL(url);
  NativeInterface::RequestReview();
  ASSERT_EQ(opened.size(), 3u) << "only http and https addresses reach the browser";
  EXPECT_EQ(opened[0], "https://example.org/games");
  EXPECT_EQ(opened[1], "HTTP://127.0.0.1:5080/store");
  EXPECT_EQ(opened[2].rfind("http", 0), 0u) << "the review opens the store page";

  // The resting place has to be read before the vibration starts, as the last sample is compared
  // with it.
  int x0 = 0, y0 = 0;
  SDL_GetWindowPosition(window->sdlWindow(), &x0, &y0);
  NativeInterface::VibrateDevice();
  std::vector<int> xs;
  // The whole shake must fit into these 20 frames. Differing smallest and largest x values prove
  // movement, and the last value must equal x0 again.
  for (int i = 0; i < 20; ++i) {
    window->runFrames(1, "");
    int x = 0, y = 0;
    SDL_GetWindowPosition(window->sdlWindow(), &x, &y);
    xs.push_back(x);
  }
  EXPECT_NE(*std::min_element(xs.begin(), xs.end()), *std::max_element(xs.begin(), xs.end()))
      << "the window shook";
  EXPECT_EQ(xs.back(), x0) << "and came back to its place";
  desktopHost.detachWindow();
}

TEST(ServerAddressesTest, ANoInternetBoxNamesTheGameServerOnlyWhenTheCheckAsksThisMachine) {
  struct Case {
    const char* title;
    const char* probe;
    const char* named;  // the server the note names; null: no note
  };
  const Case cases[] = {
      {"No Internet Connection", "http://127.0.0.1:5001/health", "http://127.0.0.1:5001"},
      {"No Internet Connection", "http://localhost:45711/health", "http://localhost:45711"},
      {"No Internet Connection", "http://[::1]:5001/health", "http://[::1]:5001"},
      {"No Internet Connection", "https://www.example.org/", nullptr},
      {"No Internet Connection", "http://127.example.org/", nullptr},
      {"Error", "http://127.0.0.1:5001/health", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " " + c.probe);
    const std::string note = desktop_app::unreachableServerNote(c.title, c.probe);
    if (!c.named) {
      EXPECT_EQ(note, "");
      continue;
    }
    EXPECT_NE(note.find(std::string("The game server at ") + c.named + " cannot be reached"),
              std::string::npos)
        << note;
    EXPECT_NE(note.find("./ludo server"), std::string::npos) << note;
  }
}

}  // namespace
