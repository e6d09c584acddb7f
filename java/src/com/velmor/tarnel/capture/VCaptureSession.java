package com.velmor.tarnel.capture;

/**
 * The native capture engine. {@link #createSession} runs a whole session on
 * the calling thread and returns when the user (or one of the control
 * methods, called from any other thread) has stopped or cancelled it:
 *
 * <pre>
 * VCaptureSession.loadLibrary();
 * VCaptureSession.Status status =
 *         VCaptureSession.createSession("capture.vcs", "slides", settings);
 * </pre>
 *
 * The class does not load the library by itself, so that a host can load it
 * from a place of its own choosing ({@link #loadLibrary(String)}).
 */
public final class VCaptureSession {

    /** How a session ended. The native side picks the constant by index. */
    public enum Status {
        /** Stopped by the user or by {@link #stopCapture()}; the capture file is complete. */
        STOPPED,
        /** Cancelled by the user or by {@link #cancelCapture()}. */
        CANCELLED,
        /** The session could not start (the capture file or the window could not be created). */
        FAILED
    }

    /** Base name of the native library: Capture.dll, libCapture.so. */
    public static final String LIBRARY_NAME = "Capture";

    private VCaptureSession() {
    }

    /** Loads the native library from {@code java.library.path}. */
    public static void loadLibrary() {
        System.loadLibrary(LIBRARY_NAME);
    }

    /** Loads the native library from an absolute file path. */
    public static void loadLibrary(String absolutePath) {
        System.load(absolutePath);
    }

    /**
     * Runs one capture session into the file at {@code path} and returns how
     * it ended. {@code kind} chooses the tray icons ("quiz" for the quiz set).
     */
    public static native Status createSession(String path, String kind, VCaptureSettings settings);

    /** Asks the running session to pause; true if the request was delivered. */
    public static native boolean pauseCapture();

    /** Asks the paused session to resume; the settings are read again first. */
    public static native boolean resumeCapture();

    /** Asks the running session to stop and keep what it recorded. */
    public static native boolean stopCapture();

    /** Asks the running session to stop as cancelled. */
    public static native boolean cancelCapture();
}
