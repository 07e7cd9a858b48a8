#include "platform/engine/base/Log.h"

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
  std::vector<std::string> lines;
};

LogState& state() {
  static LogState s;
  return s;
}

}  // namespace

void log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string line(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(line.data(), line.size() + 1, format, args);
  va_end(args);

  LogState& s = state();
  LogSink sink;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.recording) s.lines.push_back(line);
    sink = s.sink;
    if (!sink && s.quiet) return;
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
}

void setLogRecording(bool on) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().recording = on;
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
}

}  // namespace engine
