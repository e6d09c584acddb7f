#include "bridge/VLogger.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <new>

#include "bridge/JniEnv.h"
#include "bridge/VLocalFrame.h"
#include "platform/win32.h"

namespace {

const char LOGGER_NAME[] = "NativeScreenCapture";

// The Java side's collector of a session's errors: an optional member, an
// older Java side has none.
const char CONSOLE_LINES_CLASS[] = "com/velmor/tarnel/capture/SessionErrorLines";
const char CONSOLE_LINE_METHOD[] = "consoleLine";

// Lines told apart at once: a full disk fails a few kinds of record in turn.
const int REPEAT_SLOTS = 8;
const DWORD REPEAT_WINDOW = 1000;

// One line per process at a time (the buffer is shared). Never destroyed,
// like the logger: lines may be logged from static destructors.
std::recursive_mutex& LineMutex() {
  static std::recursive_mutex* lineMutex = new std::recursive_mutex();
  return *lineMutex;
}

// Set while some error line is remembered: a record that succeeds looks
// only at this.
std::atomic<bool> linesRemembered(false);

}  // namespace

struct VLogger::Repeat {
  bool used;
  DWORD since;     // when the line was logged
  unsigned count;  // repeats since, not logged
  char line[MESSAGE_SIZE];
};

VLogger::VLogger()
    : messageBuffer(new (std::nothrow) char[MESSAGE_SIZE]),
      repeats(new (std::nothrow) Repeat[REPEAT_SLOTS]()),
      logManagerClass(nullptr),
      loggerClass(nullptr),
      getLoggerMethod(nullptr),
      debugMethod(nullptr),
      errorMethod(nullptr),
      consoleLinesClass(nullptr),
      consoleLineMethod(nullptr),
      javaLookedUp(false) {}

VLogger* VLogger::Instance() {
  // Lives until the process ends; lines may be logged from static destructors.
  static VLogger* logger = new VLogger();
  return logger;
}

void VLogger::Debug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Instance()->Log(false, format, args);
  va_end(args);
}

void VLogger::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Instance()->Log(true, format, args);
  va_end(args);
}

void VLogger::ErrorV(const char* format, va_list args) { Instance()->Log(true, format, args); }

void VLogger::EndedRepeats() {
  if (!linesRemembered.load(std::memory_order_acquire)) return;
  std::lock_guard<std::recursive_mutex> lock(LineMutex());
  Instance()->LogRepeats(false, GetTickCount());
}

void VLogger::AllRepeats() {
  if (!linesRemembered.load(std::memory_order_acquire)) return;
  std::lock_guard<std::recursive_mutex> lock(LineMutex());
  Instance()->LogRepeats(true, GetTickCount());
}

void VLogger::Log(bool error, const char* format, va_list args) {
  // One line at a time: a createSession refused on another thread logs
  // while the session thread does, and the buffer is shared.
  std::lock_guard<std::recursive_mutex> lock(LineMutex());
  if (!messageBuffer) return;
  const DWORD now = GetTickCount();
  LogRepeats(false, now);
  vsnprintf(messageBuffer, MESSAGE_SIZE, format, args);
  // Some C runtimes leave a cut line unterminated.
  messageBuffer[MESSAGE_SIZE - 1] = '\0';
  if (error && CountRepeat(now)) return;
  Emit(error);
}

bool VLogger::CountRepeat(DWORD now) {
  if (!repeats) return false;
  Repeat* free = nullptr;
  Repeat* oldest = nullptr;
  for (int i = 0; i < REPEAT_SLOTS; i++) {
    Repeat& slot = repeats[i];
    if (!slot.used) {
      if (!free) free = &slot;
      continue;
    }
    if (strcmp(slot.line, messageBuffer) == 0) {
      slot.count++;
      return true;
    }
    if (!oldest || now - slot.since > now - oldest->since) oldest = &slot;
  }
  Repeat* slot = free;
  if (!slot) {
    // More kinds at once than slots: the oldest gives up its count first.
    if (oldest->count > 0) {
      char line[MESSAGE_SIZE];
      memcpy(line, messageBuffer, MESSAGE_SIZE);
      EmitCount(*oldest);
      memcpy(messageBuffer, line, MESSAGE_SIZE);
    }
    slot = oldest;
  }
  slot->used = true;
  linesRemembered.store(true, std::memory_order_release);
  slot->since = now;
  slot->count = 0;
  memcpy(slot->line, messageBuffer, MESSAGE_SIZE);
  return false;
}

void VLogger::LogRepeats(bool all, DWORD now) {
  if (!repeats || !messageBuffer) return;
  bool remembered = false;
  for (int i = 0; i < REPEAT_SLOTS; i++) {
    Repeat& slot = repeats[i];
    if (!slot.used) continue;
    if (!all && now - slot.since < REPEAT_WINDOW) {
      remembered = true;
      continue;
    }
    slot.used = false;
    if (slot.count == 0) continue;
    EmitCount(slot);
  }
  linesRemembered.store(remembered, std::memory_order_release);
}

