// ludo_desktop: the game in a desktop window. It starts as on a device: the splash screen has the
// desktop host unpack the build's resource archive into a cache folder under the writable
// folder, and then leads to the sign-in screen on the first start and to the main menu after.
//   ludo_desktop [--players 2|3|4] [--pass-and-play] [--color 0-3] [--size WxH (W <= H)]
//                [--resources DIR] [--writable DIR] [--software]
//                [--frames N [--screenshot FILE.bmp]]
// --players, --pass-and-play or --color skip the menus: the start-up leads straight to that
// local game (four players, the first against three computer opponents, unless given). --resources
// is the app's own packaged folder, searched after the unpacked files (the splash picture comes
// from it before the unpack). With --frames it runs N frames as fast as it can, saves the last
// one and exits: for scripts and tests, with SDL_VIDEODRIVER=offscreen where there is no display.
// Each frame then waits for a running unpack, so the start-up takes the same frames every time.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "apps/desktop/DesktopHost.h"
#include "apps/desktop/LocalGame.h"
#include "game/shell/AppDelegate.h"
#include "game/shell/GameDestinations.h"
#include "platform/desktop/SdlAudio.h"
#include "platform/desktop/Window.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/Audio.h"
#include "platform/engine/services/FileUtils.h"
#include "platform/engine/services/SettingsStore.h"

#ifndef LUDO_RESOURCE_ARCHIVE
#define LUDO_RESOURCE_ARCHIVE ""
#endif

namespace {

struct Options {
  desktop_app::GameChoice game;
  int width = 540, height = 960;
  std::string resources;
  std::string writable;
  bool software = false;
  int frames = -1;  // -1: play until the window is closed
  std::string screenshot;
  bool quickGame = false;  // a local game chosen on the command line
};

int usage() {
  std::fprintf(stderr,
               "usage: ludo_desktop [--players 2|3|4] [--pass-and-play] [--color 0-3] "
               "[--size WxH] [--resources DIR] [--writable DIR] [--software] "
               "[--frames N [--screenshot FILE.bmp]]\n");
  return 2;
}

bool parseInt(const std::string& text, int low, int high, int& out) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high)
    return false;
  out = static_cast<int>(value);
  return true;
}

// Portrait only: the board is laid out for a window not wider than tall.
bool parseSize(const std::string& text, int& w, int& h) {
  size_t x = text.find('x');
  return x != std::string::npos && parseInt(text.substr(0, x), 64, 8192, w) &&
         parseInt(text.substr(x + 1), 64, 8192, h) && w <= h;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--pass-and-play") {
      o.game.passAndPlay = true;
      o.quickGame = true;
      continue;
    }
    if (arg == "--software") {
      o.software = true;
      continue;
    }
    if (i + 1 >= argc)
      return false;
    const std::string value = argv[++i];
    bool ok = true;
    if (arg == "--players") {
      ok = parseInt(value, 2, 4, o.game.players);
      o.quickGame = true;
    } else if (arg == "--color") {
      ok = parseInt(value, 0, 3, o.game.color);
      o.quickGame = true;
    } else if (arg == "--size") {
      ok = parseSize(value, o.width, o.height);
    } else if (arg == "--frames") {
      ok = parseInt(value, 0, 1000000, o.frames);
    } else if (arg == "--screenshot") {
      o.screenshot = value;
    } else if (arg == "--resources") {
      o.resources = value;
    } else if (arg == "--writable") {
      o.writable = value;
    } else {
      ok = false;
    }
    if (!ok)
      return false;
  }
  return o.screenshot.empty() || o.frames >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
#ifdef LUDO_RESOURCE_DIR
  options.resources = LUDO_RESOURCE_DIR;
#endif
  if (!parse(argc, argv, options))
    return usage();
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
  std::string error;
  // The surface attributes are set before any window exists; SDL takes them once video is up.
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr,
                 "ludo_desktop: no video: %s (without a display, try "
                 "SDL_VIDEODRIVER=offscreen)\n",
                 SDL_GetError());
    SDL_Quit();
    return 1;
  }

  // Unless given, the writable folder is the game's own under the user's data folder.
  engine::FileUtils::shared().setAppFolderName("ludo");
  if (!options.writable.empty())
    engine::FileUtils::shared().setWritablePath(options.writable);
  const std::string writable = engine::FileUtils::shared().getWritablePath();
  auto host = std::make_unique<desktop_app::DesktopHost>(writable + "cache", LUDO_RESOURCE_ARCHIVE);
  host->install();
  // The menus lead the way; a game chosen on the command line goes straight to the board.
  if (options.quickGame)
    desktop_app::leadToLocalGame(options.game);
  else
    registerGameDestinations();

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
    windowOptions.software = options.software;
    windowOptions.interactiveMessageBoxes = !unattended;
    window = desktop::Window::open(windowOptions, &error);
    if (!window)
      return false;
    engine::Director::getInstance()->setFrameSize(static_cast<float>(window->pixelWidth()),
                                                  static_cast<float>(window->pixelHeight()));
    return true;
  };
  platform.bundledResources = options.resources;

  std::unique_ptr<desktop::SdlAudio> audio = desktop::SdlAudio::open(&error);
  engine::Audio& sound = engine::Audio::shared();
  if (audio) {
    sound.setBackend(audio.get());
  } else {
    std::fprintf(stderr, "ludo_desktop: no sound: %s\n", error.c_str());
  }
  // Nobody reads the effects back here, and a long session plays thousands.
  sound.setRecording(false);

  AppDelegate app(std::move(platform));
  if (!app.didFinishLaunching()) {
    std::fprintf(stderr, "ludo_desktop: %s (without a display, try SDL_VIDEODRIVER=offscreen)\n",
                 error.c_str());
    sound.setBackend(nullptr);
    audio.reset();
    host.reset();
    SDL_Quit();
    return 1;
  }

  bool ok = true;
  if (unattended) {
    for (int i = 0; ok && i < options.frames; ++i) {
      host->waitForUnpack();
      ok = window->runFrames(1, i + 1 == options.frames ? options.screenshot : "");
    }
    if (options.frames == 0)
      ok = window->runFrames(0, options.screenshot);
    if (!ok)
      std::fprintf(stderr, "ludo_desktop: could not save %s\n", options.screenshot.c_str());
  } else {
    window->run();
  }

  sound.setBackend(nullptr);
  audio.reset();
  host.reset();
  engine::Director::getInstance()->reset();
  engine::SettingsStore::shared().close();
  window.reset();
  SDL_Quit();
  return ok ? 0 : 1;
}
