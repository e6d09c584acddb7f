package com.velmor.tarnel.capture;

import java.awt.Rectangle;

/**
 * What a capture session records and how the user steers it. The native
 * session reads every value through the getters when it starts, and again
 * each time a paused capture resumes, so changes made during a pause take
 * effect on resume.
 *
 * <pre>
 * VCaptureSettings settings = VCaptureSettings.builder()
 *         .mode(VCaptureSettings.Mode.MANUAL)
 *         .bounds(0, 0, 1024, 768)
 *         .frameRate(5)
 *         .build();
 * </pre>
 */
public class VCaptureSettings {

    /**
     * * * * How captures are triggered. The native side uses the ordinal. */
    public enum Mode {
        /** Only the hot keys take screenshots and animation frames. */
        MANUAL,
        /** Mouse and keyboard activity triggers captures as well. */
        SMART
    }

    /** Animation frames per second unless set otherwise. */
    public static final int DEFAULT_FRAME_RATE = 10;
    /** Milliseconds from activity to screenshot unless set otherwise. */
    public static final int DEFAULT_SCREENSHOT_DELAY = 1000;

    private Mode mode = Mode.SMART;
    private final Rectangle bounds = new Rectangle(100, 100, 800, 600);
    private VKeyStroke screenshotHotKey = VKeyStroke.of(VKeyStroke.VK_F7);
    private VKeyStroke animationFrameHotKey = VKeyStroke.of(VKeyStroke.VK_F8);
    private VKeyStroke pauseHotKey = VKeyStroke.of(VKeyStroke.VK_P, VKeyStroke.CTRL | VKeyStroke.SHIFT);
    private VKeyStroke stopHotKey = VKeyStroke.of(VKeyStroke.VK_S, VKeyStroke.CTRL | VKeyStroke.SHIFT);
    private VKeyStroke cancelHotKey = VKeyStroke.of(VKeyStroke.VK_C, VKeyStroke.CTRL | VKeyStroke.SHIFT);
    private int frameRate = DEFAULT_FRAME_RATE;
    private int screenshotDelay = DEFAULT_SCREENSHOT_DELAY;
    private boolean compressDuringCapture = true;
    private boolean trayIconVisible = true;
    private boolean trayIconBlinks = true;
    private boolean soundPlayedOnScreenCapture;
    private boolean soundPlayedOnAnimationCapture;
    private boolean soundPlayedOnKeyCapture;
    private boolean addWheelAnimation = true;
    private boolean describeTargets;

    /**
     * The default settings: Smart mode, the rectangle 800x600 at 100,100, F7
     * for a screenshot, F8 for an animation frame, Ctrl+Shift+P, S and C to
     * pause, stop and cancel, {@link #DEFAULT_FRAME_RATE},
     * {@link #DEFAULT_SCREENSHOT_DELAY}, PNG images, a visible blinking tray
     * icon, no sounds, wheel animation on, no step descriptions.
     */
    public VCaptureSettings() {
    }

    /**
     * A copy of {@code other}, for example to edit settings without touching a running session's.
     *
     * @param other the settings to copy
     */
    public VCaptureSettings(VCaptureSettings other) {
        mode = other.getMode();
        setBounds(other.getBounds());
        screenshotHotKey = other.getScreenshotHotKey();
        animationFrameHotKey = other.getAnimationFrameHotKey();
        pauseHotKey = other.getPauseHotKey();
        stopHotKey = other.getStopHotKey();
        cancelHotKey = other.getCancelHotKey();
        frameRate = other.getFrameRate();
        screenshotDelay = other.getScreenshotDelay();
        compressDuringCapture = other.isCompressDuringCapture();
        trayIconVisible = other.isTrayIconVisible();
        trayIconBlinks = other.isTrayIconBlinks();
        soundPlayedOnScreenCapture = other.isSoundPlayedOnScreenCapture();
        soundPlayedOnAnimationCapture = other.isSoundPlayedOnAnimationCapture();
        soundPlayedOnKeyCapture = other.isSoundPlayedOnKeyCapture();
        addWheelAnimation = other.isAddWheelAnimation();
        describeTargets = other.isDescribeTargets();
    }

    /**
     * Starts fluent construction from the default settings.
     *
     * @return a new builder
     */
    public static Builder builder() {
        return new Builder();
    }

