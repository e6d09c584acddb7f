package com.velmor.tarnel.capture;

/**
 * A hot key: a Windows virtual-key code together with a mask of modifier
 * keys. The masks have the values of {@code java.awt.event.InputEvent}'s
 * extended modifiers, so AWT key strokes translate directly.
 */
public final class VKeyStroke {
    public static final int SHIFT = 0x40;
    public static final int CTRL = 0x80;
    public static final int ALT = 0x200;

    /** Virtual-key codes of the keys the default settings use. */
    public static final int VK_C = 0x43;
    public static final int VK_P = 0x50;
    public static final int VK_S = 0x53;
    public static final int VK_F7 = 0x76;
    public static final int VK_F8 = 0x77;

    private final int code;
    private final int modifiers;

    public VKeyStroke(int code, int modifiers) {
        this.code = code;
        this.modifiers = modifiers;
    }

    /** A key stroke without modifiers. */
    public static VKeyStroke of(int code) {
        return new VKeyStroke(code, 0);
    }

    public static VKeyStroke of(int code, int modifiers) {
        return new VKeyStroke(code, modifiers);
    }

    /** The Windows virtual-key code of the key. */
    public int getCode() {
        return code;
    }

    /** The modifier mask: a combination of {@link #SHIFT}, {@link #CTRL} and {@link #ALT}. */
    public int getModifiers() {
        return modifiers;
    }

    public boolean isShift() {
        return (modifiers & SHIFT) != 0;
    }

    public boolean isCtrl() {
        return (modifiers & CTRL) != 0;
    }

    public boolean isAlt() {
        return (modifiers & ALT) != 0;
    }

    @Override
    public boolean equals(Object other) {
        if (!(other instanceof VKeyStroke)) {
            return false;
        }
        VKeyStroke that = (VKeyStroke) other;
        return code == that.code && modifiers == that.modifiers;
    }

    @Override
    public int hashCode() {
        return code * 31 + modifiers;
    }

    /** For example "Ctrl+Shift+0x50" or "0x76". */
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
