#!/usr/bin/env bash
# Runs one korhost script and compares its output (stdout, then stderr and the exit status)
# with the .expected file beside it; prints a unified diff when they differ.
set -u
korhost=$1
script=$2
expected=${script%.kor}.expected
# The module alone unless the script's first line asks otherwise ("# korhost options: ...").
options=$(sed -n '1s/^# korhost options: //p' "$script")
options=${options:---renderer off}
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
(cd "$(dirname "$script")" && "$korhost" script $options "$(basename "$script")" 2>&1; echo "exit $?") >"$actual"
if [ "${UPDATE_SCENARIOS:-0}" = 1 ]; then
  cp "$actual" "$expected"
  exit 0
fi
if ! cmp -s "$expected" "$actual"; then
  # A dump is one long line; one member a line makes the difference readable.
  split() { sed 's/,"/,\n  "/g' "$1"; }
  diff -u --label expected --label actual <(split "$expected") <(split "$actual")
  echo "scenario $(basename "$script") differs (UPDATE_SCENARIOS=1 rewrites the expectation)"
  exit 1
fi
