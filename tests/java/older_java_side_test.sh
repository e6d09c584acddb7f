#!/usr/bin/env bash
# A Java side older than the collector of a session's errors (capture.jar
# without SessionErrorLines), without log4j: the library looks the collector
# up once, finds none, and logs to the console as before, with no Java
# exception left behind (-Xcheck:jni says so) and the session's status intact.
# usage: older_java_side_test.sh CLASSES_JAR LIB_DIR WORK_DIR
set -euo pipefail
jar=$1 libdir=$2 work=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work/classes" "$work/src"
(cd "$work/classes" && jar xf "$jar" && rm -f com/velmor/tarnel/capture/SessionErrorLines*.class \
  com/velmor/tarnel/capture/Log4jSessionErrorLines*.class)
[ ! -e "$work/classes/com/velmor/tarnel/capture/SessionErrorLines.class" ] || fail "the collector is still there"
cat > "$work/src/OlderJavaSide.java" <<'JAVA'
import com.velmor.tarnel.capture.VCaptureSession;
import com.velmor.tarnel.capture.VCaptureSettings;

public class OlderJavaSide {
    public static void main(String[] args) {
        VCaptureSession.loadLibrary();
        VCaptureSettings settings = VCaptureSettings.builder().bounds(100, 100, 800, 600).build();
        System.out.println(VCaptureSession.createSession(args[0], "slides", settings));
        System.out.println(VCaptureSession.createSession(args[0], "slides", settings));
    }
}
JAVA
javac -cp "$work/classes" -d "$work/classes" "$work/src/OlderJavaSide.java"
rc=0
java -Xcheck:jni -Djava.library.path="$libdir" -cp "$work/classes" OlderJavaSide "$work/no/such/folder.vcs" \
  >"$work/out.txt" 2>"$work/err.txt" || rc=$?
show() { echo "--- out:"; cat "$work/out.txt"; echo "--- err:"; cat "$work/err.txt"; } >&2
[ "$rc" -eq 0 ] || { show; fail "exit $rc"; }
[ "$(cat "$work/out.txt")" = "$(printf 'FAILED\nFAILED')" ] || { show; fail "not two failed sessions"; }
[ "$(grep -c "NativeScreenCapture ERROR VCaptureWindow::CreateCaptureFile Unable to create capture file" \
  "$work/err.txt")" -eq 2 ] || { show; fail "the reasons are not on the console"; }
! grep -E "WARNING|Exception|FATAL" "$work/err.txt" || { show; fail "the JVM complained"; }
