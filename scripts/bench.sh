#!/usr/bin/env bash
# Builds the kit and runs every benchmark. Each prints its figures as ratios
# against a baseline measured in the same run; figures move with the load of
# the machine, so run them on a quiet one.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh default-jre-headless
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

for bench in invoke/invoke_bench invoke/containment_bench invoke/box_bench invoke/box_leftovers \
             invoke/memory_bench \
             invoke/memory_cgroup_bench threads/live_threads_bench tandem/tandem_bench \
             solo/solo_bench roster/roster_bench \
             duel/run_duel_bench grotto/grotto_bench; do
  echo "== $bench"
  "build/bench/$bench"
done
