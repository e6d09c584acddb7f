package com.velmor.tarnel.test;

import java.util.ArrayList;
import java.util.List;

import org.apache.log4j.AppenderSkeleton;
import org.apache.log4j.spi.LoggingEvent;

/** Keeps every logged line with its level; can be told to fail like a broken appender. */
public final class RecordingAppender extends AppenderSkeleton {
    private final List<Integer> levels = new ArrayList<>();
    private final List<String> messages = new ArrayList<>();
    private volatile boolean throwing;

    public RecordingAppender() {
        setName("capture-test-recorder");
    }

    @Override
    protected synchronized void append(LoggingEvent event) {
        if (throwing) {
            throw new IllegalStateException("appender failure injected by the test");
        }
        levels.add(event.getLevel().toInt());
        messages.add(String.valueOf(event.getMessage()));
    }

    public void setThrowing(boolean throwing) {
        this.throwing = throwing;
    }

    public synchronized int[] levels() {
        int[] result = new int[levels.size()];
        for (int i = 0; i < result.length; i++) {
            result[i] = levels.get(i);
        }
        return result;
    }

    public synchronized String[] messages() {
        return messages.toArray(new String[0]);
    }

    public synchronized int size() {
        return messages.size();
    }

    public synchronized void clear() {
        levels.clear();
        messages.clear();
    }

    @Override
    public void close() {
    }

    @Override
    public boolean requiresLayout() {
        return false;
    }
}