    /**
     * How captures are triggered.
     *
     * @return how captures are triggered
     */
    public Mode getMode() {
        return mode;
    }

    /**
     * Sets how captures are triggered.
     *
     * @param mode how captures are triggered
     * @throws NullPointerException if {@code mode} is null
     */
    public void setMode(Mode mode) {
        this.mode = requireNonNull(mode, "mode");
    }

    /**
     * The capture rectangle in screen pixels; a copy, so changing it changes nothing here.
     *
     * @return the capture rectangle
     */
    public Rectangle getBounds() {
        return new Rectangle(bounds);
    }

    /**
     * Sets the capture rectangle; a copy is kept.
     *
     * @param bounds the capture rectangle in screen pixels
     * @throws NullPointerException if {@code bounds} is null
     */
    public void setBounds(Rectangle bounds) {
        this.bounds.setBounds(requireNonNull(bounds, "bounds"));
    }

    /**
     * Sets the capture rectangle. A session with an empty rectangle (width or
     * height 0 or less) fails to start.
     *
     * @param x left edge in screen pixels
     * @param y top edge in screen pixels
     * @param width width in pixels
     * @param height height in pixels
     */
    public void setBounds(int x, int y, int width, int height) {
        bounds.setBounds(x, y, width, height);
    }

    /**
     * The hot key that takes a screenshot.
     *
     * @return the hot key that takes a screenshot
     */
    public VKeyStroke getScreenshotHotKey() {
        return screenshotHotKey;
    }

    /**
     * Sets the hot key that takes a screenshot.
     *
     * @param hotKey the hot key that takes a screenshot
     * @throws NullPointerException if {@code hotKey} is null
     */
    public void setScreenshotHotKey(VKeyStroke hotKey) {
        screenshotHotKey = requireNonNull(hotKey, "screenshotHotKey");
    }

    /**
     * The hot key that takes an animation frame.
     *
     * @return the hot key that takes an animation frame
     */
    public VKeyStroke getAnimationFrameHotKey() {
        return animationFrameHotKey;
    }

    /**
     * Sets the hot key that takes an animation frame.
     *
     * @param hotKey the hot key that takes an animation frame
     * @throws NullPointerException if {@code hotKey} is null
     */
    public void setAnimationFrameHotKey(VKeyStroke hotKey) {
        animationFrameHotKey = requireNonNull(hotKey, "animationFrameHotKey");
    }

    /**
     * The hot key that pauses the capture; while paused no hot key works, and
     * only {@link VCaptureSession#resumeCapture()} resumes.
     *
     * @return the hot key that pauses the capture
     */
    public VKeyStroke getPauseHotKey() {
        return pauseHotKey;
    }

    /**
     * Sets the hot key that pauses the capture.
     *
     * @param hotKey the hot key that pauses the capture
     * @throws NullPointerException if {@code hotKey} is null
     */
    public void setPauseHotKey(VKeyStroke hotKey) {
        pauseHotKey = requireNonNull(hotKey, "pauseHotKey");
    }

    /**
     * The hot key that stops the session.
     *
     * @return the hot key that stops the session
     */
    public VKeyStroke getStopHotKey() {
        return stopHotKey;
    }

    /**
     * Sets the hot key that stops the session.
     *
     * @param hotKey the hot key that stops the session
     * @throws NullPointerException if {@code hotKey} is null
     */
    public void setStopHotKey(VKeyStroke hotKey) {
        stopHotKey = requireNonNull(hotKey, "stopHotKey");
    }

    /**
     * The hot key that cancels the session.
     *
     * @return the hot key that cancels the session
     */
    public VKeyStroke getCancelHotKey() {
        return cancelHotKey;
    }

    /**
     * Sets the hot key that cancels the session.
     *
     * @param hotKey the hot key that cancels the session
     * @throws NullPointerException if {@code hotKey} is null
     */
    public void setCancelHotKey(VKeyStroke hotKey) {
        cancelHotKey = requireNonNull(hotKey, "cancelHotKey");
    }

    /** Animation frames per second in Smart mode; always positive.
     *
     * @return animation frames per second in Smart mode
     */
    public int getFrameRate() {
        return frameRate;
    }

