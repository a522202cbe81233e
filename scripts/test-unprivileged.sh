#!/usr/bin/env bash
# Runs the engine's, solo's and tandem's suites (ctest -L engine, solo,
# tandem) again as an ordinary account: no capabilities, no group of note,
# user namespaces as the kernel grants them to anyone. The kit's box, its
# memory limit without a cgroup, its write rules and its file-system view
# take other paths for such a caller than for root.
#
# The account runs a copy of the build that it owns, in a folder of its own
# under /tmp (scripts/copy-build.sh): the build may lie where only root may
# enter (a checkout in root's home), and ctest writes into the build it runs.
#
#   scripts/test-unprivileged.sh [options]        (as root)
#     --build DIR      the build to copy (default: build; it must be built)
#     --account NAME   the account (default: kit-unprivileged), made with
#                      useradd when missing and kept for later runs
#     --labels REGEX   the suites, by ctest label (default: ^(engine|solo|tandem)$)
#     --tests REGEX    only the tests whose names match (ctest -R)
#     --jobs N         tests at once (default: the processors)
#     --junit FILE     also ctest's JUnit report of the run, written to FILE
#
# Exits with ctest's status, 2 on a usage or set-up error.
set -euo pipefail

# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"

cd "$(dirname "$0")/.."
build=build
account=kit-unprivileged
labels='^(engine|solo|tandem)$'
tests=
jobs=$(nproc)
junit=
parse_options --build:build --account:account --labels:labels --tests:tests --jobs:jobs \
  --junit:junit -- "$@"

[[ $(id -u) -eq 0 ]] || die "runs as root: it makes the account and becomes it"
build=$(realpath -e "$build" 2>/dev/null) || die "no build at $build"
[[ -f $build/CTestTestfile.cmake ]] || die "$build is not a configured build"

if ! id -u "$account" >/dev/null 2>&1; then
  say "making the account $account"
  useradd --create-home --user-group --shell /bin/sh "$account"
fi
as_account=(setpriv --reuid="$account" --regid="$account" --init-groups --reset-env)

# Said, not fixed: a kernel that refuses the account a user namespace leaves
# its tests on the fallback's paths, which they check as well.
if "${as_account[@]}" unshare --user true 2>/dev/null; then
  say "$account may make user namespaces"
else
  say "the kernel refuses $account a user namespace: the box's fallback is tested"
fi

copy=$(mktemp -d /tmp/kit-unprivileged.XXXXXX)
trap 'rm -rf "$copy"' EXIT
bash scripts/copy-build.sh "$build" "$copy"
chown -R "$account:" "$copy"

say "$(du -sh "$copy" | cut -f1) of $build copied to $copy;" \
  "running ctest -L '$labels'${tests:+ -R '$tests'} as $account"
select=(-L "$labels")
[[ -n $tests ]] && select+=(-R "$tests")
# Written by the account into its copy, then brought out.
[[ -n $junit ]] && select+=(--output-junit "$copy/junit.xml")
status=0
# From /, so that no test leans on the folder it was started from.
(cd / && "${as_account[@]}" ctest --test-dir "$copy" --output-on-failure --no-tests=error \
  -j"$jobs" "${select[@]}") ||
  status=$?
if [[ -n $junit && -f $copy/junit.xml ]]; then cp "$copy/junit.xml" "$junit"; fi
exit "$status"
