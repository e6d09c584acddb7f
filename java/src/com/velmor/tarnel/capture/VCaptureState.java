package com.velmor.tarnel.capture;

/**
 * State of the native capture, as reported in {@link VCaptureEvent}s.
 * The native library picks constants by their index in {@link #values()},
 * so the order of the constants is part of the contract.
 */
public enum VCaptureState {
    /**
     * No capture is running (before the start, after a stop or cancel). As a
     * session's last event it means that nothing more is recorded and no
     * further event of that session follows; the session is still closing
     * its file, which is complete only once {@link VCaptureSession#createSession}
     * has returned ({@link VCaptureSession#start} tells when). A next
     * session may be started from this event on another thread: it waits for
     * the close.
     */
    IDLE,
    /**
     * A capture is running but paused (by {@link VCaptureSession#pauseCapture()},
     * the pause hot key or a click on the tray icon); no hot key works and no
     * input is recorded until {@link VCaptureSession#resumeCapture()}.
     */
    PAUSED,
    /** A capture is running and recording. */
    CAPTURING
}
