package com.velmor.tarnel.capture;

import java.util.ArrayList;
import java.util.List;

import org.apache.log4j.AppenderSkeleton;
import org.apache.log4j.Level;
import org.apache.log4j.Logger;
import org.apache.log4j.spi.LoggingEvent;

/**
 * The log4j side of {@link SessionErrorLines}: an appender on the engine's
 * logger for as long as a session runs. log4j calls appenders on the thread
 * that logs, which tells the session's own lines from those of a session
 * refused on another thread at the same time.
 */
final class Log4jSessionErrorLines extends SessionErrorLines {
    private static final String TIMING_LINE = "Time to write: ";

    private final Thread sessionThread = Thread.currentThread();
    private final List<String> lines = new ArrayList<>();
    private final Collector collector = new Collector();
    private Logger logger;

    Log4jSessionErrorLines() {
    }

    @Override
    void start() {
        logger = Logger.getLogger(VCaptureSession.LOGGER_NAME);
        logger.addAppender(collector);
    }

    @Override
    List<String> finish() {
        if (logger != null) {
            logger.removeAppender(collector);
        }
        synchronized (lines) {
            return new ArrayList<>(lines);
        }
    }

    private final class Collector extends AppenderSkeleton {
        @Override
        protected void append(LoggingEvent event) {
            if (Thread.currentThread() != sessionThread || !event.getLevel().isGreaterOrEqual(Level.ERROR)) {
                return;
            }
            String line = event.getRenderedMessage();
            if (line == null || line.startsWith(TIMING_LINE)) {
                return;
            }
            synchronized (lines) {
                lines.add(line);
            }
        }

        @Override
        public boolean requiresLayout() {
            return false;
        }

        @Override
        public void close() {
            closed = true;
        }
    }
}
