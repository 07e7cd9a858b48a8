/*
 * Draws engine scenes without a screen and feeds made-up mouse events to a window, so tests can
 * check colours and clicks. DesktopFixture renders in software into a surface: SetUp builds the
 * surface, the SDL renderer over it and then the scene renderer, draw fills the surface, and the
 * pixel readers look a colour up by pixel or design point. SdlFixture picks SDL's drivers before a
 * test opens its window or sound device, then queues events and runs a frame to deliver them.
 * VirtualDisplay starts Xvfb in a child process and learns its display number through a pipe.
 */
#include "tests/desktop/DesktopFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/engine/services/Audio.h"
#include "platform/engine/services/Image.h"
#include "platform/engine/services/Texture2D.h"

namespace desktop_test {

engine::RefPtr<engine::Sprite> makeSprite(int width, int height,
                                          SDL_Color (*pixel)(int x, int y, int w, int h),
                                          const char* key) {
  std::vector<uint8_t> rgba;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      SDL_Color c = pixel(x, y, width, height);
      rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
    }
  }
  auto image = engine::Image::fromPixels(width, height, std::move(rgba));
  return engine::Sprite::createWithTexture(engine::Texture2D::fromImage(image, key));
}

engine::RefPtr<engine::Sprite> solidSprite(int width, int height, SDL_Color color,
                                           const char* key) {
  // makeSprite takes a plain function pointer, which a lambda with captures cannot become, so the
  // colour travels through a static. It is read only while makeSprite runs, so the next call may
  // overwrite it.
  static SDL_Color current;
  current = color;
  return makeSprite(
      width, height, [](int, int, int, int) { return current; }, key);
}

void DesktopFixture::SetUp() {
  EngineFixture::SetUp();
  engine::Size frame = frameSize();
  surface =
      SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(frame.width),
                                     static_cast<int>(frame.height), 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(surface, nullptr) << SDL_GetError();
  sdl = SDL_CreateSoftwareRenderer(surface);
  ASSERT_NE(sdl, nullptr) << SDL_GetError();
  renderer = std::make_unique<desktop::SceneRenderer>(sdl);
}

void DesktopFixture::TearDown() {
  // Reverse order of SetUp, since each object draws into the next. GoogleTest runs TearDown even
  // after a failed ASSERT in SetUp, hence the null checks.
  renderer.reset();
  if (sdl)
    SDL_DestroyRenderer(sdl);
  if (surface)
    SDL_FreeSurface(surface);
  EngineFixture::TearDown();
}

void DesktopFixture::draw() {
  renderer->drawFrame();
}

void SdlFixture::SetUp() {
  EngineFixture::SetUp();
  SDL_setenv("SDL_VIDEODRIVER", "offscreen", 1);
  SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
}

void SdlFixture::TearDown() {
  engine::Audio::shared().setBackend(nullptr);  // the test's device is gone
  EngineFixture::TearDown();
  SDL_Quit();
}

void SdlFixture::clickPixel(desktop::Window& window, int x, int y) {
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
  window.runFrames(1, "");
}

void SdlFixture::click(desktop::Window& window, engine::Vec2 design) {
  const engine::Vec2 at = director()->convertToUI(design);
  clickPixel(window, static_cast<int>(at.x), static_cast<int>(at.y));
}

Rgb DesktopFixture::pixel(int x, int y) const {
  // The pitch counts bytes and may exceed four per pixel, so the row is found through a byte
  // pointer first. The shifts rely on the ARGB8888 format chosen in SetUp: 0xFFC86400 reads as
  // (200, 100, 0). Coordinates are not range checked.
  const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
  uint32_t argb = reinterpret_cast<const uint32_t*>(row)[x];
  return {static_cast<int>((argb >> 16) & 255), static_cast<int>((argb >> 8) & 255),
          static_cast<int>(argb & 255)};
}

Rgb DesktopFixture::pixelAtDesign(engine::Vec2 design) const {
  engine::Vec2 view = director()->convertToUI(design);
  return pixel(static_cast<int>(view.x), static_cast<int>(view.y));
}

::testing::AssertionResult near(Rgb actual, Rgb expected, int tolerance) {
  if (std::abs(actual.r - expected.r) <= tolerance &&
      std::abs(actual.g - expected.g) <= tolerance &&
      std::abs(actual.b - expected.b) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "pixel (" << actual.r << ", " << actual.g << ", " << actual.b << ") is not near ("
         << expected.r << ", " << expected.g << ", " << expected.b << ")";
}

VirtualDisplay::VirtualDisplay() {
  int fds[2];
  if (pipe(fds) != 0)
    return;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    if (const int quiet = open("/dev/null", O_WRONLY); quiet >= 0)
      dup2(quiet, STDERR_FILENO);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x1000x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    // Reached only when execlp fails. _exit leaves without running the exit handlers copied from
    // the test process.
    _exit(127);
  }
  // While the parent held its own copy of the write end, read would never report end of file if
  // Xvfb failed to start.
  close(fds[1]);
  // Xvfb writes its display's number once it takes connections (end of file: it did not start).
  char c = 0;
  while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
    number_ += c;
  close(fds[0]);
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Reaps the child, so no zombie remains and the display has ended when the destructor returns.
    waitpid(pid_, nullptr, 0);
  }
}

}  // namespace desktop_test
