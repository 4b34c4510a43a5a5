#!/usr/bin/env bash
# korhost-gui says what the scene's loader changed on standard error, as korhost does.
# Usage: cli_scene_warnings.sh KORHOST_GUI SCENE WARNING
set -uo pipefail
gui=$1 scene=$2 warning=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'echo started\n' >"$work/quiet.kor"
QT_QPA_PLATFORM=offscreen timeout 60 "$gui" --scene "$scene" --threads 1 --script "$work/quiet.kor" --quit \
  >"$work/out.txt" 2>"$work/err.txt"
status=$?
grep "^korhost-gui: warning: " "$work/err.txt" | grep -qF "$warning" || { cat "$work/err.txt"; exit 1; }
[ "$status" -eq 0 ] || { cat "$work/err.txt"; echo "status $status, expected 0" >&2; exit 1; }
