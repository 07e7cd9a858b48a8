// The desktop game's cost on the machine, measured on the real program with its default options
// on a virtual display of its own (Xvfb, as a machine without a GPU has; SDL's offscreen video
// driver where Xvfb is missing): CPU time over a fixed span of wall time and resident memory on
// an idle main menu and in a game the computer plays for every seat, and resident memory while
// the computer plays game after game for a fixed number of frames.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/services/SettingsStore.h"

namespace {

// Ticks of CPU time (user + system) the process used so far.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos)
    return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14 || i == 15)
      ticks += std::stod(field);
    if (i == 15)
      break;
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double residentMegabytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0)
      return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// A virtual X display for the whole run: the display's name (":N"), or empty when Xvfb cannot
// be started (then the programs run under SDL's offscreen driver).
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      // Its notes on the displays it passes over are not the benchmark's.
      if (const int quiet = open("/dev/null", O_WRONLY); quiet >= 0)
        dup2(quiet, STDERR_FILENO);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    // Xvfb writes its display number once it takes connections.
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&wait, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
      number += c;
    close(fds[0]);
    if (number.empty()) {
      stop();
      return;
    }
    name_ = ":" + number;
  }
  ~VirtualDisplay() { stop(); }
  const std::string& name() const { return name_; }

 private:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  pid_t pid_ = -1;
  std::string name_;
};

const VirtualDisplay& display() {
  static VirtualDisplay shared;
  return shared;
}

pid_t start(const std::vector<std::string>& args) {
  const std::string screen = display().name();
  const pid_t pid = fork();
  if (pid == 0) {
    if (screen.empty()) {
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
    } else {
      setenv("DISPLAY", screen.c_str(), 1);
      unsetenv("SDL_VIDEODRIVER");
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<char*> argv;
    std::string program = LUDO_DESKTOP_APP;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

int finish(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool logHas(const std::string& path, const std::string& text) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (line.find(text) != std::string::npos)
      return true;
  return false;
}

std::string freshData(const char* name) {
  std::string dir = (std::filesystem::temp_directory_path() / name).string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// CPU share of one core over `span` seconds after `warmUp` seconds of the program running.
void measureCpu(benchmark::State& state, const std::vector<std::string>& args, double warmUp,
                double span) {
  for (auto _ : state) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--seconds", std::to_string(static_cast<int>(warmUp + span + 2))});
    const pid_t pid = start(all);
    std::this_thread::sleep_for(std::chrono::duration<double>(warmUp));
    const double before = cpuSeconds(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(span));
    const double used = cpuSeconds(pid) - before;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double resident = residentMegabytes(pid);
    if (finish(pid) != 0)
      state.SkipWithError("the desktop program failed");
    state.counters["cpu_percent_of_a_core"] = 100 * used / wall;
    state.counters["rss_mb"] = resident;
    state.counters["virtual_display"] = display().name().empty() ? 0 : 1;
  }
}

void BM_DesktopIdleMainMenu(benchmark::State& state) {
  const std::string data = freshData("ludo-bench-desktop-menu");
  // A first start unpacks and leads to the sign-in screen; with a name stored, as after a
  // guest sign-in, the second leads to the main menu, which is then left alone.
  const pid_t first = start({"--data", data, "--frames", "300"});
  finish(first);
  engine::SettingsStore store;
  store.openAt(data + "/settings.sqlite");
  store.setStringForKey("userName", "Bench");
  store.flush();
  store.close();
  measureCpu(state, {"--data", data}, 6, 10);
  if (!logHas(data + "/ludo.log", "deleteSavedData"))
    state.SkipWithError("the program did not reach the main menu");
}
BENCHMARK(BM_DesktopIdleMainMenu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_DesktopComputerGame(benchmark::State& state) {
  const std::string data = freshData("ludo-bench-desktop-game");
  measureCpu(state, {"--data", data, "--autoplay"}, 5, 20);
}
BENCHMARK(BM_DesktopComputerGame)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Frames of computer-only play as fast as the machine draws them; 108000 frames are 30 minutes
// of game time. The run is an hour of play (216000 frames, longer than any first game) plus
// that; the growth is measured from the start of the second game, once a whole game and its
// ending have been seen, to the end, at least 108000 frames later. LUDO_BENCH_FRAMES sets the
// frames added to the hour.
void BM_DesktopMemoryOverLongPlay(benchmark::State& state) {
  int frames = 108000;
  if (const char* given = std::getenv("LUDO_BENCH_FRAMES"))
    frames = std::max(600, std::atoi(given));
  for (auto _ : state) {
    const std::string data = freshData("ludo-bench-desktop-memory");
    // The first game lasts well under an hour of game time.
    const int firstGame = 216000;
    const pid_t pid =
        start({"--data", data, "--autoplay", "--frames", std::to_string(firstGame + frames)});
    std::vector<double> samples;
    double second = 0;  // when the second game began
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      samples.push_back(residentMegabytes(pid));
      if (second == 0 && logHas(data + "/ludo.log", "autoplay: game 2 begins"))
        second = samples.back();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (samples.size() < 8) {
      state.SkipWithError("the run was too short to sample");
      continue;
    }
    if (second == 0) {
      state.SkipWithError("the first game did not end");
      continue;
    }
    const double start = samples[samples.size() / 20];
    const double early = second;
    double peak = 0;
    for (double s : samples)
      peak = std::max(peak, s);
    double last = 0;
    for (size_t i = samples.size() - 4; i < samples.size(); ++i)
      last = std::max(last, samples[i]);
    state.counters["rss_start_mb"] = start;
    state.counters["rss_second_game_mb"] = early;
    state.counters["rss_end_mb"] = last;
    state.counters["rss_peak_mb"] = peak;
    state.counters["growth_percent"] = 100 * (last - early) / early;
    state.counters["frames"] = frames;
  }
}
BENCHMARK(BM_DesktopMemoryOverLongPlay)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
