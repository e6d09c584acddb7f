#!/usr/bin/env bash
# scripts/run-demo --seconds N records for N seconds: its pause and resume
# fall inside the session, the stop comes at N s, and control times that
# cannot fit are refused; an empty Manual recording is told.
# usage: demo_seconds_test.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
source_dir=$1 build_dir=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work"
demo() { CAPTURE_BUILD_DIR="$build_dir" "$source_dir/scripts/run-demo" --quiet --out "$work/demo.vcs" --view "$work/view" "$@"; }

demo --seconds 2 > "$work/out.txt" 2>&1 || { cat "$work/out.txt" >&2; fail "run-demo --seconds 2 failed"; }
grep -qxF "Plan: pauseCapture() at 600 ms, resumeCapture() at 1000 ms, stopCapture() at 2000 ms" "$work/out.txt" ||
  { cat "$work/out.txt" >&2; fail "not the plan of a 2 s session"; }
grep -qxF "Status: STOPPED" "$work/out.txt" || fail "not stopped"
# The engine's own clock at the stop; a late stop shows here. The bound is
# loose on purpose: it tells 2 s from the 5 s a stop held back by the pause
# gave, not how fast the machine is.
recorded=$(sed -n 's/^Recorded for \([0-9]*\) ms.*/\1/p' "$work/out.txt")
[ -n "$recorded" ] || fail "no recorded time"
[ "$recorded" -ge 1500 ] && [ "$recorded" -lt 3500 ] || fail "recorded for $recorded ms, not about 2000"

# Manual mode takes pictures on the hot keys only, which the demo scene never
# presses: the empty recording is told, not left for the user to find.
demo --seconds 1 --manual > "$work/manual.txt" 2>&1 || { cat "$work/manual.txt" >&2; fail "run-demo --manual failed"; }
grep -qF "Nothing recorded: in Manual mode only the hot keys take pictures" "$work/manual.txt" ||
  { cat "$work/manual.txt" >&2; fail "run-demo --manual recorded nothing without a word"; }
grep -q "^Nothing recorded" "$work/out.txt" && fail "a Smart recording called empty"

# Times outside the session are usage errors (exit 2), not a longer session.
while IFS='|' read -r args message; do
  rc=0
  # shellcheck disable=SC2086
  demo $args > "$work/bad.txt" 2>&1 || rc=$?
  [ "$rc" -eq 2 ] || fail "run-demo $args: exit $rc, not 2"
  grep -qF -- "$message" "$work/bad.txt" || { cat "$work/bad.txt" >&2; fail "run-demo $args: no \"$message\""; }
done <<'CASES'
--seconds 2 --pause-at 4600 --resume-at 5000|--resume-at 5000 must come before the stop at 2000 ms (--seconds 2)
--pause-at 3000 --resume-at 2000|--resume-at 2000 must come after --pause-at 3000
--pause-at 3000|--pause-at and --resume-at go together
--seconds 0|--seconds needs 1 or more
CASES
