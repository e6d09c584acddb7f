// The capture settings of the process: one record, loaded from the Java
// VCaptureSettings object at the start of every session and again on every
// resume from a pause. Before the first load every field is zero.
#pragma once

#include <jni.h>
#include <stdint.h>

#include "bridge/VKeyStroke.h"
#include "bridge/VRect.h"

const int32_t MODE_MANUAL = 0;
const int32_t MODE_SMART = 1;

// One value of every setting. A new setting is one field here and one read
// in Load: the record is replaced as a whole, so none can be left behind.
class VCaptureSettings {
public:
  // Reads every setting from `settings` into `current` and remembers the
  // object for Reload. The record changes only when everything was read: on
  // false (the Java side failed; the reason is logged) it keeps its previous
  // values.
  static bool Load(jobject settings);
  // Load of the remembered object.
  static bool Reload();

  // The settings of the process.
  static VCaptureSettings current;
  // A local reference of the createSession call that passed it: valid only
  // during that call.
  static jobject javaSettings;

  int32_t mode;
  VRect bounds;
  VKeyStroke screenshotHotKey;
  VKeyStroke animationFrameHotKey;
  VKeyStroke pauseHotKey;
  VKeyStroke stopHotKey;
  VKeyStroke cancelHotKey;
  int32_t frameRate;
  int32_t screenshotDelay;
  bool compressDuringCapture;
  bool trayIconVisible;
  bool trayIconBlinks;
  bool soundPlayedOnScreenCapture;
  bool soundPlayedOnAnimationCapture;
  bool soundPlayedOnKeyCapture;
  bool addWheelAnimation;
  // Optional on the Java side (isDescribeTargets): false where it is missing.
  bool describeTargets;
};
