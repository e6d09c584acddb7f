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

    /** How captures are triggered. The native side uses the ordinal. */
    public enum Mode {
        /** Only the hot keys take screenshots and animation frames. */
        MANUAL,
        /** Mouse and keyboard activity triggers captures as well. */
        SMART
    }

    public static final int DEFAULT_FRAME_RATE = 10;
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

    public VCaptureSettings() {
    }

    /** A copy of {@code other}, for example to edit settings without touching a running session's. */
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
    }

    public static Builder builder() {
        return new Builder();
    }

    public Mode getMode() {
        return mode;
    }

    public void setMode(Mode mode) {
        this.mode = requireNonNull(mode, "mode");
    }

    /** The capture rectangle in screen pixels; a copy, so changing it changes nothing here. */
    public Rectangle getBounds() {
        return new Rectangle(bounds);
    }

    public void setBounds(Rectangle bounds) {
        this.bounds.setBounds(requireNonNull(bounds, "bounds"));
    }

    public void setBounds(int x, int y, int width, int height) {
        bounds.setBounds(x, y, width, height);
    }

    public VKeyStroke getScreenshotHotKey() {
        return screenshotHotKey;
    }

    public void setScreenshotHotKey(VKeyStroke hotKey) {
        screenshotHotKey = requireNonNull(hotKey, "screenshotHotKey");
    }

    public VKeyStroke getAnimationFrameHotKey() {
        return animationFrameHotKey;
    }

    public void setAnimationFrameHotKey(VKeyStroke hotKey) {
        animationFrameHotKey = requireNonNull(hotKey, "animationFrameHotKey");
    }

    public VKeyStroke getPauseHotKey() {
        return pauseHotKey;
    }

    public void setPauseHotKey(VKeyStroke hotKey) {
        pauseHotKey = requireNonNull(hotKey, "pauseHotKey");
    }

    public VKeyStroke getStopHotKey() {
        return stopHotKey;
    }

    public void setStopHotKey(VKeyStroke hotKey) {
        stopHotKey = requireNonNull(hotKey, "stopHotKey");
    }

    public VKeyStroke getCancelHotKey() {
        return cancelHotKey;
    }

    public void setCancelHotKey(VKeyStroke hotKey) {
        cancelHotKey = requireNonNull(hotKey, "cancelHotKey");
    }

    /** Animation frames per second in Smart mode; always positive. */
    public int getFrameRate() {
        return frameRate;
    }

    public void setFrameRate(int frameRate) {
        if (frameRate <= 0) {
            throw new IllegalArgumentException("frame rate must be positive: " + frameRate);
        }
        this.frameRate = frameRate;
    }

    /** Milliseconds from the triggering activity to the screenshot; 0 for at once. */
    public int getScreenshotDelay() {
        return screenshotDelay;
    }

    public void setScreenshotDelay(int screenshotDelay) {
        if (screenshotDelay < 0) {
            throw new IllegalArgumentException("screenshot delay must not be negative: " + screenshotDelay);
        }
        this.screenshotDelay = screenshotDelay;
    }

    /** Images are stored as PNG rather than raw RGB. */
    public boolean isCompressDuringCapture() {
        return compressDuringCapture;
    }

    public void setCompressDuringCapture(boolean compress) {
        compressDuringCapture = compress;
    }

    public boolean isTrayIconVisible() {
        return trayIconVisible;
    }

    public void setTrayIconVisible(boolean visible) {
        trayIconVisible = visible;
    }

    public boolean isTrayIconBlinks() {
        return trayIconBlinks;
    }

    public void setTrayIconBlinks(boolean blinks) {
        trayIconBlinks = blinks;
    }

    public boolean isSoundPlayedOnScreenCapture() {
        return soundPlayedOnScreenCapture;
    }

    public void setSoundPlayedOnScreenCapture(boolean played) {
        soundPlayedOnScreenCapture = played;
    }

    public boolean isSoundPlayedOnAnimationCapture() {
        return soundPlayedOnAnimationCapture;
    }

    public void setSoundPlayedOnAnimationCapture(boolean played) {
        soundPlayedOnAnimationCapture = played;
    }

    public boolean isSoundPlayedOnKeyCapture() {
        return soundPlayedOnKeyCapture;
    }

    public void setSoundPlayedOnKeyCapture(boolean played) {
        soundPlayedOnKeyCapture = played;
    }

    /** Mouse-wheel scrolling is recorded as animation. */
    public boolean isAddWheelAnimation() {
        return addWheelAnimation;
    }

    public void setAddWheelAnimation(boolean add) {
        addWheelAnimation = add;
    }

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
                + ", wheel=" + isAddWheelAnimation() + "]";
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

        public Builder mode(Mode mode) {
            settings.setMode(mode);
            return this;
        }

        public Builder bounds(int x, int y, int width, int height) {
            settings.setBounds(x, y, width, height);
            return this;
        }

        public Builder bounds(Rectangle bounds) {
            settings.setBounds(bounds);
            return this;
        }

        public Builder screenshotHotKey(VKeyStroke hotKey) {
            settings.setScreenshotHotKey(hotKey);
            return this;
        }

        public Builder animationFrameHotKey(VKeyStroke hotKey) {
            settings.setAnimationFrameHotKey(hotKey);
            return this;
        }

        public Builder pauseHotKey(VKeyStroke hotKey) {
            settings.setPauseHotKey(hotKey);
            return this;
        }

        public Builder stopHotKey(VKeyStroke hotKey) {
            settings.setStopHotKey(hotKey);
            return this;
        }

        public Builder cancelHotKey(VKeyStroke hotKey) {
            settings.setCancelHotKey(hotKey);
            return this;
        }

        public Builder frameRate(int frameRate) {
            settings.setFrameRate(frameRate);
            return this;
        }

        public Builder screenshotDelay(int milliseconds) {
            settings.setScreenshotDelay(milliseconds);
            return this;
        }

        public Builder compressDuringCapture(boolean compress) {
            settings.setCompressDuringCapture(compress);
            return this;
        }

        public Builder trayIconVisible(boolean visible) {
            settings.setTrayIconVisible(visible);
            return this;
        }

        public Builder trayIconBlinks(boolean blinks) {
            settings.setTrayIconBlinks(blinks);
            return this;
        }

        public Builder soundPlayedOnScreenCapture(boolean played) {
            settings.setSoundPlayedOnScreenCapture(played);
            return this;
        }

        public Builder soundPlayedOnAnimationCapture(boolean played) {
            settings.setSoundPlayedOnAnimationCapture(played);
            return this;
        }

        public Builder soundPlayedOnKeyCapture(boolean played) {
            settings.setSoundPlayedOnKeyCapture(played);
            return this;
        }

        public Builder addWheelAnimation(boolean add) {
            settings.setAddWheelAnimation(add);
            return this;
        }

        public VCaptureSettings build() {
            return new VCaptureSettings(settings);
        }
    }
}
