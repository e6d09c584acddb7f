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

    /** The state the capture is in now. */
    private final VCaptureState state;
    /** Screenshots taken so far. */
    private int screenCount;
    /** Milliseconds spent capturing, pauses excluded. */
    private int captureTime;
    /** Milliseconds since the capture started, pauses included. */
    private int elapsedTime;

    /**
     * An event with its counts at zero; the native side sets them.
     *
     * @param source the object that fires it ({@link VCaptureManager} for the engine's events)
     * @param state the state the capture is in now
     */
    public VCaptureEvent(Object source, VCaptureState state) {
        super(source);
        this.state = state;
    }

    /**
     * The state the capture is in now.
     *
     * @return the new state
     */
    public VCaptureState getState() {
        return state;
    }

    /**
     * Screenshots the session has taken so far.
     *
     * @return the number of screenshots
     */
    public int getScreenCount() {
        return screenCount;
    }

    /**
     * Sets the screenshot count; called by the native side.
     *
     * @param screenCount the number of screenshots
     */
    public void setScreenCount(int screenCount) {
        this.screenCount = screenCount;
    }

    /**
     * Milliseconds spent capturing, pauses excluded.
     *
     * @return the capture time in milliseconds
     */
    public int getCaptureTime() {
        return captureTime;
    }

    /**
     * Sets the capture time; called by the native side.
     *
     * @param captureTime milliseconds spent capturing, pauses excluded
     */
    public void setCaptureTime(int captureTime) {
        this.captureTime = captureTime;
    }

    /**
     * Milliseconds since the capture started, pauses included.
     *
     * @return the elapsed time in milliseconds
     */
    public int getElapsedTime() {
        return elapsedTime;
    }

    /**
     * Sets the elapsed time; called by the native side.
     *
     * @param elapsedTime milliseconds since the capture started, pauses included
     */
    public void setElapsedTime(int elapsedTime) {
        this.elapsedTime = elapsedTime;
    }

    /**
     * For example "VCaptureEvent[state=CAPTURING, screens=1, captureTime=40, elapsedTime=40]".
     *
     * @return the state and the three counts
     */
    @Override
    public String toString() {
        return "VCaptureEvent[state=" + state + ", screens=" + screenCount
                + ", captureTime=" + captureTime + ", elapsedTime=" + elapsedTime + "]";
    }
}
