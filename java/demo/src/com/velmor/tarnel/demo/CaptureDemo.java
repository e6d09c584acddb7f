package com.velmor.tarnel.demo;

import com.velmor.tarnel.capture.VCaptureEvent;
import com.velmor.tarnel.capture.VCaptureManager;
import com.velmor.tarnel.capture.VCaptureSession;
import com.velmor.tarnel.capture.VCaptureSettings;

import org.apache.log4j.ConsoleAppender;
import org.apache.log4j.Level;
import org.apache.log4j.Logger;
import org.apache.log4j.PatternLayout;

import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Runs one capture session the way the authoring application does: the
 * session on one thread, its control calls from another, and the capture
 * events through {@link VCaptureManager}. Then prints what was recorded.
 *
 * <pre>
 * java -Djava.library.path=DIR -cp ... com.velmor.tarnel.demo.CaptureDemo
 *      [--out FILE] [--seconds N] [--pause-at MS --resume-at MS | --no-pause]
 *      [--kind KIND] [--manual] [--quiet] [--inspector PATH [--view DIR]]
 * </pre>
 */
public final class CaptureDemo {

    private static final String USAGE = String.join(System.lineSeparator(),
            "usage: run-demo [options]",
            "  --out FILE        the capture file to write",
            "  --seconds N       stop the session after N seconds (default 6)",
            "  --pause-at MS     pause this many milliseconds after the start, before the stop",
            "                    (default 1400 before the stop; none when the session is shorter)",
            "  --resume-at MS    resume this many milliseconds after the start, after the pause",
            "                    and before the stop (default 1000 before the stop)",
            "  --no-pause        neither pause nor resume",
            "  --kind KIND       the session kind; \"quiz\" shows the quiz set of tray icons",
            "  --manual          Manual mode: only the hot keys capture, and the demo scene",
            "                    presses none, so the file stays empty (default Smart)",
            "  --quiet           leave out the engine's log lines",
            "  --inspector PATH  vcs-inspect, to dump the recording afterwards",
            "  --view DIR        with --inspector: write DIR/player.html and the rendered",
            "                    steps with DIR/steps/contact-sheet.png",
            "  --help            show this text");

    /** A capture file of its header (20 bytes) and end tag (8) alone. */
    private static final long EMPTY_RECORDING_BYTES = 28;

    /** A command line that cannot be run; its message is shown with the usage. */
    private static final class UsageException extends Exception {
        private static final long serialVersionUID = 1L;

        UsageException(String message) {
            super(message);
        }
    }

    // The default pause comes this long before the stop, the resume after it.
    private static final int PAUSE_BEFORE_STOP = 1400;
    private static final int RESUME_BEFORE_STOP = 1000;

    private static final class Options {
        File out = new File(System.getProperty("java.io.tmpdir"), "capture-demo.vcs");
        int seconds = 6;
        // -1: not given; the defaults depend on --seconds.
        int pauseAt = -1;
        int resumeAt = -1;
        boolean pause = true;
        String inspector;
        File view;
        boolean help;
        String kind = "slides";
        boolean log = true;
        VCaptureSettings.Mode mode = VCaptureSettings.Mode.SMART;
    }

    private CaptureDemo() {
    }

