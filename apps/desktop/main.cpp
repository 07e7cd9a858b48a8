// ludo_desktop: the game in a desktop window. It starts as on a device: the splash screen has the
// desktop host unpack the build's resource archive into a cache folder under the data folder,
// and then leads to the sign-in screen on the first start and to the main menu after.
//   ludo_desktop [--players 2|3|4] [--pass-and-play] [--color 0-3] [--size WxH (W <= H)]
//                [--data DIR] [--resources DIR] [--software | --gpu] [--fullscreen] [--verbose]
//                [--frames N [--screenshot FILE.bmp]] [--seconds S] [--autoplay]
// --players, --pass-and-play or --color skip the menus: the start-up leads straight to that
// local game (four players, the first against three computer opponents, unless given). --data
// is the folder for settings, the unpacked resources and the log (--writable is the same).
// --resources is the app's own packaged folder, searched after the unpacked files (the splash
// picture comes from it before the unpack). With --frames it runs N frames as fast as it can,
// saves the last one and exits: for scripts and tests, with SDL_VIDEODRIVER=offscreen where
// there is no display. Each frame then waits for a running unpack, so the start-up takes the
// same frames every time. --seconds closes the window after that much real time, as a player
// would; --autoplay lets the computer play every seat of a local game, game after game.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "apps/desktop/DesktopHost.h"
#include "apps/desktop/LocalGame.h"
#include "apps/desktop/ServerAddresses.h"
#include "game/bridges/HttpRequests.h"
#include "game/shell/AppDelegate.h"
#include "game/shell/GameDestinations.h"
#include "platform/desktop/RendererChoice.h"
#include "platform/desktop/SdlAudio.h"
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
  desktop_app::GameChoice game;
  int width = 540, height = 960;
  std::string resources;
  std::string data;
  bool software = false;
  bool gpu = false;
  bool help = false;
  bool fullscreen = false;
  bool verbose = false;
  bool autoplay = false;
  int frames = -1;      // -1: play until the window is closed
  double seconds = -1;  // -1: no limit
  std::string screenshot;
  bool quickGame = false;  // a local game chosen on the command line
};

constexpr const char* kUsage =
    "usage: ludo_desktop [--players 2|3|4] [--pass-and-play] [--color 0-3] [--size WxH] "
    "[--data DIR] [--resources DIR] [--software | --gpu] [--fullscreen] [--verbose] "
    "[--frames N [--screenshot FILE.bmp]] [--seconds S] [--autoplay]\n";

constexpr const char* kHelp =
    "\n"
    "  --players 2|3|4    straight to a local game of that many players (the first against\n"
    "                     the computer)\n"
    "  --pass-and-play    straight to a local game between players at this computer\n"
    "  --color 0-3        the first player's colour in that game\n"
    "  --size WxH         the window's starting size, not wider than tall (default 540x960)\n"
    "  --data DIR         the folder for settings, unpacked resources and the log\n"
    "                     (default $XDG_DATA_HOME/ludo)\n"
    "  --resources DIR    the packaged resource folder\n"
    "  --software         draw with SDL's software renderer\n"
    "  --gpu              draw with the graphics driver even when it renders in software\n"
    "                     (by default such a driver is passed over for the software renderer)\n"
    "  --fullscreen       start in full screen (F11 switches)\n"
    "  --verbose          the game's log on the terminal too\n"
    "  --frames N         run N frames as fast as possible and exit; --screenshot FILE.bmp\n"
    "                     saves the last\n"
    "  --seconds S        close the window after S seconds\n"
    "  --autoplay         the computer plays every seat, game after game\n"
    "  --help             show this text\n"
    "Without a display, set SDL_VIDEODRIVER=offscreen.\n";

int refuse(const std::string& what) {
  std::fprintf(stderr, "ludo_desktop: %s\n%s", what.c_str(), kUsage);
  return 2;
}

// Digits only: no sign, no spaces, nothing after.
bool parseInt(const std::string& text, int low, int high, int& out) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < low || value > high)
    return false;
  out = static_cast<int>(value);
  return true;
}

// Portrait only: the board is laid out for a window not wider than tall.
bool parseSize(const std::string& text, int& w, int& h) {
  const size_t x = text.find('x');
  int width = 0, height = 0;
  if (x == std::string::npos || !parseInt(text.substr(0, x), 64, 8192, width) ||
      !parseInt(text.substr(x + 1), 64, 8192, height) || width > height)
    return false;
  w = width;
  h = height;
  return true;
}

bool parseSeconds(const std::string& text, double& out) {
  int whole = 0;
  if (!parseInt(text, 0, 86400, whole))
    return false;
  out = whole;
  return true;
}

