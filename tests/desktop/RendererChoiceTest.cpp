// Which renderer the window draws with: the graphics driver unless it renders on the CPU itself,
// SDL's software renderer where there is no display, and either one when asked for by name.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/desktop/RendererChoice.h"
#include "platform/desktop/Window.h"
#include "platform/engine/base/Log.h"
#include "tests/desktop/DesktopFixture.h"

namespace {

using desktop::RendererReport;
using desktop::RendererRequest;

// Checks the choice between the graphics driver and SDL's software renderer at three levels. The
// first test feeds hand-written reports to chooseRenderer as a table and asks needsProbe which
// requests call for a trial, so it opens no window. The second runs a trial through
// probeRendererAside and checks that SDL's video stays closed in this process. The third opens a
// Window on a virtual X display and reads the outcome from SDL and from the recorded log. The last
// two overwrite SDL_VIDEODRIVER before they start, so neither depends on what the environment
// held.
TEST(RendererChoiceTest, ASoftwareGlDriverIsPassedOverUnlessTheGpuIsAskedFor) {
  const RendererReport llvmpipe{"opengl", "llvmpipe (LLVM 15.0.6, 256 bits)", true};
  const RendererReport softpipe{"opengl", "softpipe", true};
  const RendererReport swrast{"opengles2", "Mesa DRI swrast", true};
  const RendererReport classic{"opengl", "Software Rasterizer", true};
  // The CPU driver's name stands inside the brackets, after the layer's own, so matching only the
  // start of the string would miss it.
  const RendererReport zinkOnCpu{"opengl", "zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits))",
                                 true};
  const RendererReport gpu{"opengl", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true};
  const RendererReport otherGpu{"opengles2", "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)",
                                true};
  // With no driver name to quote, the check on the reason's wording further down leaves this
  // report out through its false flag.
  const RendererReport noGl{"software", "", false};
  struct Case {
    const char* what;
    RendererRequest request;
    bool headless;
    RendererReport report;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe", RendererRequest::Automatic, false, llvmpipe, true},
      {"softpipe", RendererRequest::Automatic, false, softpipe, true},
      {"swrast", RendererRequest::Automatic, false, swrast, true},
      {"the old software rasteriser", RendererRequest::Automatic, false, classic, true},
      {"a GPU layer over a CPU driver", RendererRequest::Automatic, false, zinkOnCpu, true},
      {"a GPU", RendererRequest::Automatic, false, gpu, false},
      // "LLVM" alone is a GPU driver's compiler, not a software driver.
      {"a GPU whose driver names LLVM", RendererRequest::Automatic, false, otherGpu, false},
      {"no graphics driver at all", RendererRequest::Automatic, false, noGl, true},
      {"a trial that failed", RendererRequest::Automatic, false, RendererReport{}, true},
      {"no display", RendererRequest::Automatic, true, gpu, true},
      {"--gpu on llvmpipe", RendererRequest::Gpu, false, llvmpipe, false},
      {"--gpu without a display", RendererRequest::Gpu, true, noGl, false},
      {"--software on a GPU", RendererRequest::Software, false, gpu, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const desktop::RendererDecision decision =
        desktop::chooseRenderer(c.request, c.headless, c.report);
    EXPECT_EQ(decision.software, c.software) << decision.reason;
    EXPECT_FALSE(decision.reason.empty());
    // The reason must quote the driver only where the driver decided the matter. In the "no
    // display" row the display decided, and under --software the request did. An empty glRenderer
    // would be found in any string and prove nothing. Five rows get here, llvmpipe to the layered
    // one.
    if (c.software && c.request == RendererRequest::Automatic && !c.headless &&
        c.report.accelerated) {
      EXPECT_NE(decision.reason.find(c.report.glRenderer), std::string::npos)
          << "the log names the driver passed over: " << decision.reason;
    }
  }
  // Only an automatic choice with a display needs to try the driver.
  EXPECT_TRUE(desktop::needsProbe(RendererRequest::Automatic, false));
  // These three are settled without a report: the table's "--gpu on llvmpipe" row keeps the driver
  // even though the report names a CPU one.
  EXPECT_FALSE(desktop::needsProbe(RendererRequest::Automatic, true));
  EXPECT_FALSE(desktop::needsProbe(RendererRequest::Software, false));
  EXPECT_FALSE(desktop::needsProbe(RendererRequest::Gpu, false));
}

TEST(RendererChoiceTest, TheTrialInAChildProcessReportsItsRenderer) {
  // The child opens the stand-in driver, which this process never opens.
  SDL_setenv("SDL_VIDEODRIVER", "offscreen", 1);
  const auto probed = desktop::probeRendererAside(10000);
  ASSERT_TRUE(probed.has_value()) << "the child reported its renderer";
  EXPECT_FALSE(probed->name.empty());
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "nothing of it was opened here";
}

TEST(RendererChoiceTest, AWindowNotToldOfATrialTriesTheDriverItselfAndPassesOverASoftwareOne) {
  // Declared before the window so that it is destroyed after it, also when an assertion leaves the
  // test early.
  desktop_test::VirtualDisplay display;
  if (display.name().empty())
    GTEST_SKIP() << "Xvfb is not installed";
  // SDL reads both variables when its video starts, so they have to be set before the window
  // opens.
  SDL_setenv("SDL_VIDEODRIVER", "x11", 1);
  SDL_setenv("DISPLAY", display.name().c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
  // The display's own libraries (the session bus, the GL driver) keep a few allocations to the
  // end; they are not this program's to free.
  __lsan::ScopedDisabler displayLibrariesKeepTheirs;
#endif
  // The renderer is logged while the window opens, so recording starts first, and old lines are
  // cleared lest one of them satisfy the search below.
  engine::setLogRecording(true);
  engine::clearRecordedLog();
  std::string error;
  auto window = desktop::Window::open(desktop::WindowOptions{}, &error);
  ASSERT_NE(window, nullptr) << error;
  EXPECT_FALSE(window->isHeadless());
  SDL_RendererInfo info{};
  ASSERT_EQ(SDL_GetRendererInfo(SDL_GetRenderer(window->sdlWindow()), &info), 0);
  EXPECT_TRUE(info.flags & SDL_RENDERER_SOFTWARE) << info.name;
  EXPECT_TRUE(SDL_GetWindowFlags(window->sdlWindow()) & SDL_WINDOW_SHOWN);
  bool said = false;
  for (const std::string& line : engine::recordedLogLines())
    said = said || line.find("window: software renderer") != std::string::npos;
  engine::setLogRecording(false);
  EXPECT_TRUE(said);
  // The window has to go before SDL_Quit; left to the end of the scope, it would be destroyed
  // after SDL had shut down.
  window.reset();
  SDL_Quit();
}

}  // namespace
