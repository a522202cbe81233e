#!/usr/bin/env bash
# Builds and runs every test: the plain build, then an address + undefined-behaviour
# sanitizer build, then a thread-sanitizer build for the tests that run threads.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh clang-format
jobs=$(nproc)

# The style is clang-format's: a file that differs fails the run at once.
git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKIT_SANITIZE=address,undefined \
  -DKIT_BUILD_BENCHMARKS=OFF
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DKIT_SANITIZE=thread \
  -DKIT_BUILD_BENCHMARKS=OFF
cmake --build build-tsan -j"$jobs"
ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L threads
