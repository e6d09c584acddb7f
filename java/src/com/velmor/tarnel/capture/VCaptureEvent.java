package com.velmor.tarnel.capture;

import java.util.EventObject;

/**
 * A change of the native capture: its state, how many screenshots it has
 * taken, how long it has recorded (pauses excluded) and how long since it
 * began (pauses included). The native side fills in the numbers through the
 * setters before it fires the event.
 */
public class VCaptureEvent extends EventObject {
    private static final long serialVersionUID = 1L;

    private final VCaptureState state;
    private int screenCount;
    private int captureTime;
    private int elapsedTime;

    public VCaptureEvent(Object source, VCaptureState state) {
        super(source);
        this.state = state;
    }

    public VCaptureState getState() {
        return state;
    }

    public int getScreenCount() {
        return screenCount;
    }

    public void setScreenCount(int screenCount) {
        this.screenCount = screenCount;
    }

    /** Milliseconds spent capturing, pauses excluded. */
    public int getCaptureTime() {
        return captureTime;
    }

    public void setCaptureTime(int captureTime) {
        this.captureTime = captureTime;
    }

    /** Milliseconds since the capture started, pauses included. */
    public int getElapsedTime() {
        return elapsedTime;
    }

    public void setElapsedTime(int elapsedTime) {
        this.elapsedTime = elapsedTime;
    }

    @Override
    public String toString() {
        return "VCaptureEvent[state=" + state + ", screens=" + screenCount
                + ", captureTime=" + captureTime + ", elapsedTime=" + elapsedTime + "]";
    }
}
