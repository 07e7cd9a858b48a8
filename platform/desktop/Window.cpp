#include "platform/desktop/Window.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/base/Log.h"
#include "platform/engine/scene/Director.h"
#include "platform/engine/services/MessageBox.h"

namespace desktop {

using engine::Director;

namespace {

// The colour of the bands beside a letterboxed canvas.
constexpr SDL_Color kBands{6, 18, 36, 255};
// Left alone this long, the window draws only every kIdleStride-th frame: an idle menu's slow
// pulses and drifts look much the same at 20 frames a second, and the first touch or key
// brings the full rate back at once.
constexpr double kIdleAfterSeconds = 2;
constexpr unsigned kIdleStride = 3;
// A shake: this many frames, this many pixels either way.
constexpr int kShakeFrames = 12;
constexpr int kShakeAmplitude = 8;

}  // namespace

std::unique_ptr<Window> Window::open(const WindowOptions& options, std::string* error) {
  auto fail = [&](const char* what) {
    if (error)
      *error = std::string(what) + ": " + SDL_GetError();
    return nullptr;
  };
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    return fail("no video");
  std::unique_ptr<Window> window(new Window());
  const char* driver = SDL_GetCurrentVideoDriver();
  window->headless_ =
      driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
  window->aspect_ = static_cast<float>(options.width) / static_cast<float>(options.height);
  const RendererRequest request = options.renderer;
  Uint32 windowFlags = SDL_WINDOW_RESIZABLE;
  if (options.fullscreen)
    windowFlags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  auto makeWindow = [&](bool software, Uint32 extraFlags) {
    if (software) {
      // The software renderer draws straight into the window's own pixels; without this SDL
      // would bring up a graphics driver only to show them.
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    window->window_ =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         options.width, options.height, windowFlags | extraFlags);
    if (window->window_)
      SDL_SetWindowMinimumSize(window->window_, 160, 160);
    return window->window_ != nullptr;
  };
  auto makeRenderer = [&](bool software) {
    const Uint32 flags = software ? SDL_RENDERER_SOFTWARE : 0;
    window->renderer_ = SDL_CreateRenderer(window->window_, -1, flags | SDL_RENDERER_TARGETTEXTURE);
    if (!window->renderer_)
      window->renderer_ = SDL_CreateRenderer(window->window_, -1, flags);
    return window->renderer_ != nullptr;
  };
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");

  const bool automatic = needsProbe(request, window->headless_);
  RendererDecision decision = automatic && options.probed
                                  ? chooseRenderer(request, false, *options.probed)
                                  : chooseRenderer(request, window->headless_, {});
  if (automatic && !options.probed) {
    // Not probed before: the graphics driver is tried on a hidden window here. A window that
    // goes on with it is shown; one that does not is made anew for the software renderer
    // (the driver's code stays loaded, but draws nothing).
    if (!makeWindow(false, SDL_WINDOW_HIDDEN))
      return fail("no window");
    if (!makeRenderer(false))
      return fail("no renderer");
    const RendererReport report = describeRenderer(window->renderer_);
    decision = chooseRenderer(request, false, report);
    if (decision.software && report.accelerated) {
      SDL_DestroyRenderer(window->renderer_);
      window->renderer_ = nullptr;
      SDL_DestroyWindow(window->window_);
      window->window_ = nullptr;
      if (!makeWindow(true, 0))
        return fail("no window");
      if (!makeRenderer(true))
        return fail("no renderer");
    } else {
      SDL_ShowWindow(window->window_);
    }
  } else {
    if (!makeWindow(decision.software, 0))
      return fail("no window");
    if (!makeRenderer(decision.software))
      return fail("no renderer");
  }
  SDL_RendererInfo info{};
  // The software renderer draws into the window's own surface, which keeps its pixels from one
  // frame to the next; the back buffers of graphics drivers do not.
  window->keepsWindowPixels_ =
      SDL_GetRendererInfo(window->renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
  engine::log("window: %s; drawing with SDL's '%s' renderer", decision.reason.c_str(),
              info.name ? info.name : "?");
  window->scene_ = std::make_unique<SceneRenderer>(window->renderer_);
  window->layout();
  window->clock_ = FrameClock(Director::getInstance()->getAnimationInterval());

  Window* self = window.get();
  engine::MessageBoxLog::shared().setBackend(
      [self](const std::string& text, const std::string& title) {
        self->showMessage(text, title);
      });
  SDL_StartTextInput();
  return window;
}

Window::~Window() {
  engine::MessageBoxLog::shared().setBackend({});
  if (stoppedLoop_)
    Director::getInstance()->startAnimation();
  scene_.reset();  // its textures belong to the renderer
  if (canvas_)
    SDL_DestroyTexture(canvas_);
  if (renderer_)
    SDL_DestroyRenderer(renderer_);
  if (window_)
    SDL_DestroyWindow(window_);
}

void Window::layout() {
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  int winW = 0, winH = 0;
  SDL_GetWindowSize(window_, &winW, &winH);
  if (outW <= 0 || outH <= 0 || winW <= 0 || winH <= 0)
    return;
  // The largest rectangle of the game's shape that fits: the same design area at any size,
  // drawn at the window's own resolution.
  float frameW = static_cast<float>(outW), frameH = frameW / aspect_;
  if (frameH > static_cast<float>(outH)) {
    frameH = static_cast<float>(outH);
    frameW = frameH * aspect_;
  }
  const int w = std::max(1, static_cast<int>(std::lround(frameW)));
  const int h = std::max(1, static_cast<int>(std::lround(frameH)));
  viewport_ = {(outW - w) / 2, (outH - h) / 2, w, h};
  Director::getInstance()->setFrameSize(frameW, frameH);
  const float ratioX = static_cast<float>(outW) / static_cast<float>(winW);
  const float ratioY = static_cast<float>(outH) / static_cast<float>(winH);
  input_.setPixelRatio(ratioX * frameW / static_cast<float>(w),
                       ratioY * frameH / static_cast<float>(h));
  input_.setOffset(static_cast<float>(viewport_.x) * frameW / static_cast<float>(w),
                   static_cast<float>(viewport_.y) * frameH / static_cast<float>(h));
  if (w != canvasWidth_ || h != canvasHeight_) {
    canvasWidth_ = w;
    canvasHeight_ = h;
    makeCanvas();
  }
  damage_.invalidate();
  present_ = true;
}

bool Window::makeCanvas() {
  if (canvas_)
    SDL_DestroyTexture(canvas_);
  // In the window's own format, so showing the canvas is a plain copy.
  Uint32 format = SDL_GetWindowPixelFormat(window_);
  if (format == SDL_PIXELFORMAT_UNKNOWN || SDL_ISPIXELFORMAT_INDEXED(format))
    format = SDL_PIXELFORMAT_ARGB8888;
  canvas_ =
      SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_TARGET, canvasWidth_, canvasHeight_);
  if (canvas_)
    SDL_SetTextureBlendMode(canvas_, SDL_BLENDMODE_NONE);
  return canvas_ != nullptr;
}

void Window::toggleFullscreen() {
  const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  layout();
}

void Window::shake() {
  if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP))
    return;
  if (shakeFrames_ == 0)
    SDL_GetWindowPosition(window_, &shakeX_, &shakeY_);
  shakeFrames_ = kShakeFrames;
}

