#include "bridge/VLogger.h"

#include <stdio.h>

#include <mutex>
#include <new>

#include "bridge/JniEnv.h"
#include "bridge/VLocalFrame.h"
#include "platform/win32.h"

namespace {

const char LOGGER_NAME[] = "NativeScreenCapture";

}  // namespace

VLogger::VLogger()
    : messageBuffer(new (std::nothrow) char[MESSAGE_SIZE]),
      logManagerClass(nullptr),
      loggerClass(nullptr),
      getLoggerMethod(nullptr),
      debugMethod(nullptr),
      errorMethod(nullptr),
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

void VLogger::Log(bool error, const char* format, va_list args) {
  // One line at a time: a createSession refused on another thread logs
  // while the session thread does, and the buffer is shared.
  // Never destroyed, like the logger.
  static std::recursive_mutex* lineMutex = new std::recursive_mutex();
  std::lock_guard<std::recursive_mutex> lock(*lineMutex);
  if (!messageBuffer) return;
  vsnprintf(messageBuffer, MESSAGE_SIZE, format, args);
  // Some C runtimes leave a cut line unterminated.
  messageBuffer[MESSAGE_SIZE - 1] = '\0';

  JNIEnv* env = GetJniEnv();
  if (env && !javaLookedUp) LookUpJava(env);
  if (!env || !logManagerClass || !SendToJava(env, error)) WriteToConsole(error);
}

// Once per process. Without log4j the lines go to the console instead.
void VLogger::LookUpJava(JNIEnv* env) {
  // Its own failures are not logged: this is the logger.
  VLocalFrame frame(env, 2);
  if (!frame.Pushed()) return;  // tried again with the next line
  javaLookedUp = true;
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

// Every reference made here goes with the frame: a long session logs
// thousands of lines inside one native call.
bool VLogger::SendToJava(JNIEnv* env, bool error) {
  VLocalFrame frame(env, 3);
  if (!frame.Pushed()) return false;
  bool sent = false;
  jstring name = env->NewStringUTF(LOGGER_NAME);
  jobject logger =
      name ? env->CallStaticObjectMethod(logManagerClass, getLoggerMethod, name) : nullptr;
  if (!env->ExceptionCheck() && logger) {
    // The line is in the ANSI code page (paths, window titles), which is not
    // the modified UTF-8 that NewStringUTF expects.
    WCHAR wide[MESSAGE_SIZE];
    int length = MultiByteToWideChar(CP_ACP, 0, messageBuffer, -1, wide, MESSAGE_SIZE);
    jstring message = length > 0 ? env->NewString(reinterpret_cast<const jchar*>(wide), length - 1)
                                 : env->NewStringUTF(messageBuffer);
    if (message) {
      env->CallVoidMethod(logger, error ? errorMethod : debugMethod, message);
      sent = !env->ExceptionCheck();
    }
  }
  // A failing logger or appender must not surface in the capture code that
  // logged, nor at its next JNI call.
  env->ExceptionClear();
  return sent;
}

void VLogger::WriteToConsole(bool error) {
  fprintf(stderr, "%s %s %s\n", LOGGER_NAME, error ? "ERROR" : "DEBUG", messageBuffer);
}
