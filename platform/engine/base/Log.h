// The engine's printf-style log: one line per call. Tests may capture the lines.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace engine {

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where log lines go. The default sink writes each line to stderr.
using LogSink = std::function<void(const std::string& line)>;
void setLogSink(LogSink sink);  // empty sink restores the default
// Lines logged since the last clear, kept only while recording is on (for tests and tools).
void setLogRecording(bool on);
std::vector<std::string> recordedLogLines();
void clearRecordedLog();
// Silences the default stderr sink (headless runs that log a lot).
void setLogQuiet(bool quiet);

}  // namespace engine