void VLogger::EmitCount(const Repeat& repeat) {
  // The count stays on the line, however long the line was.
  char count[48];
  const int countLength = snprintf(count, sizeof count, " (repeated %u more times)", repeat.count);
  const int room = MESSAGE_SIZE - 1 - countLength;
  snprintf(messageBuffer, MESSAGE_SIZE, "%.*s%s", room, repeat.line, count);
  Emit(true);
}

void VLogger::Emit(bool error) {
  JNIEnv* env = GetJniEnv();
  if (env && !javaLookedUp) LookUpJava(env);
  if (!env || !(logManagerClass || (error && consoleLinesClass))) {
    WriteToConsole(error);
    return;
  }
  // Every reference made here goes with the frame: a long session logs
  // thousands of lines inside one native call.
  VLocalFrame frame(env, 4);
  jstring message = frame.Pushed() ? NewMessage(env) : nullptr;
  if (message && logManagerClass && SendToJava(env, message, error)) return;
  WriteToConsole(error);
  if (error && message && consoleLinesClass) TellConsoleLines(env, message);
}

// Once per process. Without log4j the lines go to the console instead.
void VLogger::LookUpJava(JNIEnv* env) {
  // Its own failures are not logged: this is the logger.
  VLocalFrame frame(env, 3);
  if (!frame.Pushed()) return;  // tried again with the next line
  javaLookedUp = true;
  LookUpLog4j(env);
  LookUpConsoleLines(env);
}

void VLogger::LookUpLog4j(JNIEnv* env) {
  jclass manager = env->FindClass("org/apache/log4j/LogManager");
  jclass logger = manager ? env->FindClass("org/apache/log4j/Logger") : nullptr;
  if (manager && logger) {
    getLoggerMethod = env->GetStaticMethodID(manager, "getLogger",
                                             "(Ljava/lang/String;)Lorg/apache/log4j/Logger;");
    debugMethod =
        getLoggerMethod ? env->GetMethodID(logger, "debug", "(Ljava/lang/Object;)V") : nullptr;
    errorMethod =
        debugMethod ? env->GetMethodID(logger, "error", "(Ljava/lang/Object;)V") : nullptr;
  }
  if (env->ExceptionCheck() || !errorMethod) {
    env->ExceptionClear();
    getLoggerMethod = debugMethod = errorMethod = nullptr;
    fprintf(stderr, "%s: log4j is not available, logging to the console\n", LOGGER_NAME);
  } else {
    logManagerClass = static_cast<jclass>(env->NewGlobalRef(manager));
    loggerClass = static_cast<jclass>(env->NewGlobalRef(logger));
  }
}

// Looked up by its name, not through a native's class: the logger is used
// from everywhere in the library.
void VLogger::LookUpConsoleLines(JNIEnv* env) {
  jclass lines = env->FindClass(CONSOLE_LINES_CLASS);
  consoleLineMethod =
      lines ? env->GetStaticMethodID(lines, CONSOLE_LINE_METHOD, "(Ljava/lang/String;)V") : nullptr;
  if (env->ExceptionCheck() || !consoleLineMethod) {
    env->ExceptionClear();  // none: the console alone has the lines
    consoleLineMethod = nullptr;
    return;
  }
  consoleLinesClass = static_cast<jclass>(env->NewGlobalRef(lines));
  if (!consoleLinesClass) {
    env->ExceptionClear();
    consoleLineMethod = nullptr;
  }
}

// The line as a Java string, or null (nothing pending) when none can be made.
jstring VLogger::NewMessage(JNIEnv* env) {
  // The line is in the ANSI code page (paths, window titles), which is not
  // the modified UTF-8 that NewStringUTF expects.
  WCHAR wide[MESSAGE_SIZE];
  int length = MultiByteToWideChar(CP_ACP, 0, messageBuffer, -1, wide, MESSAGE_SIZE);
  jstring message = length > 0 ? env->NewString(reinterpret_cast<const jchar*>(wide), length - 1)
                               : env->NewStringUTF(messageBuffer);
  if (!message) env->ExceptionClear();
  return message;
}

bool VLogger::SendToJava(JNIEnv* env, jstring message, bool error) {
  bool sent = false;
  jstring name = env->NewStringUTF(LOGGER_NAME);
  jobject logger =
      name ? env->CallStaticObjectMethod(logManagerClass, getLoggerMethod, name) : nullptr;
  if (!env->ExceptionCheck() && logger) {
    env->CallVoidMethod(logger, error ? errorMethod : debugMethod, message);
    sent = !env->ExceptionCheck();
  }
  // A failing logger or appender must not surface in the capture code that
  // logged, nor at its next JNI call.
  env->ExceptionClear();
  return sent;
}

void VLogger::WriteToConsole(bool error) {
  fprintf(stderr, "%s %s %s\n", LOGGER_NAME, error ? "ERROR" : "DEBUG", messageBuffer);
}

// The same string log4j was given, when it failed to take the line: the
// collector tells by identity a line it had already.
void VLogger::TellConsoleLines(JNIEnv* env, jstring message) {
  env->CallStaticVoidMethod(consoleLinesClass, consoleLineMethod, message);
  // A collector that fails loses its line, not the session.
  env->ExceptionClear();
}
