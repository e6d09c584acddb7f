package com.velmor.tarnel.capture;

import java.util.concurrent.CompletableFuture;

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
 *
 * <p>One session runs at a time. While a session is capturing or paused,
 * another {@code createSession} fails at once with {@link Status#FAILED} and
 * leaves the running session and its file alone; so does one called from a
 * capture listener on the session's own thread. The session's last event,
 * {@link VCaptureState#IDLE}, comes before its file is complete: a
 * {@code createSession} from another thread after that event waits until
 * the previous session has closed its file, then runs. The recording is
 * complete when {@code createSession} has returned; {@link #start} runs a
 * session on a thread of its own and says when that is:
 *
 * <pre>
 * VCaptureSession.start("capture.vcs", "slides", settings)
 *         .thenAccept(status -&gt; upload("capture.vcs", status));
 * </pre>
 */
public final class VCaptureSession {

    /** How a session ended. The native side picks the constant by index. */
    public enum Status {
        /** Stopped by the user or by {@link #stopCapture()}; the capture file is complete. */
        STOPPED,
        /** Cancelled by the user or by {@link #cancelCapture()}. */
        CANCELLED,
        /**
         * The session could not start (another session was running, the capture
         * file or the window could not be created), or its file could not be
         * finished; a file that was written keeps what it recorded up to the
         * failure.
         */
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
     * it ended, once the file is complete. {@code kind} chooses the tray icons
     * ("quiz" for the quiz set).
     */
    public static native Status createSession(String path, String kind, VCaptureSettings settings);

    /**
     * Runs {@link #createSession} on a new thread, "capture-session", and
     * returns at once. The future completes with the session's status when
     * {@code createSession} has returned, that is when the file at
     * {@code path} is complete and the session has released everything; it
     * completes exceptionally if {@code createSession} throws (for example
     * when the library is not loaded). Control the session meanwhile with
     * {@link #pauseCapture()}, {@link #stopCapture()} and the others, and
     * follow it through {@link VCaptureManager}'s events, which arrive on
     * that thread.
     */
    public static CompletableFuture<Status> start(final String path, final String kind,
            final VCaptureSettings settings) {
        final CompletableFuture<Status> done = new CompletableFuture<>();
        Thread session = new Thread(new Runnable() {
            @Override
            public void run() {
                try {
                    done.complete(createSession(path, kind, settings));
                } catch (Throwable failure) {
                    done.completeExceptionally(failure);
                }
            }
        }, "capture-session");
        session.start();
        return done;
    }

    /** Asks the running session to pause; true if the request was delivered. */
    public static native boolean pauseCapture();

    /** Asks the paused session to resume; the settings are read again first. */
    public static native boolean resumeCapture();

    /** Asks the running session to stop and keep what it recorded. */
    public static native boolean stopCapture();

    /** Asks the running session to stop as cancelled. */
    public static native boolean cancelCapture();
}
