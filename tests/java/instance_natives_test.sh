#!/usr/bin/env bash
# A Java side whose five natives are instance methods and whose
# VCaptureSession has nothing beyond the library's contract (no
# sessionStarting), in front of capture.jar: it records and stops under
# -Xcheck:jni, and the JVM has nothing to say about the library's JNI use.
# usage: instance_natives_test.sh SOURCE_DIR JAR LOG4J_JAR LIB_DIR VCS_INSPECT WORK_DIR
set -euo pipefail
src=$1 jar=$2 log4j=$3 libdir=$4 inspect=$5 work=$6

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work/classes"
javac --release 8 -Xlint:all -Werror -cp "$jar" -d "$work/classes" \
  "$src/InstanceNatives.java" "$src/com/velmor/tarnel/capture/VCaptureSession.java"

rc=0
(cd "$work" && CAPTURE_DEMO_SCENE=editor java -Xcheck:jni -Djava.library.path="$libdir" \
  -cp "$work/classes:$jar:$log4j" InstanceNatives "$work/capture.vcs" >out.txt 2>err.txt) || rc=$?
show() { echo "--- out:" >&2; cat "$work/out.txt" >&2; echo "--- err:" >&2; cat "$work/err.txt" >&2; }
[ "$rc" -eq 0 ] || { show; fail "exit $rc"; }
grep -qxF "$work/capture.vcs: STOPPED" "$work/out.txt" || { show; fail "not stopped"; }
# -Xcheck:jni reports a misuse as a WARNING line, or ends the JVM with a FATAL ERROR.
! grep -qE "WARNING|FATAL" "$work/out.txt" "$work/err.txt" || { show; fail "the JVM warned"; }
"$inspect" verify "$work/capture.vcs" >/dev/null || fail "the recording does not verify"
"$inspect" dump "$work/capture.vcs" | grep -q "TAG_SCREENSHOT" || fail "nothing was recorded"
