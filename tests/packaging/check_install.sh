#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, then builds a C program against
# the engine twice, through pkg-config and through find_package, and runs both.
set -euo pipefail
build=$1 source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
pc_dir=$(dirname "$(find "$scratch/prefix" -name invoke.pc)")

export PKG_CONFIG_PATH=$pc_dir
cc -Wall -Werror -o "$scratch/by-pkg-config" "$source/consumer/consumer.c" \
  $(pkg-config --cflags --libs invoke)
LD_LIBRARY_PATH=$(pkg-config --variable=libdir invoke) "$scratch/by-pkg-config" true

cmake -S "$source/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/consumer" true   # the imported target carries the library's path

# Every file the issue names is in place.
for file in bin/tandem bin/solo bin/roster bin/duel bin/grotto include/invoke.h \
            share/man/man1/tandem.1 share/man/man1/solo.1; do
  test -e "$scratch/prefix/$file" || { echo "missing: $file"; exit 1; }
done
readelf -d "$scratch"/prefix/lib*/libinvoke.so.1 | grep -q 'SONAME.*libinvoke.so.1'

# `invoke` is the one export of the program; the library adds its helpers for callers.
check_exports() {
  exports=$(nm -D --defined-only "$1" | awk '{print $3}' | sort -u | tr '\n' ' ')
  [ "$exports" = "$2" ] || { echo "$1 exports: $exports"; exit 1; }
}
check_exports "$scratch"/prefix/bin/tandem "invoke "
check_exports "$(echo "$scratch"/prefix/lib*/libinvoke.so.1)" \
  "invoke invoke_exception_name invoke_raise_exception invoke_ready_memory_groups invoke_signal_of_exception "
# solo is a program only: it exports nothing.
exports=$(nm -D --defined-only "$scratch/prefix/bin/solo" | awk '{print $3}' | tr '\n' ' ')
[ -z "$exports" ] || { echo "solo exports: $exports"; exit 1; }
# An outer judge pays for every library that tandem or solo loads at its start:
# the C library and its loader only (PAM is loaded at a logon, the C++ run-time
# is linked in).
for program in tandem solo; do
  needed=$(readelf -d "$scratch/prefix/bin/$program" | awk '/NEEDED/{print $5}' |
           grep -v -x -e '\[libc.so.6\]' -e '\[ld-linux-x86-64.so.2\]' || true)
  [ -z "$needed" ] || { echo "$program loads more than the C library: $needed"; exit 1; }
done
echo "install: ok"
