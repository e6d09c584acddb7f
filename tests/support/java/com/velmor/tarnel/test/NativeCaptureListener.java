package com.velmor.tarnel.test;

import com.velmor.tarnel.capture.VCaptureEvent;
import com.velmor.tarnel.capture.VCaptureListener;

/** Hands each capture event to native test code, on the thread that fired it. */
public final class NativeCaptureListener implements VCaptureListener {
    private final long handle;

    public NativeCaptureListener(long handle) {
        this.handle = handle;
    }

    @Override
    public void captureChanged(VCaptureEvent event) {
        captureChanged(handle, event.getState() != null ? event.getState().ordinal() : -1,
                event.getScreenCount());
    }

    private static native void captureChanged(long handle, int state, int screens);
}