// Empty when the command line is sound; otherwise what is wrong with it.
std::string parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--pass-and-play") {
      o.game.passAndPlay = true;
      o.quickGame = true;
      continue;
    }
    bool* flag = arg == "--software"              ? &o.software
                 : arg == "--gpu"                 ? &o.gpu
                 : arg == "--help" || arg == "-h" ? &o.help
                 : arg == "--fullscreen"          ? &o.fullscreen
                 : arg == "--verbose"             ? &o.verbose
                 : arg == "--autoplay"            ? &o.autoplay
                                                  : nullptr;
    if (flag) {
      *flag = true;
      continue;
    }
    const bool known = arg == "--players" || arg == "--color" || arg == "--size" ||
                       arg == "--frames" || arg == "--screenshot" || arg == "--resources" ||
                       arg == "--data" || arg == "--writable" || arg == "--seconds";
    if (!known)
      return "unknown argument '" + arg + "'";
    if (i + 1 >= argc)
      return arg + " needs a value";
    const std::string value = argv[++i];
    auto wrong = [&](const char* expected) {
      return arg + " '" + value + "': expected " + expected;
    };
    if (arg == "--players") {
      if (!parseInt(value, 2, 4, o.game.players))
        return wrong("2, 3 or 4");
      o.quickGame = true;
    } else if (arg == "--color") {
      if (!parseInt(value, 0, 3, o.game.color))
        return wrong("a colour 0-3");
      o.quickGame = true;
    } else if (arg == "--size") {
      if (!parseSize(value, o.width, o.height))
        return wrong("WxH, each 64-8192, not wider than tall (for example 540x960)");
    } else if (arg == "--frames") {
      if (!parseInt(value, 0, 1000000, o.frames))
        return wrong("a frame count 0-1000000");
    } else if (arg == "--seconds") {
      if (!parseSeconds(value, o.seconds))
        return wrong("whole seconds 0-86400");
    } else if (value.empty()) {
      return wrong("a path");
    } else if (arg == "--screenshot") {
      o.screenshot = value;
    } else if (arg == "--resources") {
      o.resources = value;
    } else {
      o.data = value;
    }
  }
  if (!o.screenshot.empty() && o.frames < 0)
    return "--screenshot needs --frames";
  if (o.software && o.gpu)
    return "--software and --gpu exclude each other";
  return {};
}

// The engine's log goes to a file in the data folder (the previous run's kept beside it), and
// to the terminal too with --verbose.
class LogFile {
 public:
  LogFile(const std::string& folder, bool verbose) : verbose_(verbose) {
    const std::string path = folder + "ludo.log";
    std::error_code ignored;
    std::filesystem::rename(path, path + ".1", ignored);
    file_ = std::fopen(path.c_str(), "w");
    engine::setLogSink([this](const std::string& line) { write(line); });
  }
  ~LogFile() {
    engine::setLogSink({});
    engine::setLogQuiet(false);
    if (file_)
      std::fclose(file_);
  }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

 private:
  void write(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_) {
      std::fprintf(file_, "%s\n", line.c_str());
      std::fflush(file_);
    }
    if (verbose_)
      std::fprintf(stderr, "%s\n", line.c_str());
  }

  std::mutex mutex_;
  FILE* file_ = nullptr;
  bool verbose_;
};

bool isHeadlessDriver(const char* driver) {
  return driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
}

// A graphics driver that takes longer than this to come up is passed over.
constexpr int kProbeMilliseconds = 5000;

constexpr const char* kNoDisplayHint =
    "no display could be opened (is DISPLAY or WAYLAND_DISPLAY set?); to run without one, "
    "set SDL_VIDEODRIVER=offscreen";

}  // namespace