    /**
     * Runs the demo; {@code --help} lists the options.
     *
     * @param args the options
     * @throws Exception when the session or the inspector cannot be run
     */
    public static void main(String[] args) throws Exception {
        Options options;
        try {
            options = parse(args);
        } catch (UsageException bad) {
            System.err.println("run-demo: " + bad.getMessage());
            System.err.println(USAGE);
            System.exit(2);
            return;
        }
        if (options.help) {
            System.out.println(USAGE);
            return;
        }
        showNativeLog(options.log);
        VCaptureSession.loadLibrary();

        final long started = System.nanoTime();
        final List<String> events = new ArrayList<>();
        final AtomicInteger recorded = new AtomicInteger();
        VCaptureManager.getInstance().addCaptureListener(event -> {
            recorded.set(event.getElapsedTime());
            String line = describe(event, millisSince(started));
            synchronized (events) {
                events.add(line);
            }
            System.out.println("  event " + line);
        });

        VCaptureSettings settings = VCaptureSettings.builder()
                .mode(options.mode)
                .bounds(100, 100, 800, 600)
                .build();

        Thread controller = new Thread(() -> control(options, started), "capture-control");
        controller.setDaemon(true);

        System.out.println("Capturing " + settings.getBounds().width + "x" + settings.getBounds().height
                + " at " + settings.getBounds().x + "," + settings.getBounds().y
                + " in " + options.mode + " mode for " + options.seconds + " s into " + options.out);
        String pauses = options.pauseAt < 0 ? ""
                : "pauseCapture() at " + options.pauseAt + " ms, "
                        + "resumeCapture() at " + options.resumeAt + " ms, ";
        System.out.println("Plan: " + pauses + "stopCapture() at " + options.seconds * 1000L + " ms");
        controller.start();
        VCaptureSession.Status status =
                VCaptureSession.createSession(options.out.getPath(), options.kind, settings);
        controller.join(1000);

        System.out.println();
        System.out.println("Status: " + status);
        synchronized (events) {
            System.out.println("Events received: " + events.size());
        }
        System.out.println("Recorded for " + recorded.get() + " ms (pauses included)");
        System.out.println("Capture file: " + options.out + " (" + options.out.length() + " bytes)");
        if (status == VCaptureSession.Status.STOPPED && options.out.length() <= EMPTY_RECORDING_BYTES) {
            System.out.println(options.mode == VCaptureSettings.Mode.MANUAL
                    ? "Nothing recorded: in Manual mode only the hot keys take pictures (F7 a screenshot,"
                            + " F8 an animation frame), and the demo scene presses none; the file holds its"
                            + " header and end tag only. Leave out --manual for a Smart recording."
                    : "Nothing recorded: the file holds its header and end tag only.");
        }
        if (options.inspector != null) {
            System.out.println();
            inspect(options.inspector, "dump", options.out.getPath());
            if (options.view != null) {
                showView(options.inspector, options.out, options.view);
            }
        }
    }

    // What a person looks at: the player page and the contact sheet of the
    // rendered steps.
    private static void showView(String inspector, File out, File view)
            throws IOException, InterruptedException {
        File steps = new File(view, "steps");
        File player = new File(view, "player.html");
        if (!steps.isDirectory() && !steps.mkdirs()) {
            System.out.println("(cannot make " + steps + ")");
            return;
        }
        System.out.println();
        boolean rendered = inspect(inspector, "render", out.getPath(), steps.getPath());
        boolean paged = inspect(inspector, "html", out.getPath(), "-o", player.getPath());
        System.out.println();
        if (paged) {
            System.out.println("Player:        " + player.getAbsolutePath());
        }
        if (rendered) {
            System.out.println("Contact sheet: " + new File(steps, "contact-sheet.png").getAbsolutePath());
            System.out.println("Steps:         " + steps.getAbsolutePath());
        }
    }

    // The engine logs through log4j under "NativeScreenCapture".
    private static void showNativeLog(boolean show) {
        Logger root = Logger.getRootLogger();
        root.removeAllAppenders();
        root.addAppender(new ConsoleAppender(new PatternLayout("  log   %-5p %m%n")));
        root.setLevel(show ? Level.DEBUG : Level.OFF);
    }

    // The control calls come from another thread, as the application's
    // buttons would send them.
    private static void control(Options options, long started) {
        try {
            if (options.pauseAt >= 0) {
                sleepUntil(started, options.pauseAt);
                report("pauseCapture", VCaptureSession.pauseCapture(), started);
                sleepUntil(started, options.resumeAt);
                report("resumeCapture", VCaptureSession.resumeCapture(), started);
            }
            sleepUntil(started, options.seconds * 1000L);
            report("stopCapture", VCaptureSession.stopCapture(), started);
        } catch (InterruptedException interrupted) {
            Thread.currentThread().interrupt();
        }
    }

    private static void report(String call, boolean delivered, long started) {
        System.out.println("  " + pad(millisSince(started)) + " ms  " + call + "() -> " + delivered);
    }

    private static String describe(VCaptureEvent event, long at) {
        return pad(at) + " ms  state=" + event.getState()
                + " screens=" + event.getScreenCount()
                + " captureTime=" + event.getCaptureTime() + " ms"
                + " elapsedTime=" + event.getElapsedTime() + " ms";
    }

