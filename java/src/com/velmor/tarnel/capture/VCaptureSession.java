package com.velmor.tarnel.capture;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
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
 * session on a thread of its own and says when that is, with the reason
 * when it failed:
 *
 * <pre>
 * VCaptureSession.start("capture.vcs", "slides", settings)
 *         .thenAccept(result -&gt; upload("capture.vcs", result.status(), result.errors()));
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
 *
 * <h2>The session kind</h2>
 *
 * The {@code kind} of a session chooses the icons of its tray icon and
 * nothing else: {@code "quiz"} (exactly so, case-sensitive) gives the quiz
 * set of four icons, any other kind (also {@code null}, {@code ""} or
 * {@code "Quiz"}) the set of seven that other sessions show. The icon
 * blinks through its set while the session records (when the settings ask
 * for a visible, blinking icon). What is recorded, and the capture file,
 * are the same for every kind.
 *
 * <h2>Logging</h2>
 *
 * The engine logs through Apache log4j 1.2, to the logger named
 * {@value #LOGGER_NAME}, at two levels: DEBUG for what it does ("Write
 * MouseMove") and ERROR for what failed; the failures say "Failed" or
 * "Unable" ("VCaptureWindow::CreateCaptureFile Unable to create capture
 * file"). Each "Time to write: N" line (the milliseconds one image took to
 * encode and write) is logged at ERROR as well, on purpose, so that the
 * timing reaches logs that keep error lines only; it is no failure. The
 * logger is asked for anew on every line, so a configuration made or
 * changed at any time applies from the next line on.
 * <ul>
 * <li>With log4j on the class path and configured, the lines go wherever
 * the configuration sends that logger's lines.</li>
 * <li>With log4j on the class path but no configuration (no
 * {@code log4j.properties} or {@code log4j.xml} found, nothing set up in
 * code), log4j drops the lines. It says so once on standard error,
 * {@code log4j:WARN No appenders could be found for logger (NativeScreenCapture).}
 * with its advice to initialize the log4j system, for the first line
 * logged outside a session run by {@link #start}: while such a session
 * runs, the collector of its {@link Result#errors()} is an appender of that
 * logger, so log4j has no reason to warn, and the reasons of a failure
 * still reach the result.</li>
 * <li>Without log4j on the class path the engine prints once on standard
 * error {@code NativeScreenCapture: log4j is not available, logging to the
 * console}, and then every line there, as {@code NativeScreenCapture DEBUG
 * line} or {@code NativeScreenCapture ERROR line}. Capturing works as
 * with log4j, and {@link Result#errors()} of a session run by
 * {@link #start} has the error lines all the same: the library hands each
 * one it prints to the session's collector.</li>
 * <li>A line that log4j fails to take (an appender that throws) goes to
 * standard error in the same form, and to {@link Result#errors()} as above;
 * the session is not disturbed.</li>
 * </ul>
 */
public final class VCaptureSession {

    /** How a session ended. The native side picks the constant by index. */
    public enum Status {
        /**
         * Stopped by the user (the stop hot key) or by {@link #stopCapture()};
         * the capture file is complete, ended by its end tag.
         */
        STOPPED,
        /**
         * Cancelled by the user (the cancel hot key) or by
         * {@link #cancelCapture()}. The file is closed like a stopped one;
         * the application is expected to discard it.
         */
        CANCELLED,
        /**
         * The session could not start (another session was running, it was
         * started from a capture listener on the session's own thread, the
         * settings could not be read or name an empty capture rectangle, the
         * capture file, the window, the tray icon or a capturer could not be
         * created), or its file could not be finished (the end tag could not
         * be written or the file not closed, for example on a full disk); a
         * file that was written keeps what it recorded up to the failure. A
         * session that could not start leaves a file already at its path as
         * it was. {@link Result#errors()} of a session run by {@link #start}
         * says which.
         */
        FAILED
    }

    /**
     * Set on a thread of {@link #start} until the library has taken its
     * session in hand.
     */
    private static final ThreadLocal<CountDownLatch> STARTING = new ThreadLocal<>();

    /**
     * How a session run by {@link #start} ended: its {@link Status} and the
     * error lines it logged, so that an application can tell the user why it
     * failed.
     */
    public static final class Result {
        private final Status status;
        private final List<String> errors;

        /**
         * A result as {@link #start} makes it.
         *
         * @param status how the session ended
         * @param errors the error lines of the session, in the order logged
         */
        public Result(Status status, List<String> errors) {
            if (status == null) {
                throw new NullPointerException("status");
            }
            this.status = status;
            this.errors = Collections.unmodifiableList(new ArrayList<>(errors));
        }

        /**
         * How the session ended.
         *
         * @return the status {@link #createSession} returned
         */
        public Status status() {
            return status;
        }

        /**
         * The lines the session logged at ERROR level on its thread, from its
         * start to its end, without the "Time to write: N" timing lines: for
         * a {@link Status#FAILED} session the reason, for example "createSession
         * Another capture session is running" or "VCaptureWindow::CreateCaptureFile
         * Unable to create capture file"; for others the records that failed
         * while the session went on, usually none. They are there whether
         * log4j is configured, on the class path without a configuration, or
         * absent: with log4j they are collected by an appender on the
         * {@value VCaptureSession#LOGGER_NAME} logger for the session's
         * duration (the lines still go where the configuration sends them),
         * without it the library hands over each error line it prints on
         * standard error. A configuration that sets that logger's level
         * above ERROR keeps them from the list as from its own appenders.
         *
         * @return the error lines, unmodifiable; empty when there were none
         */
        public List<String> errors() {
            return errors;
        }

        /**
         * For example "FAILED [VCaptureWindow::CreateCaptureFile Unable to
         * create capture file]".
         *
         * @return the status, then the error lines when there are any
         */
        @Override
        public String toString() {
            return errors.isEmpty() ? status.toString() : status + " " + errors;
        }
    }

    /** Base name of the native library: Capture.dll, libCapture.so. */
    public static final String LIBRARY_NAME = "Capture";

    /** The log4j logger the engine logs to. */
    public static final String LOGGER_NAME = "NativeScreenCapture";

    private VCaptureSession() {
    }

    /**
     * Loads the native library ({@link #LIBRARY_NAME}): from
     * {@code java.library.path} when a folder there holds it, otherwise the
     * one of capture.jar that fits this JVM's {@code os.name} and
     * {@code os.arch} (32- or 64-bit Windows, 64-bit Linux). That one is
     * written first to a folder of the user's own, {@code %LOCALAPPDATA%\Capture\natives}
     * on Windows or {@code ~/.cache/capture/natives} ({@code $XDG_CACHE_HOME/capture/natives}),
     * as {@code Capture-<sha256>.dll}: a file there is used again when its
     * checksum is right, so two JVMs or two versions of the jar never write
     * over each other's library.
     *
     * @throws UnsatisfiedLinkError when neither has a library that fits this
     *     JVM, or the library cannot be written out
     */
    public static void loadLibrary() {
        BundledLibrary.load();
    }

    /**
     * Loads the native library from an absolute file path.
     *
     * @param absolutePath the library file, for example {@code C:\app\Capture.dll}
     * @throws UnsatisfiedLinkError when it is not there or does not fit this JVM
     */
    public static void loadLibrary(String absolutePath) {
        System.load(absolutePath);
    }

    /**
     * Runs one capture session into the file at {@code path} and returns how
     * it ended, once the file is complete. {@code kind} chooses the tray icons
     * ("quiz" for the quiz set).
     *
     * @param path the capture file to write; an existing file is overwritten
     * @param kind the session kind: "quiz" for the quiz set of tray icons,
     *        anything else (also null) for the other set
     * @param settings what to record and how; read at the start and on every resume
     * @return how the session ended
     */
    public static native Status createSession(String path, String kind, VCaptureSettings settings);

    /**
     * Runs {@link #createSession} on a new thread, "capture-session", and
     * returns as soon as the library has taken the session in hand, before it
     * is capturing: a control call made once {@code start} has returned
     * (Record, then at once Stop) is held for this session and not lost (see
     * above). The future completes with the session's result when
     * {@code createSession} has returned, that is when the file at
     * {@code path} is complete and the session has released everything; it
     * completes exceptionally if {@code createSession} throws (for example
     * when the library is not loaded). Control the session meanwhile with
     * {@link #pauseCapture()}, {@link #stopCapture()} and the others, and
     * follow it through {@link VCaptureManager}'s events, which arrive on
     * that thread. May be called from a capture listener, also of the
     * session's last event.
     *
     * @param path the capture file to write; an existing file is overwritten
     * @param kind the session kind, as for {@link #createSession}
     * @param settings what to record and how, as for {@link #createSession}
     * @return a future of the session's status and error lines
     */
    public static CompletableFuture<Result> start(final String path, final String kind,
            final VCaptureSettings settings) {
        final CompletableFuture<Result> done = new CompletableFuture<>();
        final CountDownLatch taken = new CountDownLatch(1);
        Thread session = new Thread(new Runnable() {
            @Override
            public void run() {
                SessionErrorLines errors = SessionErrorLines.collect();
                STARTING.set(taken);
                Status status;
                try {
                    status = createSession(path, kind, settings);
                } catch (Throwable failure) {
                    errors.finish();
                    done.completeExceptionally(failure);
                    return;
                } finally {
                    STARTING.remove();
                    taken.countDown();
                }
                done.complete(new Result(status, errors.finish()));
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
     * Asks the running session to pause. From the moment this call is made
     * the session records nothing more, also not the input still waiting for
     * it, until {@link #resumeCapture()}.
     *
     * @return true when the request is on its way to the running session, or
     *     is held for a session that is starting (which then pauses as soon
     *     as it is capturing); false when no session runs, or when the
     *     request could not be handed to the session (its message queue is
     *     full): that is logged, and the session records on as if the call
     *     had not been made
     */
    public static native boolean pauseCapture();

    /**
     * Asks the paused session to resume; the settings are read again first.
     * A session that is capturing goes on as it was.
     *
     * @return true when the request is on its way to the running session, or
     *     is held for a session that is starting; false when no session
     *     runs, or when the request could not be handed to the session
     *     (logged; the session stays as it was)
     */
    public static native boolean resumeCapture();

    /**
     * Asks the running session to stop and keep what it recorded. From the
     * moment this call is made the session records nothing more.
     *
     * @return true when the request is on its way to the running session, or
     *     is held for a session that is starting (it then stops, with a
     *     complete file, as soon as it is capturing, however many requests
     *     came before); false when no session runs, or when the request
     *     could not be handed to the session (logged; the session records
     *     on, and a later stop ends it)
     */
    public static native boolean stopCapture();

    /**
     * Asks the running session to stop as cancelled. From the moment this
     * call is made the session records nothing more.
     *
     * @return true when the request is on its way to the running session, or
     *     is held for a session that is starting (it then ends cancelled as
     *     soon as it is capturing, however many requests came before); false
     *     when no session runs, or when the request could not be handed to
     *     the session (logged; the session records on)
     */
    public static native boolean cancelCapture();
}
