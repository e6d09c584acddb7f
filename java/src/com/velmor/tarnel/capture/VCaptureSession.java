package com.velmor.tarnel.capture;

import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CountDownLatch;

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
 *
 * <p>A session is starting from the moment {@code createSession} is called
 * (or {@link #start} has returned) until it is capturing, that is until its
 * first {@link VCaptureState#CAPTURING} event. A {@link #pauseCapture()},
 * {@link #resumeCapture()}, {@link #stopCapture()} or {@link #cancelCapture()}
 * made meanwhile is not lost: it returns {@code true}, and the library holds
 * it and hands it to the session, in the order the requests came, as soon as
 * the session is capturing. Record, then at once Stop, gives a
 * {@link Status#STOPPED} session with a complete file; Record, then Cancel, a
 * {@link Status#CANCELLED} one; Record, then Pause, a paused session. A
 * session that fails to start ends {@link Status#FAILED} whatever was asked
 * of it.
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
         * failure. A session that could not start leaves a file already at its
         * path as it was.
         */
        FAILED
    }

    /**
     * Set on a thread of {@link #start} until the library has taken its
     * session in hand.
     */
    private static final ThreadLocal<CountDownLatch> STARTING = new ThreadLocal<>();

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
     * returns as soon as the library has taken the session in hand, before it
     * is capturing: a control call made once {@code start} has returned
     * (Record, then at once Stop) is held for this session and not lost (see
     * above). The future completes with the session's status when
     * {@code createSession} has returned, that is when the file at
     * {@code path} is complete and the session has released everything; it
     * completes exceptionally if {@code createSession} throws (for example
     * when the library is not loaded). Control the session meanwhile with
     * {@link #pauseCapture()}, {@link #stopCapture()} and the others, and
     * follow it through {@link VCaptureManager}'s events, which arrive on
     * that thread. May be called from a capture listener, also of the
     * session's last event.
     */
    public static CompletableFuture<Status> start(final String path, final String kind,
            final VCaptureSettings settings) {
        final CompletableFuture<Status> done = new CompletableFuture<>();
        final CountDownLatch taken = new CountDownLatch(1);
        Thread session = new Thread(new Runnable() {
            @Override
            public void run() {
                STARTING.set(taken);
                try {
                    done.complete(createSession(path, kind, settings));
                } catch (Throwable failure) {
                    done.completeExceptionally(failure);
                } finally {
                    STARTING.remove();
                    taken.countDown();
                }
            }
        }, "capture-session");
        session.start();
        awaitUninterruptibly(taken);
        return done;
    }

    /**
     * Called by the library on the thread of {@code createSession} as soon as
     * it holds control calls for the new session, before it waits for a
     * previous session to close its file.
     */
    private static void sessionStarting() {
        CountDownLatch taken = STARTING.get();
        if (taken != null) {
            taken.countDown();
        }
    }

    private static void awaitUninterruptibly(CountDownLatch latch) {
        boolean interrupted = false;
        while (true) {
            try {
                latch.await();
                break;
            } catch (InterruptedException e) {
                interrupted = true;
            }
        }
        if (interrupted) {
            Thread.currentThread().interrupt();
        }
    }

    /**
     * Asks the running session to pause; true if the request was delivered,
     * or is held for a session that is starting (it then pauses as soon as
     * it is capturing).
     */
    public static native boolean pauseCapture();

    /**
     * Asks the paused session to resume; the settings are read again first.
     * True if the request was delivered, or is held for a session that is
     * starting.
     */
    public static native boolean resumeCapture();

    /**
     * Asks the running session to stop and keep what it recorded; true if
     * the request was delivered, or is held for a session that is starting
     * (it then stops, with a complete file, as soon as it is capturing).
     */
    public static native boolean stopCapture();

    /**
     * Asks the running session to stop as cancelled; true if the request was
     * delivered, or is held for a session that is starting (it then ends
     * cancelled as soon as it is capturing).
     */
    public static native boolean cancelCapture();
}
