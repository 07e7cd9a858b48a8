/*
 * Connects the director to an SDL window: events go in through pumpEvents() and handleEvent(),
 * real time becomes fixed ticks, and drawFrame() shows the result. run() paces itself by clock_
 * and lastCounter_, while runFrames() ticks without looking at the real clock. Minimising stops
 * the director's loop, and stoppedLoop_ remembers that so that restoring, or destroying the
 * window, starts it again.
 */
#include "platform/desktop/Window.h"

#include <cstdio>

#include "platform/engine/scene/Director.h"
#include "platform/engine/services/MessageBox.h"

namespace desktop {

using engine::Director;

std::unique_ptr<Window> Window::open(const WindowOptions& options, std::string* error) {
  auto fail = [&](const char* what) {
    if (error)
      *error = std::string(what) + ": " + SDL_GetError();
    return nullptr;
  };
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    return fail("no video");
  // From here on a failed open() destroys a half-built window, so the destructor checks each
  // handle first.
  std::unique_ptr<Window> window(new Window());
  const char* driver = SDL_GetCurrentVideoDriver();
  window->headless_ =
      driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
  window->interactiveMessageBoxes_ = options.interactiveMessageBoxes && !window->headless_;
  const bool software = options.software || window->headless_;
  if (software) {
    // The software renderer draws straight into the window's own pixels; without this SDL
    // would bring up a graphics driver only to show them.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  // The screens lay themselves out once, for the size they were built at, so the window keeps
  // its size.
  window->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                     SDL_WINDOWPOS_CENTERED, options.width, options.height, 0);
  if (!window->window_)
    return fail("no window");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  Uint32 flags = software ? SDL_RENDERER_SOFTWARE : 0;
  // A renderer that can draw into textures is tried first; one without that promise is still
  // accepted.
  window->renderer_ = SDL_CreateRenderer(window->window_, -1, flags | SDL_RENDERER_TARGETTEXTURE);
  if (!window->renderer_)
    window->renderer_ = SDL_CreateRenderer(window->window_, -1, flags);
  if (!window->renderer_)
    return fail("no renderer");
  SDL_GetRendererOutputSize(window->renderer_, &window->pixelWidth_, &window->pixelHeight_);
  // Output pixels per window unit: an output 1080 wide for a window 540 wide gives 2.
  window->input_.setPixelRatio(static_cast<float>(window->pixelWidth_) / options.width,
                               static_cast<float>(window->pixelHeight_) / options.height);
  window->scene_ = std::make_unique<SceneRenderer>(window->renderer_);
  window->clock_ = FrameClock(Director::getInstance()->getAnimationInterval());

  Window* self = window.get();
  // The backend holds a bare pointer to this window, so the destructor has to clear it.
  engine::MessageBoxLog::shared().setBackend(
      [self](const std::string& text, const std::string& title) {
        self->showMessage(text, title);
      });
  SDL_StartTextInput();
  return window;
}

Window::~Window() {
  engine::MessageBoxLog::shared().setBackend({});
  // The director is not owned by the window, so a loop stopped here must not stay stopped after
  // it.
  if (stoppedLoop_)
    Director::getInstance()->startAnimation();
  scene_.reset();  // its textures belong to the renderer
  if (renderer_)
    SDL_DestroyRenderer(renderer_);
  if (window_)
    SDL_DestroyWindow(window_);
}

void Window::resetClock() {
  // Both are reset together: an old lastCounter_ would bring the skipped time back at the next
  // advance().
  clock_.reset();
  lastCounter_ = SDL_GetPerformanceCounter();
}

void Window::showMessage(const std::string& text, const std::string& title) {
  // If the native box cannot be shown, the text is printed instead.
  if (interactiveMessageBoxes_ &&
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), window_) ==
          0) {
    // The box held the loop; the game carries on from where it was.
    resetClock();
    return;
  }
  std::fprintf(stderr, "[message] %s%s%s\n", title.c_str(), title.empty() ? "" : ": ",
               text.c_str());
}

bool Window::pumpEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event))
    handleEvent(event);
  return !quit_;
}

