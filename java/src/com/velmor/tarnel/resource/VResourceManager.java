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

    /**
     * The manager the native engine asks for its texts.
     *
     * @return the one manager of the process
     */
    public static VResourceManager getInstance() {
        return INSTANCE;
    }

    /**
     * The text for {@code key}, or null when there is none.
     *
     * @param key the key of the text, for example "capture.VCaptureManager.slideToolTip"
     * @return the text, or null
     */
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

    /**
     * The text for {@code key}, or {@code fallback} when there is none.
     *
     * @param key the key of the text
     * @param fallback what to return when there is no text
     * @return the text, or {@code fallback}
     */
    public String getString(String key, String fallback) {
        String text = getString(key);
        return text != null ? text : fallback;
    }

    /**
     * The text for {@code key} as a format applied to {@code args}, or null.
     *
     * @param key the key of the format
     * @param args the values for the format's conversions
     * @return the formatted text, or null when there is no text
     */
    public String format(String key, Object... args) {
        String text = getString(key);
        return text != null ? String.format(text, args) : null;
    }

    /**
     * Switches to this jar's texts for another locale.
     *
     * @param locale the locale of the texts
     */
    public void setLocale(Locale locale) {
        bundle = ResourceBundle.getBundle(BUNDLE_NAME, locale);
    }

    /**
     * Serves the texts from another bundle, for example the application's own.
     *
     * @param bundle the bundle to serve the texts from
     * @throws NullPointerException if {@code bundle} is null
     */
    public void setBundle(ResourceBundle bundle) {
        if (bundle == null) {
            throw new NullPointerException("bundle");
        }
        this.bundle = bundle;
    }

    /**
     * The bundle the texts come from.
     *
     * @return the bundle in use
     */
    public ResourceBundle getBundle() {
        return bundle;
    }
}
