package com.velmor.tarnel.capture;

import java.util.EventListener;

/** Receives the events of the native capture through {@link VCaptureManager}. */
@FunctionalInterface
public interface VCaptureListener extends EventListener {
    /**
     * Called on the capture thread, inside the native session; keep it short
     * and hand longer work to another thread (for Swing: invokeLater). A
     * session started from here fails; one started from the last
     * {@link VCaptureState#IDLE} event on another thread (for example with
     * {@link VCaptureSession#start}) waits until this session has closed its
     * file.
     *
     * @param event the new state and the session's counts
     */
    void captureChanged(VCaptureEvent event);
}