    // Runs the inspector with its output shown here; false when it failed.
    private static boolean inspect(String inspector, String... arguments)
            throws IOException, InterruptedException {
        List<String> command = new ArrayList<>();
        command.add(inspector);
        command.addAll(java.util.Arrays.asList(arguments));
        ProcessBuilder builder = new ProcessBuilder(command);
        builder.redirectErrorStream(true);
        Process process = builder.start();
        try (BufferedReader reader = new BufferedReader(
                new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
            String line;
            while ((line = reader.readLine()) != null) {
                System.out.println(line);
            }
        }
        int exit = process.waitFor();
        if (exit != 0) {
            System.out.println("(" + inspector + " " + arguments[0] + " exited with " + exit + ")");
        }
        return exit == 0;
    }

    private static void sleepUntil(long started, long atMillis) throws InterruptedException {
        long wait = atMillis - millisSince(started);
        if (wait > 0) {
            Thread.sleep(wait);
        }
    }

    private static long millisSince(long started) {
        return (System.nanoTime() - started) / 1000000L;
    }

    private static String pad(long millis) {
        String text = Long.toString(millis);
        StringBuilder padded = new StringBuilder();
        for (int i = text.length(); i < 5; i++) {
            padded.append(' ');
        }
        return padded.append(text).toString();
    }

    private static Options parse(String[] args) throws UsageException {
        Options options = new Options();
        for (int i = 0; i < args.length; i++) {
            String arg = args[i];
            String value = i + 1 < args.length ? args[i + 1] : null;
            switch (arg) {
                case "--out":
                    options.out = new File(require(arg, value));
                    i++;
                    break;
                case "--seconds":
                    options.seconds = number(arg, value);
                    if (options.seconds == 0) {
                        throw new UsageException("--seconds needs 1 or more");
                    }
                    i++;
                    break;
                case "--pause-at":
                    options.pauseAt = number(arg, value);
                    i++;
                    break;
                case "--resume-at":
                    options.resumeAt = number(arg, value);
                    i++;
                    break;
                case "--no-pause":
                    options.pause = false;
                    break;
                case "--inspector":
                    options.inspector = require(arg, value);
                    i++;
                    break;
                case "--kind":
                    options.kind = require(arg, value);
                    i++;
                    break;
                case "--quiet":
                    options.log = false;
                    break;
                case "--manual":
                    options.mode = VCaptureSettings.Mode.MANUAL;
                    break;
                case "--view":
                    options.view = new File(require(arg, value));
                    i++;
                    break;
                case "--help":
                case "-h":
                    options.help = true;
                    break;
                default:
                    throw new UsageException("unknown option " + arg);
            }
        }
        schedule(options);
        return options;
    }

    // Every control call falls inside the session: a pause asked after the
    // stop time would hold the stop back until it had been made.
    private static void schedule(Options options) throws UsageException {
        long stopAt = options.seconds * 1000L;
        if (!options.pause) {
            options.pauseAt = options.resumeAt = -1;
            return;
        }
        if (options.pauseAt < 0 && options.resumeAt < 0) {
            if (stopAt < PAUSE_BEFORE_STOP) {
                return;
            }
            options.pauseAt = (int) (stopAt - PAUSE_BEFORE_STOP);
            options.resumeAt = (int) (stopAt - RESUME_BEFORE_STOP);
            return;
        }
        if (options.pauseAt < 0 || options.resumeAt < 0) {
            throw new UsageException("--pause-at and --resume-at go together");
        }
        if (options.resumeAt <= options.pauseAt) {
            throw new UsageException("--resume-at " + options.resumeAt + " must come after --pause-at "
                    + options.pauseAt);
        }
        if (options.resumeAt >= stopAt) {
            throw new UsageException("--resume-at " + options.resumeAt + " must come before the stop at "
                    + stopAt + " ms (--seconds " + options.seconds + ")");
        }
    }

    private static String require(String option, String value) throws UsageException {
        if (value == null) {
            throw new UsageException(option + " needs a value");
        }
        return value;
    }

    private static int number(String option, String value) throws UsageException {
        String text = require(option, value);
        try {
            int number = Integer.parseInt(text);
            if (number < 0) {
                throw new UsageException(option + " needs a number of 0 or more, not " + text);
            }
            return number;
        } catch (NumberFormatException notNumber) {
            throw new UsageException(option + " needs a number, not " + text);
        }
    }
}
