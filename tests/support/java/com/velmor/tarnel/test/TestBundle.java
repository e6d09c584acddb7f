package com.velmor.tarnel.test;

import java.util.Collections;
import java.util.Enumeration;
import java.util.HashMap;
import java.util.Map;
import java.util.ResourceBundle;

/** Texts chosen by the test; counts every look-up as "ResourceBundle:key". */
public final class TestBundle extends ResourceBundle {
    private final Map<String, String> texts = new HashMap<>();

    public void put(String key, String text) {
        texts.put(key, text);
    }

    @Override
    protected Object handleGetObject(String key) {
        Calls.count("ResourceBundle:" + key);
        return texts.get(key);
    }

    @Override
    public Enumeration<String> getKeys() {
        return Collections.enumeration(texts.keySet());
    }
}
