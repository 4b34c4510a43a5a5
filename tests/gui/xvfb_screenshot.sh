#!/usr/bin/env bash
# korhost-gui on a real X server: Xvfb on a free display, a script, a screenshot, the PNG checked.
# Usage: xvfb_screenshot.sh KORHOST_GUI PNG_CHECK SCRIPT
set -euo pipefail
gui=$1 check=$2 script=$3
# Without an X server to start the test cannot run here (tools/setup installs Xvfb): skipped.
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 77; }
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The first display number that has neither a lock file nor a socket; Xvfb itself refuses one
# taken meanwhile, and then the next is tried.
for display in $(seq 90 190); do
  [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ] && continue
  Xvfb ":$display" -screen 0 1400x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -e "/tmp/.X11-unix/X$display" ] && kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
done
[ -n "$xvfb_pid" ] || { echo "no free X display" >&2; exit 1; }

DISPLAY=":$display" QT_QPA_PLATFORM=xcb timeout 60 "$gui" --threads 2 --script "$script" --screenshot "$work/shot.png" --quit \
  >"$work/out.txt"
"$check" "$work/shot.png" 800 500
"$check" "$work/shot-1.png" 300 300
