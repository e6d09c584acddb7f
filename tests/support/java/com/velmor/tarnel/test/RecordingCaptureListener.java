package com.velmor.tarnel.test;

import java.util.ArrayList;
import java.util.List;

import com.velmor.tarnel.capture.VCaptureEvent;
import com.velmor.tarnel.capture.VCaptureListener;
import com.velmor.tarnel.capture.VCaptureManager;

/** Keeps what each capture event carried, as rows of ints for the native test side. */
public final class RecordingCaptureListener implements VCaptureListener {
    /** state ordinal (-1 for none), screens, capture time, elapsed time, source is the manager (1/0). */
    public static final int FIELDS = 5;

    private final List<int[]> rows = new ArrayList<>();

    @Override
    public synchronized void captureChanged(VCaptureEvent event) {
        rows.add(new int[] {
            event.getState() != null ? event.getState().ordinal() : -1,
            event.getScreenCount(),
            event.getCaptureTime(),
            event.getElapsedTime(),
            event.getSource() == VCaptureManager.getInstance() ? 1 : 0,
        });
    }

    public synchronized int[] rows() {
        int[] flat = new int[rows.size() * FIELDS];
        for (int i = 0; i < rows.size(); i++) {
            System.arraycopy(rows.get(i), 0, flat, i * FIELDS, FIELDS);
        }
        return flat;
    }

    public synchronized void clear() {
        rows.clear();
    }
}
