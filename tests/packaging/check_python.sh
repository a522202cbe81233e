#!/usr/bin/env bash
# Runs the ctypes example: a program within its limit, then one over it.
set -euo pipefail
library=$1 script=$2
# The program's path as one word of a command line: each character but the
# plain ones escaped (the build may lie in a folder whose name has a space).
spin=$(sed 's/[^A-Za-z0-9/._+,=:@%-]/\\&/g' <<<"$3")
out=$(python3 "$script" --library "$library" --time-limit 2000 "true")
echo "$out"
grep -qx 'outcome:     ok' <<<"$out"
set +e
out=$(python3 "$script" --library "$library" --time-limit 300 "$spin")
status=$?
set -e
echo "$out"
[ $status -eq 1 ] && grep -qx 'outcome:     time limit exceeded' <<<"$out"
