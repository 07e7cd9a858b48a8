// The application's life cycle as the platform drives it: the drawing surface it asks for, the
// launch (view, design resolution, resource search paths, frame interval, splash screen), and
// going to the background and back.
#pragma once

#include <functional>
#include <string>

struct SurfaceAttributes {
  int redBits = 8;
  int greenBits = 8;
  int blueBits = 8;
  int alphaBits = 8;
  int depthBits = 24;
  int stencilBits = 8;
  int multisamplingCount = 0;
};

// What the platform offers the launch. Every member may stay empty.
struct AppPlatform {
  // Whether the platform already has a view to draw into. Empty: the director's frame counts as
  // the view (headless runs and tests).
  std::function<bool()> hasView;
  // Makes the view with the given window name and surface; it sets the director's frame size to
  // the view's pixels. False when no view could be made.
  std::function<bool(const std::string& windowName, const SurfaceAttributes& surface)> createView;
  // The platform's own packaged files (an application bundle), searched after every folder the
  // launch names, as a device searches its packaged assets last. Empty: none.
  std::string bundledResources;
};

class AppDelegate {
 public:
  static constexpr const char* kWindowName = "Pavolin";

  explicit AppDelegate(AppPlatform platform = {});

  // Asked before the view is made.
  static SurfaceAttributes surfaceAttributes();

  // Makes the view when there is none, logs the window size, fixes the design resolution and
  // the search paths, sets the frame interval and runs the splash screen. False only when the
  // platform could not make a view.
  bool didFinishLaunching();
  // The frame loop stops while the application is in the background and starts again on return.
  void didEnterBackground();
  void willEnterForeground();

 private:
  bool ensureView();
  void chooseDesignResolution();
  void chooseSearchPaths();

  AppPlatform platform_;
};
