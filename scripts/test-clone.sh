#!/usr/bin/env bash
# Shows that where the checkout lies does not matter to the tests: clones the
# commit checked out here into a folder under /tmp whose name has a space in
# it (a box hides the caller's /tmp, and a path with a space splits where a
# list of paths is a text), builds there only what the engine's and solo's
# end-to-end suites run, and runs those suites there (ctest -L programs, less
# tandem's). ccache is used when it is installed; nothing asks for it.
#
#   scripts/test-clone.sh [--keep] [--tests REGEX] [--jobs N]
#     --keep         keep the clone (its path is printed), else removed
#     --tests REGEX  only the tests whose names match (ctest -R)
#     --jobs N       compilers and tests at once (default: the processors)
#
# Exits with ctest's status, 2 on a usage or set-up error.
set -euo pipefail

# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"

cd "$(dirname "$0")/.."
keep=
tests=
jobs=$(nproc)
parse_options --keep!keep --tests:tests --jobs:jobs -- "$@"

# The suites' executables (and through them the programs they run).
readonly targets=(invoke_run_tests invoke_threads_tests invoke_containment_tests
  invoke_sampling_tests invoke_memory_tests invoke_box_tests solo_tests)

head=$(git rev-parse --verify HEAD) || die "not a git checkout"
place=$(mktemp -d "/tmp/kit clone.XXXXXX")
# Open to other accounts, as a checkout under /tmp is: the tests that run the
# build's programs as another account run for real.
chmod 0755 "$place"
if [[ -z $keep ]]; then trap 'rm -rf "$place"' EXIT; fi
clone=$place/kit
git init -q "$clone"
git -C "$clone" fetch -q "$PWD" "$head"
git -C "$clone" checkout -q --detach "$head"
say "commit $head cloned to $clone"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The build's output is shown when it fails.
log=$place/build.log
if ! { cmake -S "$clone" -B "$clone/build" -DCMAKE_BUILD_TYPE=Release -DKIT_WERROR=ON \
  -DKIT_BUILD_BENCHMARKS=OFF "${launcher[@]}" &&
  cmake --build "$clone/build" -j"$jobs" --target "${targets[@]}"; } >"$log" 2>&1; then
  tail -n 60 "$log"
  die "the build in the clone failed"
fi

select=(-L '^programs$' -LE '^tandem$')
[[ -n $tests ]] && select+=(-R "$tests")
status=0
# From /, so that no test leans on the folder it was started from.
(cd / && ctest --test-dir "$clone/build" --output-on-failure --no-tests=error -j"$jobs" \
  "${select[@]}") ||
  status=$?
exit "$status"
