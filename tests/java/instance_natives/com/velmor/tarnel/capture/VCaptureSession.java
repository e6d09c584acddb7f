package com.velmor.tarnel.capture;

/**
 * A Java side of another application's making: the five natives are
 * instance methods, and the class has only what the library's contract asks
 * of it. It stands in front of capture.jar's class of the same name.
 */
public class VCaptureSession {
    /** How a session ended, by index. */
    public enum Status { STOPPED, CANCELLED, FAILED }

    public native Status createSession(String path, String kind, VCaptureSettings settings);

    public native boolean pauseCapture();

    public native boolean resumeCapture();

    public native boolean stopCapture();

    public native boolean cancelCapture();
}
