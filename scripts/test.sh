#!/usr/bin/env bash
# Builds and runs every test: the plain build, then an address + undefined-behaviour
# sanitizer build, then a thread-sanitizer build for the tests that run threads.
# Every build treats warnings as errors (KIT_WERROR), and between them the three
# build types are built: the plain build is Release, what a packager builds and
# the most optimised, so the likeliest to show undefined behaviour; the
# sanitizer builds are Debug; RelWithDebInfo, the default and the build of
# scripts/example.sh and scripts/bench.sh, is only compiled, for the warnings
# that appear at -O2 alone. Its tests would repeat the Release run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh clang-format
jobs=$(nproc)

# The style is clang-format's: a file that differs fails the run at once.
git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKIT_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-relwithdebinfo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIT_WERROR=ON
cmake --build build-relwithdebinfo -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKIT_WERROR=ON -DKIT_SANITIZE=address,undefined \
  -DKIT_BUILD_BENCHMARKS=OFF
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DKIT_WERROR=ON -DKIT_SANITIZE=thread \
  -DKIT_BUILD_BENCHMARKS=OFF
cmake --build build-tsan -j"$jobs"
ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L threads
