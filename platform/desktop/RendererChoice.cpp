/*
 * Decides whether the window draws in software or through a graphics driver, and learns about the
 * driver without loading it into the calling process. The choice depends only on the request, the
 * display and a RendererReport. That report comes from a forked child, which makes a hidden
 * window, describes its renderer and sends three lines of text down a pipe for the parent to
 * parse. A failure or a timeout yields no report, while a default RendererReport, unaccelerated
 * and nameless, is read by chooseRenderer as a driver that could not be tried.
 */
#include "platform/desktop/RendererChoice.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>

namespace desktop {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for the negative values a plain
// char can hold.
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// Looks for each word anywhere in the name, so "Mesa llvmpipe" matches. The words must stay in
// lower case, as the name is lowered first; an empty name matches none.
bool isSoftwareGlDriver(const std::string& glRenderer) {
  static const char* const kSoftware[] = {
      "llvmpipe",   "softpipe", "swrast", "software rasterizer", "basic render driver",
      "swiftshader"};
  const std::string name = lowered(glRenderer);
  return std::any_of(std::begin(kSoftware), std::end(kSoftware),
                     [&](const char* word) { return name.find(word) != std::string::npos; });
}

bool needsProbe(RendererRequest request, bool headless) {
  return request == RendererRequest::Automatic && !headless;
}

RendererDecision chooseRenderer(RendererRequest request, bool headless,
                                const RendererReport& report) {
  switch (request) {
    case RendererRequest::Software:
      return {true, "software renderer (asked for)"};
    case RendererRequest::Gpu:
      return {false, "graphics driver (asked for)"};
    case RendererRequest::Automatic:
      break;
  }
  if (headless)
    return {true, "software renderer (no display)"};
  // Comes before the wider test below, which would also catch an empty report and log the wrong
  // reason.
  if (!report.accelerated && report.name.empty())
    return {true, "software renderer (the graphics driver could not be tried)"};
  if (!report.accelerated)
    return {true, "software renderer (no graphics driver)"};
  if (isSoftwareGlDriver(report.glRenderer))
    return {true, "software renderer: the graphics driver '" + report.glRenderer +
                      "' renders in software too (--gpu uses it anyway)"};
  const std::string driver = report.glRenderer.empty() ? report.name : report.glRenderer;
  return {false, "graphics driver '" + driver + "'"};
}

RendererReport describeRenderer(SDL_Renderer* renderer) {
  RendererReport report;
  SDL_RendererInfo info{};
  if (!renderer || SDL_GetRendererInfo(renderer, &info) != 0)
    return report;
  report.name = info.name ? info.name : "";
  report.accelerated = (info.flags & SDL_RENDERER_ACCELERATED) != 0;
  // rfind from position 0 is a prefix test, true for "opengl" and "opengles2" alike. glGetString
  // needs a current context.
  if (report.name.rfind("opengl", 0) == 0 && SDL_GL_GetCurrentContext()) {
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (const unsigned char* name = getString ? getString(kGlRenderer) : nullptr)
      report.glRenderer = reinterpret_cast<const char*>(name);
  }
  return report;
}

namespace {

// The child's side: one line each for accelerated (0/1), SDL's name and the GL driver's.
[[noreturn]] void probeAndReport(int out) {
  std::string text;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
    SDL_Window* window = SDL_CreateWindow("probe", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (renderer) {
      const RendererReport report = describeRenderer(renderer);
      text = (report.accelerated ? "1\n" : "0\n") + report.name + "\n" + report.glRenderer + "\n";
    }
  }
  const char* p = text.data();
  size_t left = text.size();
  // write may take only part of the text, so the rest is offered again.
  while (left > 0) {
    const ssize_t n = write(out, p, left);
    if (n <= 0)
      break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  // No clean-up: the display connection and the driver go with the process.
  _exit(text.empty() ? 1 : 0);
}

}  // namespace

std::optional<RendererReport> probeRendererAside(int timeoutMs) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0)
    return std::nullopt;
  const pid_t child = fork();
  if (child < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    close(pipeEnds[0]);
    // What the drivers say while they are tried is not the player's business.
    if (const int quiet = open("/dev/null", O_WRONLY); quiet >= 0) {
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
    }
    // Does not return, so the child never runs the parent's code below.
    probeAndReport(pipeEnds[1]);
  }
  // While the parent held its own copy of the write end, read would never report the end, and the
  // loop would run to its deadline.
  close(pipeEnds[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool ended = false;
  while (!ended) {
    // Worked out afresh on each pass, so that several short reads share one deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0)
      break;
    pollfd wait{pipeEnds[0], POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left)) <= 0)
      continue;
    char buffer[512];
    const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    if (n > 0)
      text.append(buffer, static_cast<size_t>(n));
    else
      ended = true;  // the child closed its end: it is done
  }
  close(pipeEnds[0]);
  if (!ended)
    kill(child, SIGKILL);
  int status = 0;
  // Reaps the child, killed or not, so that no zombie is left.
  waitpid(child, &status, 0);
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  std::istringstream lines(text);
  std::string accelerated;
  RendererReport report;
  if (!std::getline(lines, accelerated) || !std::getline(lines, report.name))
    return std::nullopt;
  // May be empty, as for a renderer that is not GL, so its result is not checked.
  std::getline(lines, report.glRenderer);
  report.accelerated = accelerated == "1";
  return report;
}

}  // namespace desktop
