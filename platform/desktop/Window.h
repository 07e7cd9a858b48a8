// The desktop window: an SDL window and renderer that show the director's scenes, the frame
// loop that drives Director::tick in fixed steps from the real clock, and the native message
// box. The game's own time still comes only from tick().
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "platform/desktop/FrameClock.h"
#include "platform/desktop/InputBridge.h"
#include "platform/desktop/SceneRenderer.h"

namespace desktop {

struct WindowOptions {
  std::string title = "Pavolin";
  int width = 540;
  int height = 960;
  // SDL's software renderer: no graphics driver needed. Always used under the video drivers
  // that have no display (offscreen, dummy).
  bool software = false;
  // Message boxes as native windows; otherwise they are printed (unattended runs must never
  // wait for a click). Always printed under the video drivers that have no display.
  bool interactiveMessageBoxes = true;
};

class Window {
 public:
  // Initialises SDL's video and opens the window; null, with SDL's reason in `error`, when no
  // window can be made (no display: try SDL_VIDEODRIVER=offscreen).
  static std::unique_ptr<Window> open(const WindowOptions& options, std::string* error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The drawable's size in pixels: the director's frame size.
  int pixelWidth() const { return pixelWidth_; }
  int pixelHeight() const { return pixelHeight_; }

  // Handles every pending event; false once the player closed the window.
  bool pumpEvents();
  void handleEvent(const SDL_Event& event);
  // Draws the director's frame and shows it; with a path, also saves it as a BMP picture
  // (false when that fails).
  bool drawFrame(const std::string& screenshotPath = "");
  // Runs until the window is closed: fixed steps of the director's animation interval as the
  // real clock allows, drawing after each batch. While the director's loop is stopped (the
  // window minimised) it waits without ticking or drawing.
  void run();
  // Runs exactly `frames` steps as fast as possible, drawing each, and saves the last as a BMP
  // when a path is given. For unattended runs; stops early when the window is closed.
  bool runFrames(int frames, const std::string& screenshotPath);
  // The real time that passed during a pause (a modal box) is not made up for.
  void resetClock();

  SceneRenderer& renderer() { return *scene_; }
  InputBridge& input() { return input_; }
  SDL_Window* sdlWindow() const { return window_; }
  // True under a video driver without a display.
  bool isHeadless() const { return headless_; }

 private:
  Window() = default;
  void showMessage(const std::string& text, const std::string& title);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<SceneRenderer> scene_;
  InputBridge input_;
  FrameClock clock_;
  Uint64 lastCounter_ = 0;  // the real clock when the frame loop last looked
  int pixelWidth_ = 0, pixelHeight_ = 0;
  bool quit_ = false;
  bool interactiveMessageBoxes_ = true;
  bool headless_ = false;
  // Whether this window stopped the director's loop (minimised), so restoring restarts only
  // what it stopped.
  bool stoppedLoop_ = false;
};

// Saves what the renderer's current target holds as a BMP picture.
bool saveRendererBmp(SDL_Renderer* renderer, const std::string& path);

}  // namespace desktop