void Window::stepShake() {
  if (shakeFrames_ <= 0)
    return;
  --shakeFrames_;
  // Left and right, dying away, and back where it was on the last frame.
  const int offset = shakeFrames_ == 0 ? 0
                                       : (shakeFrames_ % 2 ? 1 : -1) * kShakeAmplitude *
                                             shakeFrames_ / kShakeFrames;
  SDL_SetWindowPosition(window_, shakeX_ + offset, shakeY_);
}

void Window::resetClock() {
  // Both are reset together: an old lastCounter_ would bring the skipped time back at the next
  // advance().
  clock_.reset();
  lastCounter_ = SDL_GetPerformanceCounter();
}

void Window::showMessage(const std::string& text, const std::string& title) {
  engine::log("message box: %s%s%s", title.c_str(), title.empty() ? "" : ": ", text.c_str());
  input_.cancelTouch();  // the release will go to the box
  const std::string note = messageNote_ ? messageNote_(text, title) : std::string();
  messages_.push(note.empty() ? text : text + "\n\n" + note, title);
}

void Window::showLoading(const std::string& text) {
  input_.cancelTouch();
  messages_.showLoading(text);
}

bool Window::handleMessageInput(const SDL_Event& event) {
  if (!messages_.blocksInput())
    return false;
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL:
    case SDL_TEXTINPUT:
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
      return true;  // the box is modal: nothing reaches the scene below
    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT)
        messages_.click(
            Director::getInstance()->convertToGL(input_.toView(event.button.x, event.button.y)));
      return true;
    case SDL_KEYDOWN:
      switch (event.key.keysym.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE:
        case SDLK_ESCAPE:
          if (event.key.repeat == 0)
            messages_.dismiss();
          return true;
        case SDLK_BACKSPACE:
          return messages_.isShowing();
        default:
          return messages_.isShowing();
      }
    default:
      return false;
  }
}

bool Window::pumpEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event))
    handleEvent(event);
  return !quit_;
}

