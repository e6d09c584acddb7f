package com.velmor.tarnel.test;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/** Counts calls that the native side makes into the test doubles, in order. */
public final class Calls {
    private static final Map<String, Integer> counts = new HashMap<>();
    private static final List<String> sequence = new ArrayList<>();

    private Calls() {
    }

    public static synchronized void count(String name) {
        counts.merge(name, 1, Integer::sum);
        sequence.add(name);
    }

    public static synchronized int get(String name) {
        return counts.getOrDefault(name, 0);
    }

    public static synchronized int total() {
        return sequence.size();
    }

    public static synchronized String[] sequence() {
        return sequence.toArray(new String[0]);
    }

    public static synchronized void reset() {
        counts.clear();
        sequence.clear();
    }
}
