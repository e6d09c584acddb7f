package com.velmor.tarnel.capture;

/**
 * A hot key: a Windows virtual-key code together with a mask of modifier
 * keys. The masks have the values of {@code java.awt.event.InputEvent}'s
 * extended modifiers, so AWT key strokes translate directly.
 */
public final class VKeyStroke {
    /** The Shift key held ({@code InputEvent.SHIFT_DOWN_MASK}). */
    public static final int SHIFT = 0x40;
    /** The Ctrl key held ({@code InputEvent.CTRL_DOWN_MASK}). */
    public static final int CTRL = 0x80;
    /** The Alt key held ({@code InputEvent.ALT_DOWN_MASK}). */
    public static final int ALT = 0x200;

    /** Virtual-key code of the C key, for the default cancel hot key. */
    public static final int VK_C = 0x43;
    /** Virtual-key code of the P key, for the default pause hot key. */
    public static final int VK_P = 0x50;
    /** Virtual-key code of the S key, for the default stop hot key. */
    public static final int VK_S = 0x53;
    /** Virtual-key code of F7, the default screenshot hot key. */
    public static final int VK_F7 = 0x76;
    /** Virtual-key code of F8, the default animation-frame hot key. */
    public static final int VK_F8 = 0x77;

    private final int code;
    private final int modifiers;

    /**
     * A key stroke.
     *
     * @param code the Windows virtual-key code
     * @param modifiers a combination of {@link #SHIFT}, {@link #CTRL} and {@link #ALT}, or 0
     */
    public VKeyStroke(int code, int modifiers) {
        this.code = code;
        this.modifiers = modifiers;
    }

    /**
     * A key stroke without modifiers.
     *
     * @param code the Windows virtual-key code
     * @return the key stroke
     */
    public static VKeyStroke of(int code) {
        return new VKeyStroke(code, 0);
    }

    /**
     * A key stroke with modifiers.
     *
     * @param code the Windows virtual-key code
     * @param modifiers a combination of {@link #SHIFT}, {@link #CTRL} and {@link #ALT}, or 0
     * @return the key stroke
     */
    public static VKeyStroke of(int code, int modifiers) {
        return new VKeyStroke(code, modifiers);
    }

    /**
     * The Windows virtual-key code of the key.
     *
     * @return the virtual-key code
     */
    public int getCode() {
        return code;
    }

    /**
     * The modifier mask.
     *
     * @return a combination of {@link #SHIFT}, {@link #CTRL} and {@link #ALT}, or 0
     */
    public int getModifiers() {
        return modifiers;
    }

    /**
     * Whether Shift is part of the key stroke.
     *
     * @return true if the mask holds {@link #SHIFT}
     */
    public boolean isShift() {
        return (modifiers & SHIFT) != 0;
    }

    /**
     * Whether Ctrl is part of the key stroke.
     *
     * @return true if the mask holds {@link #CTRL}
     */
    public boolean isCtrl() {
        return (modifiers & CTRL) != 0;
    }

    /**
     * Whether Alt is part of the key stroke.
     *
     * @return true if the mask holds {@link #ALT}
     */
    public boolean isAlt() {
        return (modifiers & ALT) != 0;
    }

    /**
     * Key strokes are equal when code and modifiers are.
     *
     * @param other the object to compare with
     * @return true for a key stroke with the same code and modifiers
     */
    @Override
    public boolean equals(Object other) {
        if (!(other instanceof VKeyStroke)) {
            return false;
        }
        VKeyStroke that = (VKeyStroke) other;
        return code == that.code && modifiers == that.modifiers;
    }

    /**
     * A hash of code and modifiers.
     *
     * @return the hash code
     */
    @Override
    public int hashCode() {
        return code * 31 + modifiers;
    }

    /**
     * For example "Ctrl+Shift+0x50" or "0x76".
     *
     * @return the modifiers and the hexadecimal key code
     */
    @Override
    public String toString() {
        StringBuilder text = new StringBuilder();
        if (isCtrl()) {
            text.append("Ctrl+");
        }
        if (isAlt()) {
            text.append("Alt+");
        }
        if (isShift()) {
            text.append("Shift+");
        }
        return text.append("0x").append(Integer.toHexString(code)).toString();
    }
}