void Window::handleEvent(const SDL_Event& event) {
  Director* director = Director::getInstance();
  auto pause = [&] {
    // Only a running loop is stopped and remembered. One that was already stopped stays so on
    // restore, and a second pause event changes nothing.
    if (director->isAnimating()) {
      director->stopAnimation();
      stoppedLoop_ = true;
    }
  };
  auto resume = [&] {
    if (stoppedLoop_) {
      director->startAnimation();
      stoppedLoop_ = false;
      resetClock();
    }
  };
  switch (event.type) {
    case SDL_QUIT:
      quit_ = true;
      return;
    case SDL_APP_WILLENTERBACKGROUND:
      pause();
      return;
    case SDL_APP_DIDENTERFOREGROUND:
      resume();
      return;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_MINIMIZED) {
        input_.cancelTouch();
        pause();
        return;
      }
      if (event.window.event == SDL_WINDOWEVENT_RESTORED ||
          event.window.event == SDL_WINDOWEVENT_MAXIMIZED) {
        resume();
        return;
      }
      break;
    default:
      break;
  }
  input_.handle(event);
}

bool Window::drawFrame(const std::string& screenshotPath) {
  // Unbinds any texture target, so that the frame and the picture read back come from the window's
  // own output.
  SDL_SetRenderTarget(renderer_, nullptr);
  scene_->drawFrame();
  bool saved = true;
  // Read back before presenting: what the back buffer holds afterwards is undefined.
  if (!screenshotPath.empty())
    saved = saveRendererBmp(renderer_, screenshotPath);
  SDL_RenderPresent(renderer_);
  return saved;
}

void Window::run() {
  Director* director = Director::getInstance();
  const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
  resetClock();
  drawFrame();
  while (pumpEvents()) {
    if (!director->isAnimating()) {
      // With a null event pointer SDL leaves the event queued for pumpEvents(). The timeout lets
      // the loop notice a restart that came without an event, and the clock reset keeps the wait
      // from turning into steps.
      SDL_WaitEventTimeout(nullptr, 100);
      resetClock();
      continue;
    }
    const Uint64 now = SDL_GetPerformanceCounter();
    // Counter ticks divided by their frequency give seconds, which clock_ turns into a number of
    // steps. The batch below ends early when a tick stops the director's loop.
    int steps = clock_.advance(static_cast<double>(now - lastCounter_) / frequency);
    lastCounter_ = now;
    // Ticks may show a modal message box, which resets the clock for the time it was up.
    for (int i = 0; i < steps && director->isAnimating(); ++i)
      director->tick(static_cast<float>(clock_.step()));
    if (steps > 0) {
      drawFrame();
    } else {
      // Seconds become whole milliseconds, rounded down: 0.0125 s waits 12 ms, then the loop looks
      // again.
      SDL_Delay(static_cast<Uint32>(clock_.untilNextStep() * 1000));
    }
  }
}

bool Window::runFrames(int frames, const std::string& screenshotPath) {
  Director* director = Director::getInstance();
  const float step = static_cast<float>(clock_.step());
  for (int i = 0; i < frames; ++i) {
    // Closing early is a success only if no picture was asked for, since the last frame was not
    // reached.
    if (!pumpEvents())
      return screenshotPath.empty();
    director->tick(step);
    bool last = i + 1 == frames;
    if (!drawFrame(last ? screenshotPath : ""))
      return false;
  }
  // With no frames to run, the current state is still drawn once for the picture, without a tick.
  if (frames <= 0 && !screenshotPath.empty())
    return drawFrame(screenshotPath);
  return true;
}

bool saveRendererBmp(SDL_Renderer* renderer, const std::string& path) {
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0)
    return false;
  // When a texture is the target, the picture takes the texture's size, not the output's.
  SDL_Texture* target = SDL_GetRenderTarget(renderer);
  if (target)
    SDL_QueryTexture(target, nullptr, nullptr, &w, &h);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface)
    return false;
  bool ok = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels,
                                 surface->pitch) == 0 &&
            SDL_SaveBMP(surface, path.c_str()) == 0;
  SDL_FreeSurface(surface);
  return ok;
}

}  // namespace desktop
