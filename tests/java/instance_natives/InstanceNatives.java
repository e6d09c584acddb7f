import com.velmor.tarnel.capture.VCaptureSession;
import com.velmor.tarnel.capture.VCaptureSettings;

/**
 * Records through the instance natives: a session on a thread of its own,
 * paused and resumed as soon as it takes requests, stopped a second and a
 * half later. Prints "FILE: STATUS"; exits 0 only when every call answered
 * as it should and the session stopped.
 */
public class InstanceNatives {
    public static void main(String[] args) throws Exception {
        System.loadLibrary("Capture");
        final String path = args[0];
        final VCaptureSession session = new VCaptureSession();
        final VCaptureSettings settings = VCaptureSettings.builder()
                .mode(VCaptureSettings.Mode.SMART)
                .bounds(100, 100, 800, 600)
                .build();
        final VCaptureSession.Status[] status = new VCaptureSession.Status[1];
        Thread recording = new Thread(new Runnable() {
            @Override
            public void run() {
                status[0] = session.createSession(path, "slides", settings);
            }
        }, "capture-session");
        recording.start();
        // Without sessionStarting nothing says when the session is taken in
        // hand: a request is taken from then on.
        long giveUp = System.currentTimeMillis() + 10000;
        while (!session.pauseCapture()) {
            if (System.currentTimeMillis() > giveUp) {
                fail("pauseCapture was never taken");
            }
            Thread.sleep(5);
        }
        expect(session.resumeCapture(), "resumeCapture");
        Thread.sleep(1500);
        expect(session.stopCapture(), "stopCapture");
        recording.join();
        expect(!session.cancelCapture(), "cancelCapture after the end answered true");
        System.out.println(path + ": " + status[0]);
        System.exit(status[0] == VCaptureSession.Status.STOPPED ? 0 : 1);
    }

    private static void expect(boolean answer, String call) {
        if (!answer) {
            fail(call);
        }
    }

    private static void fail(String what) {
        System.out.println("FAIL: " + what);
        System.exit(3);
    }
}
