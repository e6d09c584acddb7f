/*
 * Captures what the library logs by hanging a Java appender on its log4j logger, then turns the
 * appender's record into LogLine values for assertions. A collector listens from constructor to
 * destructor; in between, Lines fetches levels and messages as two arrays and pairs them by index.
 * Texts and Count are built on Lines, so they pay for the same JNI copy, and the harness's own
 * recorder is read through the same ReadLines.
 */
#include "log_collector.h"

#include <algorithm>

#include "bridge/VLogger.h"

namespace capture::test {

namespace detail {
jobject SessionRecorder();
}

namespace {

constexpr const char* kAppenderClass = "com/velmor/tarnel/test/RecordingAppender";

// Matches log4j's own numbers exactly, with no rounding to a neighbour: 20000 is Info, but a
// custom level of 25000 becomes Other.
Level FromLog4j(int level) {
  switch (level) {
    case 5000: return Level::Trace;
    case 10000: return Level::Debug;
    case 20000: return Level::Info;
    case 30000: return Level::Warn;
    case 40000: return Level::Error;
    case 50000: return Level::Fatal;
    default: return Level::Other;
  }
}

std::vector<LogLine> ReadLines(jobject appender) {
  std::vector<LogLine> lines;
  if (!appender) return lines;
  JNIEnv* env = Env();
  LocalFrame frame;
  auto levels = static_cast<jintArray>(CallObject(appender, "levels", "()[I"));
  auto messages =
      static_cast<jobjectArray>(CallObject(appender, "messages", "()[Ljava/lang/String;"));
  if (!levels || !messages) return lines;
  // The two arrays come from two calls, so a line recorded in between could make their lengths
  // differ. With 3 levels and 4 messages, 3 lines are read and no index runs past either array.
  jsize count = std::min(env->GetArrayLength(levels), env->GetArrayLength(messages));
  std::vector<jint> levelValues(static_cast<size_t>(count));
  if (count > 0) env->GetIntArrayRegion(levels, 0, count, levelValues.data());
  lines.reserve(static_cast<size_t>(count));
  for (jsize i = 0; i < count; ++i) {
    auto text = static_cast<jstring>(env->GetObjectArrayElement(messages, i));
    lines.push_back({FromLog4j(levelValues[static_cast<size_t>(i)]), ToUtf8(text)});
    // Freed in each round, so the frame holds one string at a time however many lines were
    // recorded.
    env->DeleteLocalRef(text);
  }
  return lines;
}

}  // namespace

const char* LevelName(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
    case Level::Fatal: return "FATAL";
    case Level::Other: break;
  }
  return "OTHER";
}

void PrintTo(Level level, std::ostream* out) { *out << LevelName(level); }

void PrintTo(const LogLine& line, std::ostream* out) {
  *out << LevelName(line.level) << " \"" << line.text << "\"";
}

jobject LibraryLogger() {
  return CallStaticObject("org/apache/log4j/Logger", "getLogger",
                          "(Ljava/lang/String;)Lorg/apache/log4j/Logger;",
                          NewJavaString(std::string(kLoggerName)));
}

jobject NewRecordingAppender() { return NewObject(kAppenderClass, "()V"); }

LogCollector::LogCollector() {
  // A line an earlier test logged must not be held back here as its repeat;
  // what that test still owed is told before this collector listens.
  VLogger::AllRepeats();
  LocalFrame frame;
  jobject recorder = NewRecordingAppender();
  jobject logger = LibraryLogger();
  if (!recorder || !logger) return;
  CallVoid(logger, "setLevel", "(Lorg/apache/log4j/Level;)V",
           StaticField("org/apache/log4j/Level", "DEBUG", "Lorg/apache/log4j/Level;"));
  CallVoid(logger, "addAppender", "(Lorg/apache/log4j/Appender;)V", recorder);
  // The recorder is a local reference that ends with the frame, so the member needs a global one.
  // After an early return above it stays empty, and the destructor, Clear and SetThrowing then do
  // nothing.
  appender = GlobalRef(recorder);
}

LogCollector::~LogCollector() {
  if (!appender || !Env()) return;
  LocalFrame frame;
  if (jobject logger = LibraryLogger()) {
    CallVoid(logger, "removeAppender", "(Lorg/apache/log4j/Appender;)V", appender.get());
  }
}

std::vector<LogLine> LogCollector::Lines() const { return ReadLines(appender.get()); }

std::vector<std::string> LogCollector::Texts() const {
  std::vector<std::string> texts;
  // The temporary vector lives until the loop ends, so its strings can be moved out rather than
  // copied.
  for (LogLine& line : Lines()) texts.push_back(std::move(line.text));
  return texts;
}

size_t LogCollector::Count() const { return Lines().size(); }

void LogCollector::Clear() {
  if (appender) CallVoid(appender.get(), "clear", "()V");
}

void LogCollector::SetThrowing(bool throwing) {
  if (appender)
    CallVoid(appender.get(), "setThrowing", "(Z)V", jboolean(throwing ? JNI_TRUE : JNI_FALSE));
}

std::vector<LogLine> SessionLogLines() { return ReadLines(detail::SessionRecorder()); }

}  // namespace capture::test
