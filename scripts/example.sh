#!/usr/bin/env bash
# Builds tandem and the bundled guessing game, then runs the game through tandem:
# a 2-second CPU limit and a 256 MiB memory limit for the solution.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target tandem guess-jury guess-solution

build/bin/tandem 2s 268435456 "build/bin/guess-jury 777777" build/bin/guess-solution
