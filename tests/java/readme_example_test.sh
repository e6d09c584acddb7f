#!/usr/bin/env bash
# The Java example of README.md, taken from between its markers, compiled
# against capture.jar and run on the host library as an application would
# run it, with and without log4j and its configuration, and with the jar's
# own library instead of java.library.path.
# usage: readme_example_test.sh MODE README JAR LOG4J_JAR LIB_DIR VCS_INSPECT WORK_DIR
#   MODE: compile | record | unwritable | unconfigured | without-log4j | jar-only
set -euo pipefail
mode=$1 readme=$2 jar=$3 log4j=$4 libdir=$5 inspect=$6 work=$7

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_in() {  # FILE TEXT
  grep -qF -- "$2" "$1" || { echo "--- $1:" >&2; cat "$1" >&2; fail "no \"$2\" in $(basename "$1")"; }
}

rm -rf "$work" && mkdir -p "$work/src" "$work/classes" "$work/config"
sed -n '/<!-- java-example begin -->/,/<!-- java-example end -->/p' "$readme" | sed '/^<!--/d; /^```/d' \
  > "$work/example.java"
class=$(sed -n 's/^public class \([A-Za-z0-9_]*\).*/\1/p' "$work/example.java")
[ -n "$class" ] || fail "no example between the markers of $readme"
cp "$work/example.java" "$work/src/$class.java"
# What an application compiles against: the jar alone, for the oldest JVM it serves.
javac --release 8 -Xlint:all -Werror -cp "$jar" -d "$work/classes" "$work/src/$class.java"
[ "$mode" = compile ] && exit 0

cat > "$work/config/log4j.properties" <<'PROPS'
log4j.rootLogger=OFF
log4j.logger.NativeScreenCapture=DEBUG, out
log4j.appender.out=org.apache.log4j.ConsoleAppender
log4j.appender.out.Target=System.out
log4j.appender.out.layout=org.apache.log4j.PatternLayout
log4j.appender.out.layout.ConversionPattern=%c %p %m%n
PROPS

# The user's cache folder, where a library from the jar is written out.
cache="$work/cache"
natives="$cache/capture/natives"
run() {  # CLASS_PATH CAPTURE_FILE [LIBRARY_PATH] -> exit code; output in out.txt, err.txt
  local rc=0 path=()
  [ -n "${3-$libdir}" ] && path=(-Djava.library.path="${3-$libdir}")
  (cd "$work" && CAPTURE_DEMO_SCENE=editor XDG_CACHE_HOME="$cache" java "${path[@]}" -cp "$1" "$class" "$2" \
    >out.txt 2>err.txt) || rc=$?
  echo "$rc"
}
configured="$work/classes:$jar:$log4j:$work/config"
unwritable="$work/no/such/folder/capture.vcs"
create_failed="VCaptureWindow::CreateCaptureFile Unable to create capture file"

case $mode in
  record)
    rc=$(run "$configured" "$work/capture.vcs")
    [ "$rc" -eq 0 ] || { cat "$work/err.txt" >&2; fail "exit $rc"; }
    expect_in "$work/out.txt" "$work/capture.vcs: STOPPED"
    expect_in "$work/out.txt" "NativeScreenCapture DEBUG Loading Capture Settings"
    "$inspect" verify "$work/capture.vcs" >/dev/null || fail "the recording does not verify"
    # java.library.path has the library: nothing is taken out of the jar.
    [ ! -e "$natives" ] || fail "a library on java.library.path, and the jar's was written out too"
    ;;
  jar-only)
    # No library path: the jar's own libCapture.so, written out once.
    rc=$(run "$work/classes:$jar:$log4j:$work/config" "$work/capture.vcs" "")
    [ "$rc" -eq 0 ] || { cat "$work/err.txt" >&2; fail "exit $rc"; }
    expect_in "$work/out.txt" "$work/capture.vcs: STOPPED"
    "$inspect" verify "$work/capture.vcs" >/dev/null || fail "the recording does not verify"
    entry=com/velmor/tarnel/capture/natives/linux-x86_64/libCapture.so
    mkdir -p "$work/jar" && (cd "$work/jar" && jar xf "$jar" "$entry")
    sum=$(sha256sum "$work/jar/$entry" | cut -d' ' -f1)
    [ "$(ls "$natives")" = "libCapture-$sum.so" ] || fail "written out: $(ls "$natives")"
    [ "$(stat -c %a "$natives")" = 700 ] || fail "$natives is $(stat -c %a "$natives")"
    rc=$(run "$work/classes:$jar:$log4j:$work/config" "$work/again.vcs" "")
    [ "$rc" -eq 0 ] || { cat "$work/err.txt" >&2; fail "second run: exit $rc"; }
    [ "$(ls "$natives")" = "libCapture-$sum.so" ] || fail "second run left: $(ls "$natives")"
    # A JVM of a platform the jar has no library for is told which.
    rc=$(JAVA_TOOL_OPTIONS=-Dos.arch=aarch64 run "$work/classes:$jar:$log4j:$work/config" "$work/arm.vcs" "")
    [ "$rc" -ne 0 ] || fail "a JVM on aarch64 loaded a library"
    expect_in "$work/err.txt" "UnsatisfiedLinkError: no libCapture.so on java.library.path, and capture.jar holds no library for Linux aarch64"
    ;;
  unwritable)
    rc=$(run "$configured" "$unwritable")
    [ "$rc" -eq 1 ] || fail "exit $rc"
    expect_in "$work/out.txt" "$unwritable: FAILED"
    expect_in "$work/out.txt" "  $create_failed"
    # The configured appender still has the line.
    expect_in "$work/out.txt" "NativeScreenCapture ERROR $create_failed"
    ;;
  unconfigured)
    rc=$(run "$work/classes:$jar:$log4j" "$unwritable")
    [ "$rc" -eq 1 ] || fail "exit $rc"
    expect_in "$work/out.txt" "  $create_failed"
    [ "$(grep -c "$create_failed" "$work/out.txt")" -eq 1 ] || fail "the reason more than once"
    ! grep -q "Loading Capture Settings" "$work/out.txt" "$work/err.txt" || fail "an unconfigured log4j printed lines"
    ;;
  without-log4j)
    rc=$(run "$work/classes:$jar" "$unwritable")
    [ "$rc" -eq 1 ] || fail "exit $rc"
    # The reasons reach the result without log4j too, each once.
    expect_in "$work/out.txt" "$unwritable: FAILED"
    [ "$(grep -c "^  $create_failed\$" "$work/out.txt")" -eq 1 ] || fail "reason not once: $(cat "$work/out.txt")"
    expect_in "$work/out.txt" "  VCaptureWindow::CreateCaptureFile No such file or directory: "
    expect_in "$work/err.txt" "NativeScreenCapture: log4j is not available, logging to the console"
    expect_in "$work/err.txt" "NativeScreenCapture DEBUG Loading Capture Settings"
    expect_in "$work/err.txt" "NativeScreenCapture ERROR $create_failed"
    ;;
  *) fail "unknown mode $mode" ;;
esac
