// ludo_bot: the real game without a window, played by a bot that taps as a person would; one
// process is one player with its own data folder (settings, cache), so several fill a table.
//   ludo_bot [--data DIR] [--table 2|3|4] [--fee N] [--create-room | --join-room CODE]
//            [--colour 0-3] [--matches N] [--speed X] [--give-up SECONDS] [--resources DIR]
//            [--window [--screenshot PREFIX]] [--verbose]
// Without --data it plays as a new guest from a fresh folder under /tmp. It signs in as a guest on
// its first start, then goes online: to a table of that size and fee,
// or to a private room it creates (the code is reported) or joins by code. --matches 0 plays on
// until stopped. --speed runs the game's clock faster than the wall's; a match server started
// with the same --time-scale plays at that pace too (otherwise it keeps its own). On the way to
// the table (splash, sign-in, menu, popups) the clock runs faster still, so the bot is seated
// about as soon as the servers answer.
// Each event is one JSON line on standard output: "waiting", "die", "moved", "room", "result",
// "menu", "message", "log". The servers' addresses come from the environment
// (LUDO_GAME_SERVER_URL, LUDO_PROBE_URL, LUDO_MATCH_SERVER_URL) or the build.
// --window shows the game in a window as well (a display, or SDL_VIDEODRIVER=offscreen); with
// --screenshot it saves PREFIX-moving.bmp when an opponent's token is first seen moving and
// PREFIX-after.bmp half a second later.
// Exit: 0 when the matches are played, 3 when a match ended without a result, 4 on --give-up.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "apps/bot/TableBot.h"
#include "apps/desktop/DesktopHost.h"
#include "apps/desktop/ServerAddresses.h"
#include "game/shell/AppDelegate.h"
#include "game/shell/GameDestinations.h"
#include "platform/desktop/Window.h"
#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/Audio.h"
#include "platform/engine/services/FileUtils.h"
#include "platform/engine/services/MessageBox.h"
#include "platform/engine/services/SettingsStore.h"

#ifndef LUDO_RESOURCE_ARCHIVE
#define LUDO_RESOURCE_ARCHIVE ""
#endif

