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

class VCaptureSettings {
public:
  // Reads every setting from `settings` and remembers the object for
  // Reload. The record changes only when everything was read: on false (the
  // Java side failed; the reason is logged) it keeps its previous values.
  static bool Load(jobject settings);
  // Load of the remembered object.
  static bool Reload();

  // A local reference of the createSession call that passed it: valid only
  // during that call.
  static jobject javaSettings;
  static int32_t mode;
  static VRect bounds;
  static VKeyStroke screenshotHotKey;
  static VKeyStroke animationFrameHotKey;
  static VKeyStroke pauseHotKey;
  static VKeyStroke stopHotKey;
  static VKeyStroke cancelHotKey;
  static int32_t frameRate;
  static int32_t screenshotDelay;
  static bool compressDuringCapture;
  static bool trayIconVisible;
  static bool trayIconBlinks;
  static bool soundPlayedOnScreenCapture;
  static bool soundPlayedOnAnimationCapture;
  static bool soundPlayedOnKeyCapture;
  static bool addWheelAnimation;

private:
  VCaptureSettings() = delete;
};