    /**
     * Sets animation frames per second in Smart mode.
     *
     * @param frameRate animation frames per second in Smart mode
     * @throws IllegalArgumentException if {@code frameRate} is not positive
     */
    public void setFrameRate(int frameRate) {
        if (frameRate <= 0) {
            throw new IllegalArgumentException("frame rate must be positive: " + frameRate);
        }
        this.frameRate = frameRate;
    }

    /** Milliseconds from the triggering activity to the screenshot; 0 for at once.
     *
     * @return milliseconds from the triggering activity to the screenshot
     */
    public int getScreenshotDelay() {
        return screenshotDelay;
    }

    /**
     * Sets milliseconds from the triggering activity to the screenshot.
     *
     * @param screenshotDelay milliseconds from the triggering activity to the screenshot
     * @throws IllegalArgumentException if {@code screenshotDelay} is negative
     */
    public void setScreenshotDelay(int screenshotDelay) {
        if (screenshotDelay < 0) {
            throw new IllegalArgumentException("screenshot delay must not be negative: " + screenshotDelay);
        }
        this.screenshotDelay = screenshotDelay;
    }

    /** Images are stored as PNG rather than raw RGB.
     *
     * @return true for PNG images, false for raw RGB
     */
    public boolean isCompressDuringCapture() {
        return compressDuringCapture;
    }

    /**
     * Sets whether images are stored as PNG.
     *
     * @param compress true for PNG images, false for raw RGB
     */
    public void setCompressDuringCapture(boolean compress) {
        compressDuringCapture = compress;
    }

    /**
     * True if the session shows its tray icon.
     *
     * @return true if the session shows its tray icon
     */
    public boolean isTrayIconVisible() {
        return trayIconVisible;
    }

    /**
     * Sets whether the session shows its tray icon.
     *
     * @param visible true if the session shows its tray icon
     */
    public void setTrayIconVisible(boolean visible) {
        trayIconVisible = visible;
    }

    /**
     * True if the tray icon blinks while the session records.
     *
     * @return true if the tray icon blinks while the session records
     */
    public boolean isTrayIconBlinks() {
        return trayIconBlinks;
    }

    /**
     * Sets whether the tray icon blinks while the session records.
     *
     * @param blinks true if the tray icon blinks while the session records
     */
    public void setTrayIconBlinks(boolean blinks) {
        trayIconBlinks = blinks;
    }

    /**
     * True if a sound plays with every screenshot.
     *
     * @return true if a sound plays with every screenshot
     */
    public boolean isSoundPlayedOnScreenCapture() {
        return soundPlayedOnScreenCapture;
    }

    /**
     * Sets whether a sound plays with every screenshot.
     *
     * @param played true if a sound plays with every screenshot
     */
    public void setSoundPlayedOnScreenCapture(boolean played) {
        soundPlayedOnScreenCapture = played;
    }

    /**
     * True if a sound plays with every animation frame.
     *
     * @return true if a sound plays with every animation frame
     */
    public boolean isSoundPlayedOnAnimationCapture() {
        return soundPlayedOnAnimationCapture;
    }

    /**
     * Sets whether a sound plays with every animation frame.
     *
     * @param played true if a sound plays with every animation frame
     */
    public void setSoundPlayedOnAnimationCapture(boolean played) {
        soundPlayedOnAnimationCapture = played;
    }

    /**
     * True if a key click sound plays with every typed key recorded.
     *
     * @return true if a key click sound plays with every typed key recorded
     */
    public boolean isSoundPlayedOnKeyCapture() {
        return soundPlayedOnKeyCapture;
    }

    /**
     * Sets whether a key click sound plays with every typed key recorded.
     *
     * @param played true if a key click sound plays with every typed key recorded
     */
    public void setSoundPlayedOnKeyCapture(boolean played) {
        soundPlayedOnKeyCapture = played;
    }

    /** Mouse-wheel scrolling is recorded as animation.
     *
     * @return true if mouse-wheel scrolling is recorded as animation
     */
    public boolean isAddWheelAnimation() {
        return addWheelAnimation;
    }

    /**
     * Sets whether mouse-wheel scrolling is recorded as animation.
     *
     * @param add true if mouse-wheel scrolling is recorded as animation
     */
    public void setAddWheelAnimation(boolean add) {
        addWheelAnimation = add;
    }

