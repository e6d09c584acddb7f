package com.velmor.tarnel.capture;

import java.util.Collections;
import java.util.List;

/**
 * Collects the error lines that the engine logs on the calling thread, from
 * {@link #collect()} to {@link #finish()}. log4j is optional: without it on
 * the class path nothing is collected, and nothing here may need its classes
 * to load.
 */
abstract class SessionErrorLines {
    private static final String LOG4J_COLLECTOR = "com.velmor.tarnel.capture.Log4jSessionErrorLines";

    private static final SessionErrorLines NONE = new SessionErrorLines() {
        @Override
        List<String> finish() {
            return Collections.emptyList();
        }
    };

    /**
     * Starts collecting on the calling thread. The collector is made by name,
     * so that its log4j superclass is looked for only here.
     */
    static SessionErrorLines collect() {
        try {
            Class.forName("org.apache.log4j.Logger", false, SessionErrorLines.class.getClassLoader());
            SessionErrorLines lines =
                    (SessionErrorLines) Class.forName(LOG4J_COLLECTOR).getDeclaredConstructor().newInstance();
            lines.start();
            return lines;
        } catch (ReflectiveOperationException | LinkageError | RuntimeException unavailable) {
            return NONE;
        }
    }

    void start() {
    }

    /** Stops collecting; on the thread that called {@link #collect()}. */
    abstract List<String> finish();
}
