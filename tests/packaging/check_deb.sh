#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root and runs the unpacked
# tandem and solo on the bundled examples.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
deb=$(find "$scratch/out" -maxdepth 1 -name '*.deb')
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libpam0g libstdc++6; do
  grep -q "$library" <<<"$depends" || { echo "missing dependency: $library"; exit 1; }
done
# The seccomp filter is written without libseccomp.
if grep -q libseccomp <<<"$depends"; then echo "needs no libseccomp: $depends"; exit 1; fi

root=$scratch/root
dpkg-deb -x "$deb" "$root"
examples=$root/usr/libexec/tandem/examples
report=$("$root/usr/bin/tandem" 2s 268435456 "$examples/guess-jury 777777" "$examples/guess-solution")
echo "$report"
grep -qx 'User program successfully terminated' <<<"$report"
grep -qx '  exit code:     0' <<<"$report"
# And the unpacked solo on the bundled batch problem.
"$root/usr/bin/solo" --time=2s --stdin="$examples/sum.in" --stdout="$scratch/sum.out" \
  --meta="$scratch/sum.meta" -- "$examples/sum-solution"
diff "$scratch/sum.out" "$examples/sum.ans"
grep -qx 'verdict: ok' "$scratch/sum.meta"
echo "deb: ok"