int main(int argc, char** argv) {
  Options options;
#ifdef LUDO_RESOURCE_DIR
  options.resources = LUDO_RESOURCE_DIR;
#endif
  const std::string problem = parse(argc, argv, options);
  if (options.help) {
    std::printf("%s%s", kUsage, kHelp);
    return 0;
  }
  if (!problem.empty())
    return refuse(problem);
  std::error_code ignored;
  if (options.resources.empty() || !std::filesystem::is_directory(options.resources, ignored)) {
    std::fprintf(stderr,
                 "ludo_desktop: no resource folder at '%s' (build ludo_resources or "
                 "pass --resources DIR)\n",
                 options.resources.c_str());
    return 1;
  }

  SDL_SetMainReady();
  const bool unattended = options.frames >= 0;
  // Without a display SDL may fall back on a driver that shows nothing; a player would wait
  // for a window that never comes. Only a driver asked for by name may be one of those.
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  const desktop::RendererRequest rendererRequest =
      options.software ? desktop::RendererRequest::Software
      : options.gpu    ? desktop::RendererRequest::Gpu
                       : desktop::RendererRequest::Automatic;
  // The graphics driver is tried aside, before this process opens the display, so that one
  // which is passed over is never loaded here.
  std::optional<desktop::RendererReport> probed;
  if (desktop::needsProbe(rendererRequest, asked && isHeadlessDriver(asked)))
    probed = desktop::probeRendererAside(kProbeMilliseconds).value_or(desktop::RendererReport{});
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "ludo_desktop: %s (%s)\n", kNoDisplayHint, SDL_GetError());
    SDL_Quit();
    return 1;
  }
  if (isHeadlessDriver(SDL_GetCurrentVideoDriver()) && !(asked && isHeadlessDriver(asked))) {
    std::fprintf(stderr, "ludo_desktop: %s\n", kNoDisplayHint);
    SDL_Quit();
    return 1;
  }

  // Unless given, the data folder is the game's own under the user's data folder.
  engine::FileUtils::shared().setAppFolderName("ludo");
  if (!options.data.empty())
    engine::FileUtils::shared().setWritablePath(options.data);
  const std::string data = engine::FileUtils::shared().getWritablePath();
  std::filesystem::create_directories(data, ignored);
  LogFile logFile(data, options.verbose);

  auto host = std::make_unique<desktop_app::DesktopHost>(data + "cache", LUDO_RESOURCE_ARCHIVE);
  host->install();
  desktop_app::applyServerAddressesFromEnvironment();
  // The menus lead the way; a game chosen on the command line goes straight to the board.
  if (options.quickGame || options.autoplay)
    desktop_app::leadToLocalGame(options.game);
  else
    registerGameDestinations();
  desktop_app::setAutoplay(options.autoplay);

  std::string error;
  std::unique_ptr<desktop::Window> window;
  AppPlatform platform;
  platform.hasView = [&] { return window != nullptr; };
  platform.createView = [&](const std::string& name, const SurfaceAttributes& surface) {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, surface.redBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, surface.greenBits);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, surface.blueBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, surface.alphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, surface.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, surface.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, surface.multisamplingCount > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, surface.multisamplingCount);
    desktop::WindowOptions windowOptions;
    windowOptions.title = name;
    windowOptions.width = options.width;
    windowOptions.height = options.height;
    windowOptions.renderer = rendererRequest;
    windowOptions.probed = probed;
    windowOptions.fullscreen = options.fullscreen;
    window = desktop::Window::open(windowOptions, &error);
    if (!window)
      return false;
    host->attachWindow(window.get());
    window->setMessageNote([](const std::string&, const std::string& title) {
      return desktop_app::unreachableServerNote(title, probeUrl());
    });
    return true;
  };
  platform.bundledResources = options.resources;

  std::unique_ptr<desktop::SdlAudio> audio = desktop::SdlAudio::open(&error);
  engine::Audio& sound = engine::Audio::shared();
  if (audio) {
    sound.setBackend(audio.get());
  } else {
    engine::log("ludo_desktop: sound is off: no sound device could be opened (%s)", error.c_str());
  }
  // Nobody reads the effects back here, and a long session plays thousands.
  sound.setRecording(false);

  auto shutDown = [&] {
    // Host threads end first: nothing may call into the game while it is taken down.
    host->detachWindow();
    sound.setBackend(nullptr);
    audio.reset();
    host.reset();
    engine::Director::getInstance()->reset();
    engine::SettingsStore::shared().flush();
    engine::SettingsStore::shared().close();
    window.reset();
    SDL_Quit();
  };

  AppDelegate app(std::move(platform));
  if (!app.didFinishLaunching()) {
    std::fprintf(stderr, "ludo_desktop: no window: %s (%s)\n", error.c_str(), kNoDisplayHint);
    shutDown();
    return 1;
  }

  bool ok = true;
  const size_t boxesBefore = engine::MessageBoxLog::shared().shown().size();
  // A start that could not unpack its resources has said so in a box; unattended, the run
  // ends there with a failure, so scripts and service managers see it.
  auto unpackFailedAndSaid = [&] {
    return host->unpackFailed() && engine::MessageBoxLog::shared().shown().size() > boxesBefore;
  };
  if (unattended) {
    for (int i = 0; ok && i < options.frames && !unpackFailedAndSaid(); ++i) {
      host->waitForUnpack();
      ok = window->runFrames(1, i + 1 == options.frames ? options.screenshot : "");
      desktop_app::afterTick();
    }
    if (options.frames == 0)
      ok = window->runFrames(0, options.screenshot);
    if (!ok)
      std::fprintf(stderr, "ludo_desktop: could not save %s\n", options.screenshot.c_str());
  } else {
    const Uint64 start = SDL_GetTicks64();
    window->run([&] {
      desktop_app::afterTick();
      if (options.seconds >= 0 &&
          static_cast<double>(SDL_GetTicks64() - start) >= options.seconds * 1000) {
        // Closed as a player closes it: through the window's own quit event.
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        options.seconds = -1;
      }
    });
  }
  engine::log("ludo_desktop: %llu frames ticked, %llu drawn",
              engine::Director::getInstance()->getFrameCount(), window->framesDrawn());
  const bool unpackFailed = host->unpackFailed();
  if (unpackFailed)
    std::fprintf(stderr, "ludo_desktop: the resources could not be unpacked (see %sludo.log)\n",
                 data.c_str());
  shutDown();
  return ok && !unpackFailed ? 0 : 1;
}