namespace {

struct Options {
  bot::BotPlan plan;
  std::string data;
  std::string resources;
  double speed = 1.0;
  double giveUp = 0;
  bool verbose = false;
  bool window = false;
  bool help = false;
  std::string screenshot;
};

constexpr const char* kUsage =
    "usage: ludo_bot [--data DIR] [--table 2|3|4] [--fee N] [--create-room | --join-room CODE]\n"
    "                [--colour 0-3] [--matches N] [--speed X] [--give-up SECONDS]\n"
    "                [--resources DIR] [--window [--screenshot PREFIX]] [--verbose]\n"
    "Plays the game as a new guest (or the one in DIR) at a table of that size and fee, or in\n"
    "a private room; --matches 0 plays on until stopped, --speed runs the game's clock X times\n"
    "faster (a match server with the same --time-scale keeps up). Each event is a JSON line.\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool number(const std::string& text, double low, double high, double& out) {
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && out >= low && out <= high;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      return true;
    }
    if (arg == "--create-room") {
      o.plan.way = bot::BotPlan::Way::CreateRoom;
      continue;
    }
    if (arg == "--verbose") {
      o.verbose = true;
      continue;
    }
    if (arg == "--window") {
      o.window = true;
      continue;
    }
    if (i + 1 >= argc)
      return false;
    const std::string value = argv[++i];
    double n = 0;
    if (arg == "--data") {
      o.data = value;
    } else if (arg == "--screenshot") {
      o.screenshot = value;
    } else if (arg == "--resources") {
      o.resources = value;
    } else if (arg == "--join-room") {
      o.plan.way = bot::BotPlan::Way::JoinRoom;
      o.plan.roomCode = value;
    } else if (arg == "--table" && number(value, 2, 4, n)) {
      o.plan.players = static_cast<int>(n);
    } else if (arg == "--fee" && number(value, 0, 1e6, n)) {
      o.plan.fee = static_cast<int>(n);
    } else if (arg == "--colour" && number(value, 0, 3, n)) {
      o.plan.colour = static_cast<int>(n);
    } else if (arg == "--matches" && number(value, 0, 1e6, n)) {
      o.plan.matches = static_cast<int>(n);
    } else if (arg == "--speed" && number(value, 0.1, 20, n)) {
      o.speed = n;
    } else if (arg == "--give-up" && number(value, 0, 1e6, n)) {
      o.giveUp = n;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
#ifdef LUDO_RESOURCE_DIR
  options.resources = LUDO_RESOURCE_DIR;
#endif
  if (!parse(argc, argv, options))
    return usage();
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::error_code error;
  if (options.data.empty()) {
    char folder[] = "/tmp/ludo-bot-XXXXXX";
    if (!mkdtemp(folder)) {
      std::perror("ludo_bot: mkdtemp");
      return 1;
    }
    options.data = folder;
  }
  std::filesystem::create_directories(options.data, error);
  std::string data = std::filesystem::absolute(options.data, error).string();
  if (data.back() != '/')
    data += '/';

  std::mutex out;
  auto report = [&out](const std::string& line) {
    std::lock_guard<std::mutex> lock(out);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
  };
  bot::TableBot player(options.plan, report);
  engine::setLogSink([&](const std::string& line) {
    player.noteLog(line);
    if (options.verbose) {
      std::lock_guard<std::mutex> lock(out);
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  });
  engine::FileUtils::shared().setWritablePath(data);
  auto host = std::make_unique<desktop_app::DesktopHost>(data + "cache", LUDO_RESOURCE_ARCHIVE);
  host->install();
  desktop_app::applyServerAddressesFromEnvironment();
  registerGameDestinations();
  engine::Audio::shared().setRecording(false);

  engine::Director* director = engine::Director::getInstance();
  director->setFrameSize(540, 960);
  std::unique_ptr<desktop::Window> window;
  if (options.window) {
    SDL_SetMainReady();
    desktop::WindowOptions look;
    look.title = "ludo bot " + data;
    look.renderer = desktop::RendererRequest::Software;  // a bot's window needs no GPU
    std::string why;
    window = desktop::Window::open(look, &why);
    if (!window) {
      std::fprintf(stderr, "ludo_bot: no window: %s\n", why.c_str());
      return 1;
    }
    director->setFrameSize(static_cast<float>(window->pixelWidth()),
                           static_cast<float>(window->pixelHeight()));
  }
  // Message boxes are reported, never shown: a box over a bot's window would wait for a click.
  engine::MessageBoxLog::shared().setBackend(
      [&](const std::string& text, const std::string& title) {
        report("{\"event\":\"message\",\"text\":\"" + text + "\",\"title\":\"" + title + "\"}");
      });
  AppPlatform platform;
  platform.bundledResources = options.resources;
  AppDelegate app(std::move(platform));
  if (!app.didFinishLaunching()) {
    std::fprintf(stderr, "ludo_bot: the game did not start\n");
    return 1;
  }

  using Clock = std::chrono::steady_clock;
  constexpr double kFrame = 1.0 / 60;
  constexpr int kLeadUpTicks = 12;
  const auto start = Clock::now();
  double gameTime = 0;
  int exitCode = 0;
  for (long frame = 1; !player.done(); ++frame) {
    // The way to a table runs the game's clock kLeadUpTicks times faster: the screens keep
    // every timing of theirs, in game time, and the seat is taken about as soon as the game
    // server answers. From the waiting room on, the clock keeps the match server's pace.
    const int ticks = player.leadingUp() ? kLeadUpTicks : 1;
    for (int t = 0; t < ticks && !player.done(); ++t) {
      director->tick(static_cast<float>(kFrame * options.speed));
      gameTime += kFrame * options.speed;
      player.step(gameTime);
      if (!player.leadingUp())
        break;
    }
    if (window) {
      window->pumpEvents();
      const std::string shot = player.takeSnapshotRequest();
      const std::string file = shot.empty() || options.screenshot.empty()
                                   ? ""
                                   : options.screenshot + "-" + shot + ".bmp";
      if (window->drawFrame(file) && !file.empty())
        report("{\"event\":\"screenshot\",\"file\":\"" + file + "\"}");
    }
    const auto next = start + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(kFrame * frame));
    if (options.giveUp > 0 &&
        Clock::now() - start > std::chrono::duration<double>(options.giveUp)) {
      report("{\"event\":\"gave-up\"}");
      exitCode = 4;
      break;
    }
    std::this_thread::sleep_until(next);
  }
  if (exitCode == 0)
    exitCode = player.exitCode();

  host.reset();
  director->reset();
  engine::SettingsStore::shared().close();
  engine::setLogSink(nullptr);
  window.reset();
  if (options.window)
    SDL_Quit();
  return exitCode;
}
