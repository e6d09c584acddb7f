package com.velmor.tarnel.capture;

import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;

/**
 * The one place capture events arrive. The native session fires every event
 * through {@link #fireCaptureEvent}, with this manager as the event source;
 * listeners may be added and removed from any thread, also while an event is
 * being delivered.
 */
public final class VCaptureManager {
    private static final VCaptureManager INSTANCE = new VCaptureManager();

    private final List<VCaptureListener> listeners = new CopyOnWriteArrayList<>();

    private VCaptureManager() {
    }

    /**
     * The manager the native session fires its events through.
     *
     * @return the one manager of the process
     */
    public static VCaptureManager getInstance() {
        return INSTANCE;
    }

    /**
     * Adds a listener; it receives every event fired from now on, after the
     * listeners added before it. A listener added twice is called twice.
     *
     * @param listener the listener to add
     * @throws NullPointerException if {@code listener} is null
     */
    public void addCaptureListener(VCaptureListener listener) {
        if (listener == null) {
            throw new NullPointerException("listener");
        }
        listeners.add(listener);
    }

    /**
     * Removes one registration of a listener; nothing happens if it is not added.
     *
     * @param listener the listener to remove
     */
    public void removeCaptureListener(VCaptureListener listener) {
        listeners.remove(listener);
    }

    /**
     * The number of registered listeners.
     *
     * @return how many listeners events go to
     */
    public int getListenerCount() {
        return listeners.size();
    }

    /**
     * Delivers the event to every listener in the order they were added.
     * A listener that throws does not keep the event from the others, and
     * its exception goes to the thread's uncaught-exception handler rather
     * than back into the native session that fired the event.
     *
     * @param event the event to deliver
     */
    public void fireCaptureEvent(VCaptureEvent event) {
        for (VCaptureListener listener : listeners) {
            try {
                listener.captureChanged(event);
            } catch (RuntimeException failure) {
                Thread thread = Thread.currentThread();
                thread.getUncaughtExceptionHandler().uncaughtException(thread, failure);
            }
        }
    }
}
