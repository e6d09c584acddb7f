package com.velmor.tarnel.capture;

import java.awt.Rectangle;

/**
 * The settings class of a Java side made before step descriptions: every
 * getter the library needs, and no isDescribeTargets. Put on the boot class
 * path in front of the project's own, it is the class the library finds by
 * its name.
 */
public class VCaptureSettings {
    /** Mode ordinals as the library reads them. */
    public enum Mode {
        /** Hot keys only. */
        MANUAL,
        /** Activity too. */
        SMART
    }

    public Mode getMode() {
        return Mode.SMART;
    }

    public Rectangle getBounds() {
        return new Rectangle(100, 100, 800, 600);
    }

    public VKeyStroke getScreenshotHotKey() {
        return VKeyStroke.of(VKeyStroke.VK_F7);
    }

    public VKeyStroke getAnimationFrameHotKey() {
        return VKeyStroke.of(VKeyStroke.VK_F8);
    }

    public VKeyStroke getPauseHotKey() {
        return VKeyStroke.of(VKeyStroke.VK_P, VKeyStroke.CTRL | VKeyStroke.SHIFT);
    }

    public VKeyStroke getStopHotKey() {
        return VKeyStroke.of(VKeyStroke.VK_S, VKeyStroke.CTRL | VKeyStroke.SHIFT);
    }

    public VKeyStroke getCancelHotKey() {
        return VKeyStroke.of(VKeyStroke.VK_C, VKeyStroke.CTRL | VKeyStroke.SHIFT);
    }

    public int getFrameRate() {
        return 10;
    }

    public int getScreenshotDelay() {
        return 1000;
    }

    public boolean isCompressDuringCapture() {
        return true;
    }

    public boolean isTrayIconVisible() {
        return true;
    }

    public boolean isTrayIconBlinks() {
        return true;
    }

    public boolean isSoundPlayedOnScreenCapture() {
        return false;
    }

    public boolean isSoundPlayedOnAnimationCapture() {
        return false;
    }

    public boolean isSoundPlayedOnKeyCapture() {
        return false;
    }

    public boolean isAddWheelAnimation() {
        return true;
    }
}
