package com.velmor.tarnel.test;

import java.awt.Rectangle;
import java.util.HashMap;
import java.util.Map;

import com.velmor.tarnel.capture.VCaptureSettings;
import com.velmor.tarnel.capture.VKeyStroke;

/**
 * Settings whose every value the test sets directly, without the checks of
 * the real class, whose getters count their calls as "VCaptureSettings.name"
 * and which can be told to make a getter return null or throw.
 */
public class TestCaptureSettings extends VCaptureSettings {
    public static final int FAULT_NONE = 0;
    public static final int FAULT_NULL = 1;
    public static final int FAULT_THROW = 2;

    /** Hot keys in the order of {@link #apply}'s key array. */
    private final VKeyStroke[] hotKeys = new VKeyStroke[5];
    private final boolean[] flags = new boolean[8];
    private final Map<String, Integer> faults = new HashMap<>();
    private Mode mode;
    private Rectangle bounds;
    private int frameRate;
    private int screenshotDelay;

    /**
     * Sets every value. keys holds code and modifiers of the screenshot,
     * animation frame, pause, stop and cancel hot keys; flags holds compress,
     * tray visible, tray blinks, screen sound, animation sound, key sound,
     * wheel animation and step descriptions.
     */
    public synchronized void apply(Mode mode, int x, int y, int width, int height, int[] keys,
            int frameRate, int screenshotDelay, boolean[] flags) {
        this.mode = mode;
        this.bounds = new Rectangle(x, y, width, height);
        for (int i = 0; i < hotKeys.length; i++) {
            hotKeys[i] = new VKeyStroke(keys[2 * i], keys[2 * i + 1]);
        }
        this.frameRate = frameRate;
        this.screenshotDelay = screenshotDelay;
        System.arraycopy(flags, 0, this.flags, 0, this.flags.length);
    }

    /** FAULT_NULL makes an object getter return null; FAULT_THROW makes any getter throw. */
    public synchronized void setFault(String getter, int fault) {
        faults.put(getter, fault);
    }

    private synchronized int enter(String getter) {
        Calls.count("VCaptureSettings." + getter);
        int fault = faults.getOrDefault(getter, FAULT_NONE);
        if (fault == FAULT_THROW) {
            throw new IllegalStateException("fault injected into " + getter);
        }
        return fault;
    }

    private <T> T answer(String getter, T value) {
        return enter(getter) == FAULT_NULL ? null : value;
    }

    @Override
    public Mode getMode() {
        return answer("getMode", mode);
    }

    @Override
    public Rectangle getBounds() {
        return answer("getBounds", bounds == null ? null : new Rectangle(bounds));
    }

    @Override
    public VKeyStroke getScreenshotHotKey() {
        return answer("getScreenshotHotKey", hotKeys[0]);
    }

    @Override
    public VKeyStroke getAnimationFrameHotKey() {
        return answer("getAnimationFrameHotKey", hotKeys[1]);
    }

    @Override
    public VKeyStroke getPauseHotKey() {
        return answer("getPauseHotKey", hotKeys[2]);
    }

    @Override
    public VKeyStroke getStopHotKey() {
        return answer("getStopHotKey", hotKeys[3]);
    }

    @Override
    public VKeyStroke getCancelHotKey() {
        return answer("getCancelHotKey", hotKeys[4]);
    }

    @Override
    public int getFrameRate() {
        enter("getFrameRate");
        return frameRate;
    }

    @Override
    public int getScreenshotDelay() {
        enter("getScreenshotDelay");
        return screenshotDelay;
    }

    private boolean flag(String getter, int index) {
        enter(getter);
        return flags[index];
    }

    @Override
    public boolean isCompressDuringCapture() {
        return flag("isCompressDuringCapture", 0);
    }

    @Override
    public boolean isTrayIconVisible() {
        return flag("isTrayIconVisible", 1);
    }

    @Override
    public boolean isTrayIconBlinks() {
        return flag("isTrayIconBlinks", 2);
    }

    @Override
    public boolean isSoundPlayedOnScreenCapture() {
        return flag("isSoundPlayedOnScreenCapture", 3);
    }

    @Override
    public boolean isSoundPlayedOnAnimationCapture() {
        return flag("isSoundPlayedOnAnimationCapture", 4);
    }

    @Override
    public boolean isSoundPlayedOnKeyCapture() {
        return flag("isSoundPlayedOnKeyCapture", 5);
    }

    @Override
    public boolean isAddWheelAnimation() {
        return flag("isAddWheelAnimation", 6);
    }

    @Override
    public boolean isDescribeTargets() {
        return flag("isDescribeTargets", 7);
    }
}
