#!/usr/bin/env bash
# Copies what ctest runs of a build (the programs, the libraries, ctest's own
# files; not the objects, the benchmarks or the kernel matrix's work) to
# another folder, where ctest then runs it as it would the build: the tests
# find the programs of the build they lie in, and the built programs their
# libraries ($ORIGIN), so only ctest's files, which name the build by its
# path, are told the new one. For a run as another account, or from a place
# that the build's own does not show (scripts/test-unprivileged.sh).
#
#   scripts/copy-build.sh BUILD DESTINATION    (DESTINATION: made, or empty)
set -euo pipefail

(($# == 2)) || {
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}
build=$(realpath -e "$1")
[[ -f $build/CTestTestfile.cmake ]] || {
  echo "copy-build: $build is not a configured build" >&2
  exit 2
}
mkdir -p "$2"
copy=$(realpath -e "$2")
# Not the lists of a suite's tests either (*[1]_tests.cmake), which name the
# build's folders unquoted: ctest makes them again in the copy.
tar -C "$build" --exclude=./kernels --exclude=./bench --exclude=./Testing --exclude=CMakeFiles \
  --exclude='*.a' --exclude='*.o' --exclude='*]_tests.cmake' -cf - . | tar -C "$copy" -xf -
grep -rlZF --include='*.cmake' -e "$build" "$copy" |
  from=$build to=$copy xargs -0 -r perl -pi -e 's/\Q$ENV{from}\E/$ENV{to}/g'
