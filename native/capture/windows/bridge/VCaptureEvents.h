// Capture states and session statuses, and their way to the Java side: one
// VCaptureEvent per state change or screenshot, handed to the Java
// VCaptureManager, and the VCaptureSession$Status that createSession returns.
#pragma once

#include <jni.h>
#include <stdint.h>

// Each number is the index of its constant in the Java enum's values().
const int32_t STATE_IDLE = 0;
const int32_t STATE_PAUSED = 1;
const int32_t STATE_CAPTURING = 2;

const int32_t STATUS_STOPPED = 0;
const int32_t STATUS_CANCELLED = 1;
const int32_t STATUS_FAILED = 2;

// Builds one event (source: the manager) and passes it to
// VCaptureManager.fireCaptureEvent. Leaves no local reference behind.
void FireCaptureEvent(int32_t state, int32_t screenCount, int32_t captureTime, int32_t elapsedTime);

// A new local reference to the event, or null when it could not be built.
jobject NewCaptureEvent(JNIEnv* env, jobject source, int32_t state, int32_t screenCount,
                        int32_t captureTime, int32_t elapsedTime);

// The VCaptureState constant at index `state` (a new local reference).
jobject ToJavaCaptureState(JNIEnv* env, int32_t state);

// The VCaptureSession$Status constant at index `status` (a new local
// reference, meant to be returned to Java).
jobject ToJavaStatus(int32_t status);
