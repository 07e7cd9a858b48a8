#include "platform/engine/base/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace engine {
namespace {

struct LogState {
  std::mutex mutex;
  LogSink sink;
  bool recording = false;
  bool quiet = false;
  // True when a line would go nowhere: quiet, no sink, not recording. Read without the lock so
  // that a silenced log costs no formatting; a change made on another thread shows up shortly.
  std::atomic<bool> discard{false};
  std::vector<std::string> lines;

  void update() { discard = quiet && !sink && !recording; }
};

LogState& state() {
  static LogState s;
  return s;
}

}  // namespace

void log(const char* format, ...) {
  if (state().discard.load(std::memory_order_relaxed))
    return;
  // One pass into a stack buffer covers nearly every line; longer ones are formatted again.
  char buffer[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  std::string line;
  if (n > 0 && static_cast<size_t>(n) < sizeof buffer) {
    line.assign(buffer, static_cast<size_t>(n));
  } else if (n > 0) {
    line.resize(static_cast<size_t>(n));
    std::vsnprintf(line.data(), line.size() + 1, format, copy);
  }
  va_end(copy);
  va_end(args);

  LogState& s = state();
  LogSink sink;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.recording)
      s.lines.push_back(line);
    sink = s.sink;
    if (!sink && s.quiet)
      return;
  }
  if (sink) {
    sink(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void setLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().sink = std::move(sink);
  state().update();
}

void setLogRecording(bool on) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().recording = on;
  state().update();
}

std::vector<std::string> recordedLogLines() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().lines;
}

void clearRecordedLog() {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().lines.clear();
}

void setLogQuiet(bool quiet) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().quiet = quiet;
  state().update();
}

}  // namespace engine
