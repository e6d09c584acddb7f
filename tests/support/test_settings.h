// Java settings objects for tests, built from a plain struct.
#pragma once

#include <jni.h>

#include <string>

namespace capture::test {

struct KeySpec {
  int code;
  int modifiers;
};

// Java modifier masks of VKeyStroke.
constexpr int kShift = 0x40;
constexpr int kCtrl = 0x80;
constexpr int kAlt = 0x200;

struct BoundsSpec {
  int x, y, width, height;
};

// Defaults are those of the Java VCaptureSettings.
struct SettingsSpec {
  int mode = 1;  // ordinal: 0 manual, 1 smart, anything else a forged constant
  BoundsSpec bounds{100, 100, 800, 600};
  KeySpec screenshotHotKey{0x76, 0};
  KeySpec animationFrameHotKey{0x77, 0};
  KeySpec pauseHotKey{0x50, kCtrl | kShift};
  KeySpec stopHotKey{0x53, kCtrl | kShift};
  KeySpec cancelHotKey{0x43, kCtrl | kShift};
  int frameRate = 10;
  int screenshotDelay = 1000;
  bool compressDuringCapture = true;
  bool trayIconVisible = true;
  bool trayIconBlinks = true;
  bool soundPlayedOnScreenCapture = false;
  bool soundPlayedOnAnimationCapture = false;
  bool soundPlayedOnKeyCapture = false;
  bool addWheelAnimation = true;
  bool describeTargets = false;
};

enum class Fault { None = 0, ReturnNull = 1, Throw = 2 };

// A com.velmor.tarnel.test.TestCaptureSettings (a VCaptureSettings whose
// getters count their calls and can fail on request), as a local reference.
jobject NewTestSettings(const SettingsSpec& plan = {});

// Changes every value of a test settings object, as the Java side may
// during a pause.
void ApplySettings(jobject settings, const SettingsSpec& plan);

// Makes one getter ("getBounds", "isTrayIconVisible", ...) fail.
void SetSettingsFault(jobject settings, const std::string& getter, Fault fault);

// A real com.velmor.tarnel.capture.VCaptureSettings with its defaults.
jobject NewDefaultSettings();

// The VCaptureSettings$Mode constant of an ordinal. Ordinals other than 0
// and 1 give an object of class Mode whose ordinal() answers that number,
// standing in for a Java side with more modes than this one.
jobject ModeWithOrdinal(int ordinal);

}  // namespace capture::test
