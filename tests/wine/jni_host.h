// A small stand-in for the Java virtual machine, enough to load Capture.dll
// outside a JVM: a JavaVM and per-thread JNIEnv whose tables hold just the
// JNI functions a library like ours calls, over C++ models of the Java
// classes it talks to. Every other table slot ends the process with a line
// naming the slot, so an unexpected call fails loudly.
//
// The host behaves like a strict JVM run with -Xcheck:jni: a lookup with a
// wrong name or signature gives null (and a pending NoSuchMethodError), and
// every misuse it can see (stale or foreign references, wrong call kinds,
// calls with an exception pending, unreleased string buffers) is recorded
// as a problem that the harness reports.
//
// Its parts live in jni_host/, one file per part of the JVM they model;
// jni_host/model.h is what they share.
#pragma once

#include <windows.h>

#include <jni.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

struct HostKeyStroke {
  jint code = 0;
  jint modifiers = 0;
};

// What the Java VCaptureSettings object answers.
struct HostSettings {
  jint modeOrdinal = 0;  // VCaptureSettings$Mode: 0 MANUAL, 1 SMART
  jint x = 0;
  jint y = 0;
  jint width = 0;
  jint height = 0;
  HostKeyStroke screenshotHotKey;
  HostKeyStroke animationFrameHotKey;
  HostKeyStroke pauseHotKey;
  HostKeyStroke stopHotKey;
  HostKeyStroke cancelHotKey;
  jint frameRate = 10;
  jint screenshotDelay = 0;
  bool compressDuringCapture = false;
  bool trayIconVisible = false;
  bool trayIconBlinks = false;
  bool soundPlayedOnScreenCapture = false;
  bool soundPlayedOnAnimationCapture = false;
  bool soundPlayedOnKeyCapture = false;
  bool addWheelAnimation = false;
  bool describeTargets = false;  // isDescribeTargets, optional on the Java side
};

// One call of Logger.debug/info/warn/error.
struct HostLogLine {
  std::string level;   // "DEBUG", "INFO", "WARN", "ERROR"
  std::string logger;  // the name given to LogManager.getLogger
  std::string text;    // the message, UTF-8
};

// One VCaptureEvent handed to VCaptureManager.fireCaptureEvent.
struct HostCaptureEvent {
  jint state = -1;  // ordinal of the VCaptureState constant, -1 if none
  jint screenCount = 0;
  jint captureTime = 0;
  jint elapsedTime = 0;
  bool sourceIsManager = false;  // the event's source is the manager singleton
  bool settersCalled = false;    // setScreenCount, setCaptureTime, setElapsedTime, in that order
};

// Local references of one native call, as a JVM would count them.
struct NativeFrameStats {
  size_t liveAtReturn = 0;  // references still live when the native returned
  size_t peak = 0;          // most references live at once during the call
  size_t capacity = 0;      // guaranteed capacity (16, or more after EnsureLocalCapacity)
};

class JniHost {
public:
  JniHost();
  ~JniHost();
  JniHost(const JniHost&) = delete;
  JniHost& operator=(const JniHost&) = delete;

  JavaVM* Vm();

  // Gives the calling thread an environment, as the JVM does for its own
  // threads; GetEnv answers only on attached threads.
  JNIEnv* AttachCurrentThread();
  void DetachCurrentThread();

  // A native call's frame: the JVM frees the call's local references when it
  // returns. EndNativeCall also records the native's leftovers (pushed frames,
  // unreleased string buffers, a pending exception) as problems.
  void BeginNativeCall(JNIEnv* env);
  NativeFrameStats EndNativeCall(JNIEnv* env);

  // Java objects for the arguments of a native call (local references).
  jobject NewSettings(JNIEnv* env, const HostSettings& settings);
  jstring NewString(JNIEnv* env, const std::u16string& text);

  // The argument a native of VCaptureSession receives (a local reference):
  // the class for static natives, an instance for instance natives.
  jobject NativeReceiver(JNIEnv* env);

  // The Java side the library is loaded by. By default the one this project
  // ships: static natives, and VCaptureSession.sessionStarting beside the
  // members of the library's contract. Another application's Java side may
  // declare the natives as instance methods and have no member beyond the
  // contract.
  struct JavaSide {
    bool instanceNatives = false;
    bool contractOnly = false;
  };
  void SetJavaSide(const JavaSide& side);
  // Members a contract-only Java side was asked for and does not have
  // ("class.namesignature"). The look-up fails as on a JVM, with
  // NoSuchMethodError pending, and is no problem in itself: a call made
  // before the library clears it is (Problems).
  std::vector<std::string> AbsentMembers();

  // Ordinal of a VCaptureSession$Status constant, -1 for anything else.
  int StatusOrdinal(JNIEnv* env, jobject status);

  // Localized texts that VResourceManager.getString answers; a key that is
  // missing gives null.
  void SetResource(const std::string& key, const std::u16string& text);
  int ResourceLookups(const std::string& key);

  std::vector<HostLogLine> LogLines();
  std::vector<HostCaptureEvent> Events();
  size_t EventCount();
  std::vector<std::string> Problems();
  // JNI function calls made through this thread's environment, and the JNI
  // versions asked of GetEnv on any thread.
  unsigned long CallCount(JNIEnv* env);
  std::vector<jint> GetEnvVersions();
  void ClearRecords();

  // Called with a message just before the process ends on a call of a slot
  // that the host does not provide.
  std::function<void(const std::string&)> onFatal;
  // Called inside VCaptureManager.fireCaptureEvent, on the firing thread,
  // after the event is recorded: the call returns when this does, as it
  // would after a Java listener. The host is locked meanwhile.
  std::function<void(const HostCaptureEvent&)> onEvent;
  // Called on the session's thread from VCaptureSession.sessionStarting.
  std::function<void()> onSessionStarting;

  struct Impl;

private:
  Impl* impl;
};
