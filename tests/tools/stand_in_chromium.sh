#!/bin/sh
# Chromium as the player tests meet it on a machine where it cannot run as
# they ask, set as CAPTURE_CHROMIUM; CAPTURE_STAND_IN says which machine:
#   no-sandbox  no usable sandbox (a chroot, a container without user
#               namespaces or chromium-sandbox): Chromium refuses to start
#               unless given --no-sandbox, then runs (CAPTURE_REAL_CHROMIUM)
#   failing     a Chromium that fails after 30 lines of log
case $CAPTURE_STAND_IN in
  no-sandbox)
    for arg; do
      [ "$arg" = --no-sandbox ] && exec "$CAPTURE_REAL_CHROMIUM" "$@"
    done
    echo "[1:1:0104/120000.000000:FATAL:zygote_host_impl_linux.cc(128)] No usable sandbox! If you want to live dangerously and need an immediate workaround, you can try using --no-sandbox." >&2
    exit 1 ;;
  failing)
    i=1
    while [ "$i" -le 30 ]; do echo "log line $i" >&2; i=$((i + 1)); done
    exit 3 ;;
esac
echo "stand_in_chromium.sh: CAPTURE_STAND_IN is $CAPTURE_STAND_IN" >&2
exit 2
