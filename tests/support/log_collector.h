// The lines the library logged through log4j, with their levels.
#pragma once

#include <jni.h>

#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <vector>

#include "jni_helpers.h"

namespace capture::test {

enum class Level { Trace, Debug, Info, Warn, Error, Fatal, Other };

struct LogLine {
  Level level;
  std::string text;
  bool operator==(const LogLine& other) const { return level == other.level && text == other.text; }
};

const char* LevelName(Level level);
void PrintTo(const LogLine& line, std::ostream* out);
void PrintTo(Level level, std::ostream* out);

// Attaches a recording appender to the logger "NativeScreenCapture" at
// DEBUG for its lifetime; lines logged before it was made are not seen.
class LogCollector {
public:
  LogCollector();
  ~LogCollector();
  LogCollector(const LogCollector&) = delete;
  LogCollector& operator=(const LogCollector&) = delete;

  std::vector<LogLine> Lines() const;
  std::vector<std::string> Texts() const;
  size_t Count() const;
  void Clear();

  // Makes the appender throw from every append, as a broken log4j set-up would.
  void SetThrowing(bool throwing);

private:
  GlobalRef appender;
};

// The logger name the library logs under.
constexpr const char* kLoggerName = "NativeScreenCapture";

// The log4j Logger "NativeScreenCapture" and a new recording appender
// (local references).
jobject LibraryLogger();
jobject NewRecordingAppender();

// All lines the harness recorded in this test (printed when a test fails).
std::vector<LogLine> SessionLogLines();

inline auto HasLine(Level level, const std::string& text) {
  return ::testing::Contains(LogLine{level, text});
}
inline auto HasDebug(const std::string& text) { return HasLine(Level::Debug, text); }
inline auto HasError(const std::string& text) { return HasLine(Level::Error, text); }

// Lines whose text contains `part`, at any level.
MATCHER_P(HasLineContaining, part, "has a line containing \"" + std::string(part) + "\"") {
  for (const LogLine& line : arg) {
    if (line.text.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace capture::test
