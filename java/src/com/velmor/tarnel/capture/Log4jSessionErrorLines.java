package com.velmor.tarnel.capture;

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
final class Log4jSessionErrorLines implements SessionErrorLines.Source {
    private final Thread sessionThread = Thread.currentThread();
    private final SessionErrorLines lines;
    private final Collector collector = new Collector();
    private final Logger logger;

    Log4jSessionErrorLines(SessionErrorLines lines) {
        this.lines = lines;
        logger = Logger.getLogger(VCaptureSession.LOGGER_NAME);
        logger.addAppender(collector);
    }

    @Override
    public void close() {
        logger.removeAppender(collector);
    }

    private final class Collector extends AppenderSkeleton {
        @Override
        protected void append(LoggingEvent event) {
            if (Thread.currentThread() == sessionThread && event.getLevel().isGreaterOrEqual(Level.ERROR)) {
                lines.fromLog4j(event.getMessage(), event.getRenderedMessage());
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
