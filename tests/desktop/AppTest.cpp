// The desktop app starts through the splash screen, has its host unpack the resource archive and
// leads into the local game, whose board it draws: run as a player would, under SDL's stand-in
// video driver, and read back the picture it saved.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/engine/services/SettingsStore.h"
#include "tests/desktop/DesktopFixture.h"
#include "tests/support/TestPaths.h"

namespace {

struct Rgb {
  int r, g, b;
};

Rgb pixelOf(SDL_Surface* s, int x, int y) {
  Uint32 value = 0;
  const auto* p =
      static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
  SDL_memcpy(&value, p, s->format->BytesPerPixel);
  Uint8 r, g, b;
  SDL_GetRGB(value, s->format, &r, &g, &b);
  return {r, g, b};
}

enum class Hue { Red, Green, Yellow, Blue, Other };

Hue hueOf(Rgb c) {
  if (c.r > 170 && c.g < 90 && c.b < 90)
    return Hue::Red;
  if (c.g > 120 && c.r < 90 && c.b < 110)
    return Hue::Green;
  if (c.r > 200 && c.g > 160 && c.b < 90)
    return Hue::Yellow;
  if (c.b > 170 && c.r < 90 && c.g < 150)
    return Hue::Blue;
  return Hue::Other;
}

int runApp(const std::string& args) {
  std::string command = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy '" LUDO_DESKTOP_APP "' " +
                        args + " > /dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the app for 240 frames (1.5 s of splash, the unpack, 0.2 s and a 1 s fade fit well
// inside) and returns its last frame, or null.
SDL_Surface* lastFrameOf(const std::string& dir, const std::string& args) {
  const std::string shot = dir + "/shot.bmp";
  std::remove(shot.c_str());
  if (runApp("--size 540x960 --frames 240 --screenshot '" + shot + "' --writable '" + dir +
             "/data' " + args) != 0)
    return nullptr;
  return SDL_LoadBMP(shot.c_str());
}

TEST(DesktopAppTest, StartsThroughTheSplashIntoSignInThenTheMenuOnLaterStarts) {
  // One writable folder for every run: the first start leads to the sign-in screen, and so does
  // a later one as long as nobody has signed in; once a name is stored, the main menu.
  const std::string dir = testing_support::makeTempDir("ludo-desktop-menus");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first start" : "later start, nobody signed in");
    SDL_Surface* signIn = lastFrameOf(dir, "");
    ASSERT_NE(signIn, nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/data/cache/splash_screen_android.png"))
        << "the archive was unpacked into the cache folder";
    EXPECT_EQ(hueOf(pixelOf(signIn, 200, 390)), Hue::Green) << "the guest button";
    EXPECT_EQ(hueOf(pixelOf(signIn, 200, 566)), Hue::Blue) << "the social sign-in button";
    SDL_FreeSurface(signIn);
  }

  engine::SettingsStore& store = engine::SettingsStore::shared();
  store.openAt(dir + "/data/settings.sqlite");
  store.setStringForKey("userName", "Asha");
  store.flush();
  store.close();
  SDL_Surface* menu = lastFrameOf(dir, "");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(hueOf(pixelOf(menu, 300, 380)), Hue::Green) << "pass and play";
  EXPECT_EQ(hueOf(pixelOf(menu, 60, 610)), Hue::Blue) << "play online";
  SDL_FreeSurface(menu);
}

TEST(DesktopAppTest, AGameChosenOnTheCommandLineGoesStraightToTheBoardTurnedToItsColour) {
  struct Case {
    std::string args;
    Hue bottomLeft, topLeft, topRight, bottomRight;
  };
  const Case cases[] = {
      {"--players 4", Hue::Red, Hue::Green, Hue::Yellow, Hue::Blue},
      {"--pass-and-play --players 2 --color 1", Hue::Green, Hue::Yellow, Hue::Blue, Hue::Red},
  };
  const std::string dir = testing_support::makeTempDir("ludo-desktop-game");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    SDL_Surface* picture = lastFrameOf(dir, c.args);
    ASSERT_NE(picture, nullptr) << SDL_GetError();
    EXPECT_EQ(picture->w, 540);
    EXPECT_EQ(picture->h, 960);
    // The board fills the width, centred on the window's mid-height: its four yards' outer
    // corners, and the window's background above and below it.
    EXPECT_EQ(hueOf(pixelOf(picture, 20, 720)), c.bottomLeft);
    EXPECT_EQ(hueOf(pixelOf(picture, 20, 240)), c.topLeft);
    EXPECT_EQ(hueOf(pixelOf(picture, 520, 240)), c.topRight);
    EXPECT_EQ(hueOf(pixelOf(picture, 520, 720)), c.bottomRight);
    EXPECT_EQ(hueOf(pixelOf(picture, 270, 120)), Hue::Other);
    EXPECT_EQ(hueOf(pixelOf(picture, 270, 900)), Hue::Other);
    SDL_FreeSurface(picture);
  }
}

// Runs the app with `env` before it and returns its exit status and what it printed.
struct AppRun {
  int status = -1;
  std::string output;
};
AppRun runWithOutput(const std::string& env, const std::string& args) {
  const std::string out = testing_support::makeTempDir("ludo-desktop-out") + "/out.txt";
  const std::string command = env + " '" LUDO_DESKTOP_APP "' " + args + " > '" + out + "' 2>&1";
  const int status = std::system(command.c_str());
  AppRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(out);
  run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

TEST(DesktopAppTest, RefusesBadArgumentsSayingWhichAndAMissingResourceFolder) {
  struct Case {
    std::string args;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {"--players 5 --frames 1", 2, "--players '5'"},
      {"--size 960x540 --frames 1", 2, "--size '960x540'"},  // the board needs a portrait window
      {"--size ' 100x200' --frames 1", 2, "--size ' 100x200'"},
      {"--size 100x+200 --frames 1", 2, "--size '100x+200'"},
      {"--screenshot x.bmp", 2, "--screenshot needs --frames"},
      {"--colour 1", 2, "unknown argument '--colour'"},
      {"--frames", 2, "--frames needs a value"},
      {"--resources /nonexistent/ludo --frames 1", 1, "no resource folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const AppRun run = runWithOutput("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy", c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
  }
}

TEST(DesktopAppTest, WithoutADisplayItSaysSoNamingTheOffscreenDriverAndFails) {
  // An empty runtime folder: no display server's socket to be found there either.
  const std::string runtime = testing_support::makeTempDir("ludo-desktop-runtime");
  const AppRun run = runWithOutput(
      "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "
      "XDG_RUNTIME_DIR='" +
          runtime + "' SDL_AUDIODRIVER=dummy",
      "--seconds 5");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("SDL_VIDEODRIVER=offscreen"), std::string::npos) << run.output;
}

TEST(DesktopAppTest, ClosingTheWindowEndsCleanlyLoggingToTheDataFolderNotTheTerminal) {
  const std::string dir = testing_support::makeTempDir("ludo-desktop-close");
  const std::string env = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy";
  // --seconds closes the window through its quit event, as the window manager would.
  const AppRun quiet = runWithOutput(env, "--seconds 1 --data '" + dir + "/data'");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.output, "");
  std::ifstream log(dir + "/data/ludo.log");
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("frames ticked"), std::string::npos) << "the run's last line";