    /**
     * Whether each step names what it acted on. When true, the recording
     * describes the element under every recorded press, the field typed into
     * and the field a command key chord (Ctrl+S, Alt+F4, Enter, F1...) went
     * to: its accessible name (never its value or text), its kind (push
     * button, edit, menu item...), its rectangle in the capture rectangle,
     * its window class, the title of its top-level window and the name of its
     * program. A password field gives its kind and rectangle only, and no key
     * chord typed into it is recorded. The descriptions are looked up beside
     * the recording, so a program that does not answer delays nothing: its
     * steps say "no answer". When false (the default) the recording is
     * exactly what it is without this setting. The native side treats a
     * settings class without this method as false.
     *
     * @return true if steps carry descriptions of what they acted on
     */
    public boolean isDescribeTargets() {
        return describeTargets;
    }

    /**
     * Sets whether each step names what it acted on; see {@link #isDescribeTargets}.
     *
     * @param describe true if steps carry descriptions of what they acted on
     */
    public void setDescribeTargets(boolean describe) {
        describeTargets = describe;
    }

    /**
     * Every value on one line, for logs.
     *
     * @return the settings as text
     */
    @Override
    public String toString() {
        Rectangle r = getBounds();
        return "VCaptureSettings[mode=" + getMode()
                + ", bounds=" + r.x + "," + r.y + " " + r.width + "x" + r.height
                + ", screenshot=" + getScreenshotHotKey()
                + ", frame=" + getAnimationFrameHotKey()
                + ", pause=" + getPauseHotKey()
                + ", stop=" + getStopHotKey()
                + ", cancel=" + getCancelHotKey()
                + ", frameRate=" + getFrameRate()
                + ", screenshotDelay=" + getScreenshotDelay()
                + ", compress=" + isCompressDuringCapture()
                + ", trayVisible=" + isTrayIconVisible()
                + ", trayBlinks=" + isTrayIconBlinks()
                + ", sounds=" + isSoundPlayedOnScreenCapture() + "/" + isSoundPlayedOnAnimationCapture()
                + "/" + isSoundPlayedOnKeyCapture()
                + ", wheel=" + isAddWheelAnimation()
                + ", describeTargets=" + isDescribeTargets() + "]";
    }

    private static <T> T requireNonNull(T value, String what) {
        if (value == null) {
            throw new NullPointerException(what);
        }
        return value;
    }

    /** Fluent construction; every value not set keeps its default. */
    public static final class Builder {
        private final VCaptureSettings settings = new VCaptureSettings();

        private Builder() {
        }

        /**
         * Sets what {@link VCaptureSettings#setMode} sets.
         *
         * @param mode how captures are triggered
         * @return this builder
         */
        public Builder mode(Mode mode) {
            settings.setMode(mode);
            return this;
        }

        /**
         * Sets the capture rectangle; see {@link VCaptureSettings#setBounds(int, int, int, int)}.
         *
         * @param x left edge in screen pixels
         * @param y top edge in screen pixels
         * @param width width in pixels
         * @param height height in pixels
         * @return this builder
         */
        public Builder bounds(int x, int y, int width, int height) {
            settings.setBounds(x, y, width, height);
            return this;
        }

        /**
         * Sets the capture rectangle; see {@link VCaptureSettings#setBounds(Rectangle)}.
         *
         * @param bounds the capture rectangle in screen pixels
         * @return this builder
         */
        public Builder bounds(Rectangle bounds) {
            settings.setBounds(bounds);
            return this;
        }

        /**
         * Sets what {@link VCaptureSettings#setScreenshotHotKey} sets.
         *
         * @param hotKey the hot key that takes a screenshot
         * @return this builder
         */
        public Builder screenshotHotKey(VKeyStroke hotKey) {
            settings.setScreenshotHotKey(hotKey);
            return this;
        }

        /**
         * Sets what {@link VCaptureSettings#setAnimationFrameHotKey} sets.
         *
         * @param hotKey the hot key that takes an animation frame
         * @return this builder
         */
        public Builder animationFrameHotKey(VKeyStroke hotKey) {
            settings.setAnimationFrameHotKey(hotKey);
            return this;
        }

