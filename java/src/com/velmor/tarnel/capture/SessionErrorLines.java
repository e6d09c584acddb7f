package com.velmor.tarnel.capture;

import java.util.ArrayList;
import java.util.List;

/**
 * Collects the error lines that the engine logs on the calling thread, from
 * {@link #collect()} to {@link #finish()}, whichever way the engine logs: an
 * appender on its log4j logger while log4j is on the class path, and the
 * library's call of {@link #consoleLine} for every error line it writes to
 * standard error instead (log4j absent, or an appender of it failing). log4j
 * is optional: nothing here may need its classes to load.
 */
final class SessionErrorLines {
    private static final String LOG4J_COLLECTOR = "com.velmor.tarnel.capture.Log4jSessionErrorLines";
    private static final String TIMING_LINE = "Time to write: ";

    private static final ThreadLocal<SessionErrorLines> COLLECTING = new ThreadLocal<>();

    /** What takes lines from a logging framework until closed. */
    interface Source {
        void close();
    }

    private final List<String> lines = new ArrayList<>();
    private Source log4j;
    // The last message log4j handed over: the library writes a line log4j
    // failed to take to the console as the same String object, and a later
    // appender may have failed after this collector had it.
    private Object lastFromLog4j;

    private SessionErrorLines() {
    }

    /** Starts collecting on the calling thread. */
    static SessionErrorLines collect() {
        SessionErrorLines lines = new SessionErrorLines();
        lines.log4j = log4jSource(lines);
        COLLECTING.set(lines);
        return lines;
    }

    /**
     * The log4j collector, made by name so that its log4j classes are looked
     * for only here; null without log4j.
     */
    private static Source log4jSource(SessionErrorLines lines) {
        try {
            Class.forName("org.apache.log4j.Logger", false, SessionErrorLines.class.getClassLoader());
            return (Source) Class.forName(LOG4J_COLLECTOR).getDeclaredConstructor(SessionErrorLines.class)
                    .newInstance(lines);
        } catch (ReflectiveOperationException | LinkageError | RuntimeException unavailable) {
            return null;
        }
    }

    /** Stops collecting; on the thread that called {@link #collect()}. */
    List<String> finish() {
        COLLECTING.remove();
        if (log4j != null) {
            log4j.close();
        }
        synchronized (lines) {
            return new ArrayList<>(lines);
        }
    }

    /** An error line of the session thread, as log4j handed it to the collector. */
    void fromLog4j(Object message, String line) {
        synchronized (lines) {
            lastFromLog4j = message;
            add(line);
        }
    }

    /**
     * Called by the library, on the thread that logs, for each error line it
     * writes to standard error. Only a session run by
     * {@link VCaptureSession#start} collects them.
     */
    private static void consoleLine(String line) {
        SessionErrorLines collecting = COLLECTING.get();
        if (collecting == null) {
            return;
        }
        synchronized (collecting.lines) {
            if (line != collecting.lastFromLog4j) {
                collecting.add(line);
            }
        }
    }

    private void add(String line) {
        if (line != null && !line.startsWith(TIMING_LINE)) {
            lines.add(line);
        }
    }
}