  const AppRun verbose = runWithOutput(env, "--seconds 1 --verbose --data '" + dir + "/data'");
  EXPECT_EQ(verbose.status, 0);
  EXPECT_NE(verbose.output.find("frames ticked"), std::string::npos);
}

TEST(DesktopAppTest, HelpPrintsTheUsageWithEveryFlagAndSucceeds) {
  const AppRun run = runWithOutput("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy", "--help");
  EXPECT_EQ(run.status, 0);
  for (const char* flag : {"usage: ludo_desktop", "--software", "--gpu", "--data", "--help"})
    EXPECT_NE(run.output.find(flag), std::string::npos) << flag << " in " << run.output;
  EXPECT_EQ(run.output.find("unknown"), std::string::npos) << run.output;
  const AppRun both = runWithOutput("SDL_VIDEODRIVER=offscreen", "--software --gpu --frames 1");
  EXPECT_EQ(both.status, 2);
}

TEST(DesktopAppTest, WithoutASoundCardTheTerminalStaysQuietAndTheLogSaysSoundIsOff) {
  const std::string dir = testing_support::makeTempDir("ludo-desktop-sound");
  // ALSA without a card to open (an empty configuration of its own, so a real card of this
  // machine is not found either): its complaints go to the log, not the terminal.
  std::ofstream(dir + "/asound.conf") << "\n";
  const AppRun run = runWithOutput(
      "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=alsa "
      "ALSA_CONFIG_PATH='" +
          dir + "/asound.conf'",
      "--frames 5 --data '" + dir + "/data'");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  std::ifstream log(dir + "/data/ludo.log");
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("sound is off"), std::string::npos) << logged;
}

