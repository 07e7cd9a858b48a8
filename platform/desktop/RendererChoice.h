// Which of SDL's renderers the window draws with. A graphics driver that is itself a software
// rasteriser (a machine without a GPU, a virtual display) costs several times the CPU and
// memory of SDL's own software renderer for the same picture, so by default the window takes
// the software renderer whenever the driver's name says it is one.
#pragma once

#include <optional>
#include <string>

struct SDL_Renderer;

namespace desktop {

enum class RendererRequest {
  Automatic,  // the graphics driver, unless it only renders in software
  Software,   // SDL's software renderer (--software)
  Gpu,        // the graphics driver, whatever it is (--gpu)
};

// What SDL's first renderer said about itself.
struct RendererReport {
  std::string name;        // SDL's name for it: "opengl", "opengles2", "software", ...
  std::string glRenderer;  // the GL driver's own name (GL_RENDERER); empty when not GL
  bool accelerated = false;
};

struct RendererDecision {
  bool software = false;
  std::string reason;  // one line for the log
};

// True for the GL drivers that draw on the CPU (llvmpipe, softpipe, swrast and the like).
bool isSoftwareGlDriver(const std::string& glRenderer);

// Without a display (offscreen, dummy) only the software renderer draws anything worth having,
// unless a GPU is asked for by name.
RendererDecision chooseRenderer(RendererRequest request, bool headless,
                                const RendererReport& report);

// Whether the renderer has to be tried first to decide: only an automatic choice with a
// display looks at the driver.
bool needsProbe(RendererRequest request, bool headless);

// What a renderer says about itself, with the GL driver's own name for a GL renderer (its
// context is current right after it was made).
RendererReport describeRenderer(SDL_Renderer* renderer);

// Tries SDL's first renderer on a hidden window in a child process and reports it; none when
// the child fails or takes longer than `timeoutMs`. A GL driver, once loaded, stays mapped in
// the process for good (a software one costs tens of megabytes), so the trial happens in a
// process of its own. Call it before SDL's video is initialised here: the child inherits
// nothing of a display connection then.
std::optional<RendererReport> probeRendererAside(int timeoutMs);

}  // namespace desktop
