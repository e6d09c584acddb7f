package com.velmor.tarnel.resource;

import java.util.Locale;
import java.util.MissingResourceException;
import java.util.ResourceBundle;

/**
 * Localized texts of the application. The native capture engine fetches its
 * tray tool-tip formats here (printf formats with one {@code %d}).
 */
public final class VResourceManager {
    /** The bundle in this jar: com/velmor/tarnel/resource/capture*.properties. */
    public static final String BUNDLE_NAME = "com.velmor.tarnel.resource.capture";

    private static final VResourceManager INSTANCE = new VResourceManager();

    private volatile ResourceBundle bundle;

    private VResourceManager() {
        bundle = ResourceBundle.getBundle(BUNDLE_NAME);
    }

    public static VResourceManager getInstance() {
        return INSTANCE;
    }

    /** The text for {@code key}, or null when there is none. */
    public String getString(String key) {
        if (key == null) {
            return null;
        }
        try {
            return bundle.getString(key);
        } catch (MissingResourceException e) {
            return null;
        }
    }

    /** The text for {@code key}, or {@code fallback} when there is none. */
    public String getString(String key, String fallback) {
        String text = getString(key);
        return text != null ? text : fallback;
    }

    /** The text for {@code key} as a format applied to {@code args}, or null. */
    public String format(String key, Object... args) {
        String text = getString(key);
        return text != null ? String.format(text, args) : null;
    }

    /** Switches to this jar's texts for another locale. */
    public void setLocale(Locale locale) {
        bundle = ResourceBundle.getBundle(BUNDLE_NAME, locale);
    }

    /** Serves the texts from another bundle, for example the application's own. */
    public void setBundle(ResourceBundle bundle) {
        if (bundle == null) {
            throw new NullPointerException("bundle");
        }
        this.bundle = bundle;
    }

    public ResourceBundle getBundle() {
        return bundle;
    }
}