TEST(DesktopAppTest, TheLogSaysWhichRendererDrawsAndWhy) {
  const std::string dir = testing_support::makeTempDir("ludo-desktop-renderer");
  struct Case {
    const char* env;
    const char* args;
    const char* said;
  };
  const Case cases[] = {
      {"SDL_VIDEODRIVER=offscreen", "", "window: software renderer (no display)"},
      {"SDL_VIDEODRIVER=dummy", "", "window: software renderer (no display)"},
      {"SDL_VIDEODRIVER=offscreen", "--software", "window: software renderer (asked for)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.env) + " " + c.args);
    const AppRun run =
        runWithOutput(std::string(c.env) + " SDL_AUDIODRIVER=dummy",
                      std::string("--frames 2 --verbose ") + c.args + " --data '" + dir + "/data'");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
  }
}

TEST(DesktopAppTest, OnADisplayWhoseOnlyGlDriverRendersInSoftwareTheSoftwareRendererDraws) {
  desktop_test::VirtualDisplay display;
  if (display.name().empty())
    GTEST_SKIP() << "Xvfb is not installed";
  const std::string dir = testing_support::makeTempDir("ludo-desktop-xvfb");
  // The display's own libraries (the session bus, the GL driver) keep a few allocations to the
  // end, which a sanitised build would report as the program's; the offscreen runs check ours.
  const std::string env = "env -u SDL_VIDEODRIVER DISPLAY=" + display.name() +
                          " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0";
  const AppRun automatic = runWithOutput(env, "--frames 2 --verbose --data '" + dir + "/data'");
  EXPECT_EQ(automatic.status, 0) << automatic.output;
  EXPECT_NE(automatic.output.find("drawing with SDL's 'software' renderer"), std::string::npos)
      << automatic.output;
  // Mesa's drivers name themselves; a display without GL at all says so instead.
  EXPECT_TRUE(automatic.output.find("renders in software too") != std::string::npos ||
              automatic.output.find("(no graphics driver)") != std::string::npos)
      << automatic.output;
  const AppRun gpu = runWithOutput(env, "--gpu --frames 2 --verbose --data '" + dir + "/data'");
  EXPECT_EQ(gpu.status, 0) << gpu.output;
  EXPECT_NE(gpu.output.find("window: graphics driver (asked for)"), std::string::npos)
      << gpu.output;
}

TEST(DesktopAppTest, AStartThatCannotUnpackItsResourcesSaysSoAndFails) {
  const std::string dir = testing_support::makeTempDir("ludo-desktop-unpack");
  std::filesystem::create_directories(dir + "/data");
  std::ofstream(dir + "/data/cache") << "a file where the cache folder goes";
  const AppRun run = runWithOutput("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy",
                                   "--frames 600 --verbose --data '" + dir + "/data'");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("Please restart game"), std::string::npos) << run.output;
}

}  // namespace
