#!/usr/bin/env bash
# korhost-gui reports a script's bad line as korhost does and leaves with status 2.
# Usage: cli_bad_line.sh KORHOST_GUI
set -uo pipefail
gui=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'load\nlayout L\nwindow A\nworkshop\nselect NoSuchHeader\necho never\n' >"$work/bad.kor"
QT_QPA_PLATFORM=offscreen timeout 60 "$gui" --renderer off --script "$work/bad.kor" --quit \
  >"$work/out.txt" 2>"$work/err.txt"
status=$?
grep -q "^$work/bad.kor:5: unknown header 'NoSuchHeader'" "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
! grep -q never "$work/out.txt" || { echo "a line after the bad one ran" >&2; exit 1; }
[ "$status" -eq 2 ] || { echo "status $status, expected 2" >&2; exit 1; }
