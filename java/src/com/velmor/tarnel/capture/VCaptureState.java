package com.velmor.tarnel.capture;

/**
 * State of the native capture, as reported in {@link VCaptureEvent}s.
 * The native library picks constants by their index in {@link #values()},
 * so the order of the constants is part of the contract.
 */
public enum VCaptureState {
    /** No capture is running (before the start, after a stop or cancel). */
    IDLE,
    /** A capture is running but paused; hot keys other than resume are off. */
    PAUSED,
    /** A capture is running and recording. */
    CAPTURING
}