void Window::handleEvent(const SDL_Event& event) {
  Director* director = Director::getInstance();
  switch (event.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_KEYDOWN:
    case SDL_TEXTINPUT:
    case SDL_WINDOWEVENT:
      lastInput_ = SDL_GetPerformanceCounter();
      break;
    default:
      break;
  }
  auto pause = [&] {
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
      switch (event.window.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
          input_.cancelTouch();
          pause();
          return;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          resume();
          layout();
          return;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          layout();
          return;
        case SDL_WINDOWEVENT_EXPOSED:
          present_ = true;
          return;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
      if (event.key.keysym.sym == SDLK_F11 && event.key.repeat == 0) {
        toggleFullscreen();
        return;
      }
      break;
    default:
      break;
  }
  if (handleMessageInput(event))
    return;
  input_.handle(event);
}

bool Window::drawFrame(const std::string& screenshotPath, bool* drew) {
  const Director* director = Director::getInstance();
  const engine::Node* overlay = messages_.root();
  // Everything besides the scene that decides the picture: a change there redraws it all.
  const uint64_t extra = (messages_.revision() << 1) ^ (director->getOutgoingScene() ? 1 : 0) ^
                         (static_cast<uint64_t>(canvasWidth_) << 40) ^
                         (static_cast<uint64_t>(canvasHeight_) << 20);
  const SDL_Rect whole{0, 0, canvasWidth_, canvasHeight_};
  std::vector<SDL_Rect> areas;
  if (!canvas_ || director->getOutgoingScene() || !screenshotPath.empty()) {
    // Nothing kept between frames, or a fade that darkens everything: the whole frame.
    damage_.invalidate();
    damage_.update(director->getRunningScene(), SceneRenderer::designTransform(), whole, extra);
    areas.push_back(whole);
  } else {
    areas =
        damage_.update(director->getRunningScene(), SceneRenderer::designTransform(), whole, extra);
  }
  if (drew)
    *drew = !areas.empty();
  if (areas.empty() && !present_)
    return true;

  if (!areas.empty()) {
    SDL_SetRenderTarget(renderer_, canvas_);
    if (canvas_)
      scene_->drawFrame(areas, overlay);
    ++framesDrawn_;
  }
  if (canvas_) {
    SDL_SetRenderTarget(renderer_, nullptr);
    if (present_ || !keepsWindowPixels_) {
      // The bands beside the canvas, then all of it.
      SDL_SetRenderDrawColor(renderer_, kBands.r, kBands.g, kBands.b, kBands.a);
      SDL_RenderClear(renderer_);
      SDL_RenderCopy(renderer_, canvas_, nullptr, &viewport_);
    } else {
      // The window still holds the last frame: only what changed goes over it.
      for (const SDL_Rect& area : areas) {
        const SDL_Rect to{viewport_.x + area.x, viewport_.y + area.y, area.w, area.h};
        SDL_RenderCopy(renderer_, canvas_, &area, &to);
      }
    }
  } else {
    // No canvas: the frame goes straight into the window, always whole, at its top-left.
    SDL_RenderSetViewport(renderer_, &viewport_);
    scene_->drawFrame({}, overlay);
    SDL_RenderSetViewport(renderer_, nullptr);
  }
  bool saved = true;
  // Read back before presenting: what the back buffer holds afterwards is undefined.
  if (!screenshotPath.empty())
    saved = saveRendererBmp(renderer_, screenshotPath);
  SDL_RenderPresent(renderer_);
  present_ = false;
  return saved;
}

void Window::run(const std::function<void()>& afterTick) {
  Director* director = Director::getInstance();
  const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
  resetClock();
  lastInput_ = lastCounter_;
  present_ = true;
  drawFrame();
  while (pumpEvents()) {
    if (!director->isAnimating()) {
      SDL_WaitEventTimeout(nullptr, 100);
      resetClock();
      continue;
    }
    const Uint64 now = SDL_GetPerformanceCounter();
    int steps = clock_.advance(static_cast<double>(now - lastCounter_) / frequency);
    lastCounter_ = now;
    for (int i = 0; i < steps && director->isAnimating() && !quit_; ++i) {
      director->tick(static_cast<float>(clock_.step()));
      if (afterTick)
        afterTick();
      stepShake();
    }
    const bool idle = static_cast<double>(now - lastInput_) / frequency > kIdleAfterSeconds &&
                      !director->getOutgoingScene();
    if (steps > 0 && (!idle || (++idleFrames_ % kIdleStride) == 0 || present_)) {
      drawFrame();
    } else if (steps == 0) {
      // Sleep to the next step: input that arrives meanwhile waits for it, as it would for
      // the next tick anyway.
      SDL_Delay(static_cast<Uint32>(std::ceil(clock_.untilNextStep() * 1000)));
    }
  }
}

bool Window::runFrames(int frames, const std::string& screenshotPath) {
  Director* director = Director::getInstance();
  const float step = static_cast<float>(clock_.step());
  for (int i = 0; i < frames; ++i) {
    if (!pumpEvents())
      return screenshotPath.empty();
    director->tick(step);
    stepShake();
    bool last = i + 1 == frames;
    if (!drawFrame(last ? screenshotPath : ""))
      return false;
  }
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
