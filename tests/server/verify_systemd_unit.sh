#!/usr/bin/env bash
# The server's systemd unit passes `systemd-analyze verify` with not a word of complaint, run on
# the built korrender (verify checks that the command exists). Skipped (77) without systemd-analyze.
# Usage: verify_systemd_unit.sh UNIT_FILE KORRENDER
set -uo pipefail
unit=$1
korrender=$2
command -v systemd-analyze >/dev/null || { echo "SKIPPED: no systemd-analyze"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Unknown keys and bad values are only warned about (status 0): any output fails.
verify() {
  systemd-analyze verify "$1" >"$work/said.txt" 2>&1
  local status=$?
  [ "$status" -eq 0 ] && [ ! -s "$work/said.txt" ]
}

sed "s#/usr/local/bin/korrender#$korrender#g" "$unit" >"$work/korrender.service"
grep -q "^ExecStart=$korrender " "$work/korrender.service" || { echo "no ExecStart of korrender" >&2; exit 1; }
verify "$work/korrender.service" || { cat "$work/said.txt" >&2; exit 1; }

# The check itself: a misspelt key must be caught.
sed 's/^Restart=/Restrat=/' "$work/korrender.service" >"$work/broken.service"
! verify "$work/broken.service" || { echo "a misspelt key went unnoticed" >&2; exit 1; }
echo "korrender.service verified"
