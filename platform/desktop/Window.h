// The desktop window: an SDL window and renderer that show the director's scenes, the frame
// loop that drives Director::tick in fixed steps from the real clock, and the message box
// drawn in the window. The game's own time still comes only from tick().
//
// The scene is drawn into a canvas of the director's frame size, and only where it changed;
// the canvas is shown centred in the window at the shape the game started with, so a resized
// or full-screen window letterboxes the same design area instead of cutting it off.
#pragma once

#include <SDL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/desktop/DamageTracker.h"
#include "platform/desktop/FrameClock.h"
#include "platform/desktop/InputBridge.h"
#include "platform/desktop/MessageOverlay.h"
#include "platform/desktop/RendererChoice.h"
#include "platform/desktop/SceneRenderer.h"

namespace desktop {

struct WindowOptions {
  std::string title = "Pavolin";
  int width = 540;
  int height = 960;
  // By default the graphics driver, unless it renders in software itself (then SDL's software
  // renderer, which needs no graphics driver), and always the software renderer under the
  // video drivers that have no display (offscreen, dummy); or either one forced.
  RendererRequest renderer = RendererRequest::Automatic;
  // For the automatic choice: the renderer as probeRendererAside() found it. Without it the
  // window tries the graphics driver itself, which then stays loaded even when passed over.
  std::optional<RendererReport> probed;
  bool fullscreen = false;
};

class Window {
 public:
  // Initialises SDL's video and opens the window; null, with SDL's reason in `error`, when no
  // window can be made (no display: try SDL_VIDEODRIVER=offscreen).
  static std::unique_ptr<Window> open(const WindowOptions& options, std::string* error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The canvas's size in pixels: the director's frame size.
  int pixelWidth() const { return canvasWidth_; }
  int pixelHeight() const { return canvasHeight_; }
  // Where the canvas is shown in the window's drawable, in pixels.
  SDL_Rect viewport() const { return viewport_; }

  // Handles every pending event; false once the player closed the window.
  bool pumpEvents();
  void handleEvent(const SDL_Event& event);
  // Draws what changed since the last frame and shows it; with a path, draws the whole frame
  // and saves the window's picture as a BMP (false when that fails). False for `drew` when
  // nothing had changed and nothing was drawn.
  bool drawFrame(const std::string& screenshotPath = "", bool* drew = nullptr);
  // Runs until the window is closed: fixed steps of the director's animation interval as the
  // real clock allows, sleeping between them, drawing only when the picture changed (and,
  // after a few seconds without input, on every third step at most). While
  // the director's loop is stopped (the window minimised) it waits without ticking or drawing.
  // `afterTick` runs after each step (the app's own per-frame checks).
  void run(const std::function<void()>& afterTick = {});
  // Runs exactly `frames` steps as fast as possible, drawing each, and saves the last as a BMP
  // when a path is given. For unattended runs; stops early when the window is closed.
  bool runFrames(int frames, const std::string& screenshotPath);
  // The real time that passed during a pause is not made up for.
  void resetClock();
  // Closes the window from inside: run() returns at its next turn.
  void requestClose() { quit_ = true; }

  // A line of the host's own under a box's text, chosen from the box's text and title (empty:
  // none). The game's text and title stay as they are.
  using MessageNote = std::function<std::string(const std::string& text, const std::string& title)>;
  void setMessageNote(MessageNote note) { messageNote_ = std::move(note); }

  // The host's loading overlay over the scene, which takes no input while it is up.
  void showLoading(const std::string& text);
  void hideLoading() { messages_.hideLoading(); }

  void toggleFullscreen();
  // Lays the canvas out for the window's current size (called on every resize).
  void layout();
  // Shakes the window for a moment (the device's vibration); nothing on a full-screen window.
  void shake();

  SceneRenderer& renderer() { return *scene_; }
  InputBridge& input() { return input_; }
  MessageOverlay& messages() { return messages_; }
  SDL_Window* sdlWindow() const { return window_; }
  // True under a video driver without a display.
  bool isHeadless() const { return headless_; }
  // Frames actually drawn (not skipped as unchanged), for tests and benchmarks.
  unsigned long long framesDrawn() const { return framesDrawn_; }

 private:
  Window() = default;
  void showMessage(const std::string& text, const std::string& title);
  bool handleMessageInput(const SDL_Event& event);
  bool makeCanvas();
  void stepShake();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  MessageNote messageNote_;
  SDL_Texture* canvas_ = nullptr;  // null when the renderer has no target textures
  std::unique_ptr<SceneRenderer> scene_;
  DamageTracker damage_;
  MessageOverlay messages_;
  InputBridge input_;
  FrameClock clock_;
  Uint64 lastCounter_ = 0;  // the real clock when the frame loop last looked
  Uint64 lastInput_ = 0;    // the real clock at the player\'s last input
  unsigned idleFrames_ = 0;
  float aspect_ = 540.0f / 960;  // width over height of the design area shown
  int canvasWidth_ = 0, canvasHeight_ = 0;
  SDL_Rect viewport_{0, 0, 0, 0};
  bool quit_ = false;
  bool headless_ = false;
  bool keepsWindowPixels_ = false;
  bool present_ = true;  // the window needs showing again (exposed, resized)
  unsigned long long framesDrawn_ = 0;
  // The shake in progress: frames left and the window's place before it.
  int shakeFrames_ = 0;
  int shakeX_ = 0, shakeY_ = 0;
  // Whether this window stopped the director's loop (minimised), so restoring restarts only
  // what it stopped.
  bool stoppedLoop_ = false;
};

// Saves what the renderer's current target holds as a BMP picture.
bool saveRendererBmp(SDL_Renderer* renderer, const std::string& path);

}  // namespace desktop
