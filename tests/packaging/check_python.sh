#!/usr/bin/env bash
# Runs the ctypes example: a program within its limit, then one over it.
set -euo pipefail
library=$1 script=$2 spin=$3
out=$(python3 "$script" --library "$library" --time-limit 2000 "true")
echo "$out"
grep -qx 'outcome:     ok' <<<"$out"
set +e
out=$(python3 "$script" --library "$library" --time-limit 300 "$spin")
status=$?
set -e
echo "$out"
[ $status -eq 1 ] && grep -qx 'outcome:     time limit exceeded' <<<"$out"