        /**
         * Sets what {@link VCaptureSettings#setPauseHotKey} sets.
         *
         * @param hotKey the hot key that pauses the capture
         * @return this builder
         */
        public Builder pauseHotKey(VKeyStroke hotKey) {
            settings.setPauseHotKey(hotKey);
            return this;
        }

        /**
         * Sets what {@link VCaptureSettings#setStopHotKey} sets.
         *
         * @param hotKey the hot key that stops the session
         * @return this builder
         */
        public Builder stopHotKey(VKeyStroke hotKey) {
            settings.setStopHotKey(hotKey);
            return this;
        }

        /**
         * Sets what {@link VCaptureSettings#setCancelHotKey} sets.
         *
         * @param hotKey the hot key that cancels the session
         * @return this builder
         */
        public Builder cancelHotKey(VKeyStroke hotKey) {
            settings.setCancelHotKey(hotKey);
            return this;
        }

        /**
         * Sets what {@link VCaptureSettings#setFrameRate} sets.
         *
         * @param frameRate animation frames per second in Smart mode
         * @return this builder
         */
        public Builder frameRate(int frameRate) {
            settings.setFrameRate(frameRate);
            return this;
        }

        /**
         * Sets what {@link VCaptureSettings#setScreenshotDelay} sets.
         *
         * @param milliseconds milliseconds from the triggering activity to the screenshot
         * @return this builder
         */
        public Builder screenshotDelay(int milliseconds) {
            settings.setScreenshotDelay(milliseconds);
            return this;
        }

        /**
         * Sets what {@link VCaptureSettings#setCompressDuringCapture} sets.
         *
         * @param compress true for PNG images, false for raw RGB
         * @return this builder
         */
        public Builder compressDuringCapture(boolean compress) {
            settings.setCompressDuringCapture(compress);
            return this;
        }

        /**
         * Sets what {@link VCaptureSettings#setTrayIconVisible} sets.
         *
         * @param visible true if the session shows its tray icon
         * @return this builder
         */
        public Builder trayIconVisible(boolean visible) {
            settings.setTrayIconVisible(visible);
            return this;
        }

        /**
         * Sets what {@link VCaptureSettings#setTrayIconBlinks} sets.
         *
         * @param blinks true if the tray icon blinks while the session records
         * @return this builder
         */
        public Builder trayIconBlinks(boolean blinks) {
            settings.setTrayIconBlinks(blinks);
            return this;
        }

        /**
         * Sets what {@link VCaptureSettings#setSoundPlayedOnScreenCapture} sets.
         *
         * @param played true if a sound plays with every screenshot
         * @return this builder
         */
        public Builder soundPlayedOnScreenCapture(boolean played) {
            settings.setSoundPlayedOnScreenCapture(played);
            return this;
        }

        /**
         * Sets what {@link VCaptureSettings#setSoundPlayedOnAnimationCapture} sets.
         *
         * @param played true if a sound plays with every animation frame
         * @return this builder
         */
        public Builder soundPlayedOnAnimationCapture(boolean played) {
            settings.setSoundPlayedOnAnimationCapture(played);
            return this;
        }

        /**
         * Sets what {@link VCaptureSettings#setSoundPlayedOnKeyCapture} sets.
         *
         * @param played true if a key click sound plays with every typed key recorded
         * @return this builder
         */
        public Builder soundPlayedOnKeyCapture(boolean played) {
            settings.setSoundPlayedOnKeyCapture(played);
            return this;
        }

        /**
         * Sets what {@link VCaptureSettings#setAddWheelAnimation} sets.
         *
         * @param add true if mouse-wheel scrolling is recorded as animation
         * @return this builder
         */
        public Builder addWheelAnimation(boolean add) {
            settings.setAddWheelAnimation(add);
            return this;
        }

        /**
         * Sets what {@link VCaptureSettings#setDescribeTargets} sets.
         *
         * @param describe true if steps carry descriptions of what they acted on
         * @return this builder
         */
        public Builder describeTargets(boolean describe) {
            settings.setDescribeTargets(describe);
            return this;
        }

        /**
         * The settings built so far, as a new object; the builder may go on.
         *
         * @return a copy of the settings built
         */
        public VCaptureSettings build() {
            return new VCaptureSettings(settings);
        }
    }
}
