#!/usr/bin/env bash
# Runs the engine's, tandem's and solo's suites on the kernels that the kit's
# users run, each booted in qemu with pure cgroup v2 (cgroup_no_v1=all),
# first as root, then as an ordinary account (scripts/test-unprivileged.sh,
# from a copy of the build on the guest's /tmp; the kernel's facts say
# whether it grants that account a user namespace):
#   linux6_1   Debian 12's own kernel (6.1: Landlock ABI 2, so the seccomp
#              fallback for signals holds the programs)
#   linux6_12  the 6.12 of Debian 12's backports (Landlock's signal scope)
#   host       the host's own kernel, where /boot and /lib/modules have it
#              (not in the default matrix)
# The kernel packages are downloaded with apt-get and unpacked, never
# installed; the guest boots a small busybox initramfs that loads the virtio,
# 9p and overlay modules, mounts the host's root read-only over 9p under a
# tmpfs overlay (so the build is where it is on the host), a scratch ext4 disk
# on /tmp and a writable 9p share for the results, then runs ctest there.
# KVM is used when it works (a processor with vmx or svm, and a guest that
# boots); else the processor is emulated (qemu's TCG), many times slower.
#
#   scripts/test-kernels.sh [options]
#     --build DIR      the build to test (default: build, made as Release when missing)
#     --kernels LIST   any of linux6_1, linux6_12, host (default: "linux6_1 linux6_12")
#     --cpus N         processors of each guest (default: 2)
#     --memory MIB     memory of each guest (default: 3072)
#     --jobs N         tests run at once in a guest (default: the guest's processors)
#     --tests REGEX    only the tests whose names match (ctest -R)
#     --accel kvm|tcg  force the accelerator (default: KVM when it works)
#     --timeout MIN    the longest a guest may run (default: 40 emulated, 15 with KVM)
#
# Prints two lines per kernel, "linux6_1 as root: N passed, N failed, N
# skipped" and "linux6_1 unprivileged: ...", after the skipped tests (those of
# an emulated processor marked as such) and the failed ones, and a last line
# "kernels: ..." with the sums. Exits 1 when a
# test failed or a guest did not finish, 2 on a usage or set-up error.
set -euo pipefail

# The suites that run in the guests: all but the solvers' and the packaging
# tests (ctest labels), that is the engine's, tandem's and solo's; as the
# ordinary account, those three (as scripts/test-unprivileged.sh picks them).
readonly excluded_labels='^(solvers|packaging)$'
readonly unprivileged_labels='^(engine|solo|tandem)$'
# The modules the guest loads, with what they depend on before them; those
# built into a kernel are left out. ext4 asks the crypto layer for crc32c at
# every mount, which no module dependency says.
readonly guest_modules=(virtio_pci virtio_blk 9pnet_virtio 9p overlay crc32c_generic ext4)

# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"

# ---- Inside the guest: called by the initramfs's init, with the overlay of
# the host's root as its root, and the configuration that the host wrote.
guest_main() {
  # shellcheck source=/dev/null
  source "$1"
  export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  export HOME=/root LANG=C.UTF-8 TMPDIR=/tmp
  {
    echo "kernel: $(uname -r)"
    echo "processor: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1) x $(nproc)"
    echo "landlock abi: $(python3 -c 'import ctypes; print(ctypes.CDLL(None).syscall(444, None, 0, 1))' 2>/dev/null || echo unknown)"
    echo "cgroup v2 controllers: $(cat /sys/fs/cgroup/cgroup.controllers)"
    echo "memory: $(sed -n 's/^MemTotal: *//p' /proc/meminfo)"
    echo "process group of the tests: $(cut -d' ' -f5 /proc/self/stat)"
    echo "unprivileged user namespaces: $(setpriv --reuid=65534 --regid=65534 --clear-groups \
      unshare --user true 2>/dev/null && echo granted || echo refused)"
  } >"$out/facts.txt"
  cat "$out/facts.txt"
  local -a select=(-LE "$excluded")
  [[ -n $tests ]] && select+=(-R "$tests")
  set +e
  ctest --test-dir "$build" -j"$jobs" --output-on-failure "${select[@]}" \
    --output-junit "$out/junit.xml" 2>&1 | tee "$out/ctest.log"
  echo "${PIPESTATUS[0]}" >"$out/ctest.status"
  local -a only=()
  [[ -n $tests ]] && only=(--tests "$tests")
  bash "$(dirname "$0")/test-unprivileged.sh" --build "$build" --jobs "$jobs" \
    --labels "$unprivileged" "${only[@]}" --junit "$out/junit-unprivileged.xml" 2>&1 |
    tee "$out/ctest-unprivileged.log"
  echo "${PIPESTATUS[0]}" >"$out/ctest-unprivileged.status"
  dmesg >"$out/dmesg.txt" 2>&1
  sync
}

if [[ ${1:-} == --guest ]]; then
  guest_main "$2"
  exit 0
fi

# ---- On the host.
cd "$(dirname "$0")/.."
repository=$PWD
build=build
kernels="linux6_1 linux6_12"
cpus=2
memory=3072
jobs=
tests=
accel=
timeout_minutes=
parse_options --build:build --kernels:kernels --cpus:cpus --memory:memory --jobs:jobs \
  --tests:tests --accel:accel --timeout:timeout_minutes -- "$@"
kernels=${kernels//,/ }
jobs=${jobs:-$cpus}
build=$(realpath -m "$build")
cache=${KIT_KERNEL_CACHE:-/var/cache/kit-kernels}
work=$build/kernels

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

# What the matrix needs from Debian, installed when missing.
bash scripts/install-deps.sh qemu-system-x86 busybox-static xz-utils zstd e2fsprogs

# The build, made when missing and brought up to date.
if [[ ! -f $build/CTestTestfile.cmake ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" -j"$(nproc)" >/dev/null

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[[ -n $codename ]] || die "no VERSION_CODENAME in /etc/os-release: not a Debian release"

# The backports of this release in apt's sources, added the standard way when
# they are not (its packages are never installed from unless asked for).
ensure_backports() {
  if apt-cache madison linux-image-amd64 | grep -q "$codename-backports"; then return; fi
  if ! grep -rqs "$codename-backports" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    say "adding $codename-backports to apt's sources"
    printf '%s\n' 'Types: deb' 'URIs: http://deb.debian.org/debian' \
      "Suites: $codename-backports" 'Components: main' \
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
      "${sudo[@]}" tee "/etc/apt/sources.list.d/$codename-backports.sources" >/dev/null
  fi
  "${sudo[@]}" apt-get update -qq
}

# The newest version of linux-image-amd64 whose source matches (or, with
# "-v", does not match) the pattern.
newest_meta_version() {
  local invert=$1 pattern=$2 best= version source
  while IFS='|' read -r _ version source; do
    version=${version// /}
    if [[ $invert == -v ]]; then [[ $source == *$pattern* ]] && continue; else
      [[ $source == *$pattern* ]] || continue
    fi
    if [[ -z $best ]] || dpkg --compare-versions "$version" gt "$best"; then best=$version; fi
  done < <(apt-cache madison linux-image-amd64)
  echo "$best"
}

# Sets kernel_image, kernel_modules, kernel_release and kernel_origin for a
# name of the matrix, downloading and unpacking its package when needed.
fetch_kernel() {
  local name=$1 meta package deb root
  if [[ $name == host ]]; then
    kernel_release=$(uname -r)
    kernel_image=/boot/vmlinuz-$kernel_release
    kernel_modules=/lib/modules/$kernel_release
    kernel_origin="the host's own kernel"
    [[ -r $kernel_image && -d $kernel_modules ]] || return 1
    return 0
  fi
  case $name in
    linux6_1) meta=$(newest_meta_version -v backports) kernel_origin="Debian $codename's own kernel" ;;
    linux6_12)
      ensure_backports
      meta=$(newest_meta_version '' "$codename-backports")
      kernel_origin="the kernel of Debian $codename's backports"
      ;;
    *) die "no kernel named $name (linux6_1, linux6_12, host)" ;;
  esac
  [[ -n $meta ]] || die "apt knows no linux-image-amd64 for $name (apt-get update?)"
  package=$(apt-cache show "linux-image-amd64=$meta" |
    sed -n 's/^Depends: \(linux-image-[^ ,]*\).*/\1/p' | head -1)
  [[ -n $package ]] || die "linux-image-amd64 $meta names no kernel package"
  local want=${name#linux} && want=${want/_/.}
  [[ $package == linux-image-$want.* ]] ||
    die "$name: the $kernel_origin is $package, not Linux $want"
  "${sudo[@]}" mkdir -p "$cache"
  deb=$(find "$cache" -maxdepth 1 -name "${package}_*.deb" -print -quit)
  if [[ -z $deb ]]; then
    say "downloading $package ($meta)"
    (cd "$cache" && "${sudo[@]}" apt-get download -q -o APT::Sandbox::User=root \
      "$package=$meta" >/dev/null)
    deb=$(find "$cache" -maxdepth 1 -name "${package}_*.deb" -print -quit)
    [[ -n $deb ]] || die "apt-get download $package=$meta left no package in $cache"
  fi
  root=$cache/${package}.unpacked
  if [[ ! -e $root/.complete ]]; then
    "${sudo[@]}" rm -rf "$root"
    "${sudo[@]}" dpkg-deb -x "$deb" "$root"
    "${sudo[@]}" touch "$root/.complete"
  fi
  kernel_image=$(find "$root/boot" -name 'vmlinuz-*' -print -quit)
  kernel_release=${kernel_image##*/vmlinuz-}
  kernel_modules=$root/lib/modules/$kernel_release
  [[ -r $kernel_image && -d $kernel_modules ]] || die "$deb holds no kernel and modules"
}

# The initramfs for the kernel fetched: static busybox, the modules (each after
# those it depends on, decompressed) and an init that sets up the guest.
make_initramfs() {
  local dir=$1 out=$2 initramfs=$3
  rm -rf "$dir" && mkdir -p "$dir"/{bin,dev,proc,sys,modules}
  cp /bin/busybox "$dir/bin/busybox"
  declare -A path_of=() loaded=()
  local file name
  while IFS= read -r file; do
    name=${file##*/} && name=${name%%.ko*} && name=${name//-/_}
    path_of[$name]=$file
  done < <(find "$kernel_modules/kernel" -name '*.ko*')
  local order=()
  load() {
    local name=${1//-/_} file plain depends dep
    [[ -n ${loaded[$name]:-} ]] && return 0
    loaded[$name]=1
    file=${path_of[$name]:-}
    if [[ -z $file ]]; then
      grep -qE "/${name//_/[-_]}\.ko" "$kernel_modules/modules.builtin" ||
        die "Linux $kernel_release has no module $name, built in or not"
      return 0
    fi
    plain=$dir/modules/$name.ko
    case $file in
      *.xz) xz -dc "$file" >"$plain" ;;
      *.zst) zstd -qdc "$file" >"$plain" ;;
      *.gz) gzip -dc "$file" >"$plain" ;;
      *) cp "$file" "$plain" ;;
    esac
    depends=$(tr '\0' '\n' <"$plain" | sed -n 's/^depends=//p' | head -1)
    for dep in ${depends//,/ }; do load "$dep"; done
    order+=("$name.ko")
  }
  for name in "${guest_modules[@]}"; do load "$name"; done
  printf '%s\n' "${order[@]}" >"$dir/modules/order"
  cat >"$dir/init" <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
fail() { echo "test-kernels guest: \$*"; poweroff -f; }
while read -r module; do insmod "/modules/\$module" || fail "cannot load \$module"; done </modules/order
mkdir -p /lower /rw /new
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=512000 kitroot /lower ||
  fail "cannot mount the host's root"
# Only what the run writes outside /tmp lands here (ctest's logs, accounts).
mount -t tmpfs -o size=512m,mode=0755 rw /rw
mkdir /rw/upper /rw/work
mount -t overlay -o lowerdir=/lower,upperdir=/rw/upper,workdir=/rw/work overlay /new ||
  fail "cannot lay the overlay"
mount -t 9p -o trans=virtio,version=9p2000.L,cache=none,msize=512000 kitout "/new$out" ||
  fail "cannot mount the share for the results"
# /tmp on a disk, as on Debian 12: a file's page cache there can be dropped.
# The disk shows once its driver has probed it.
for tick in \$(seq 100); do [ -b /dev/vda ] && break; usleep 100000; done
mount -t ext4 /dev/vda /new/tmp || fail "cannot mount the scratch disk"
chmod 1777 /new/tmp
# Each on an empty file system of its own: the host's root holds the host's
# own /proc, /sys and /dev, which must not show when a test unmounts them.
for place in /new/proc /new/sys /new/dev; do mount -t tmpfs -o ro,size=4k,mode=0555 none "\$place"; done
mount -t proc proc /new/proc
mount -t sysfs sysfs /new/sys
mount -t devtmpfs devtmpfs /new/dev
mkdir -p /new/dev/pts /new/dev/shm
mount -t devpts devpts /new/dev/pts
mount -t tmpfs -o mode=1777 shm /new/dev/shm
ln -sfn /proc/self/fd /new/dev/fd
ln -sfn /proc/self/fd/0 /new/dev/stdin
ln -sfn /proc/self/fd/1 /new/dev/stdout
ln -sfn /proc/self/fd/2 /new/dev/stderr
mount -t cgroup2 -o nsdelegate cgroup2 /new/sys/fs/cgroup || fail "no cgroup v2"
mount -t tmpfs -o mode=0755 run /new/run
ip link set lo up
hostname kit-guest
echo booted >"/new$out/booted"
# The tests run in process group 0, as anything started straight by init.
# Their root is /new moved onto / in a mount namespace of their own, not a
# chroot: the kernel refuses user namespaces to a chrooted process, and the
# box of an unprivileged account needs one. (/bin/busybox is the host's once
# the move is made.)
unshare -m sh -c 'cd /new && mount --move . / && exec /bin/busybox chroot . /bin/bash "\$0" --guest "\$1"' \
  "$repository/scripts/test-kernels.sh" "$out/guest.conf"
sync
poweroff -f
EOF
  chmod +x "$dir/init"
  (cd "$dir" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$initramfs"
}

# Whether KVM can run a guest here: /dev/kvm usable and a processor with
# hardware virtualisation (a paravirtual hypervisor's /dev/kvm may run only
# kernels made for it, and shows neither flag).
kvm_usable() {
  [[ -r /dev/kvm && -w /dev/kvm ]] && grep -qwE 'vmx|svm' /proc/cpuinfo
}

# Boots the guest of kernel `name` with accelerator $1; 0 when it ran to its
# end, 3 when it did not boot in time, 4 when it ran out of time.
boot_guest() {
  local use=$1 guest_dir=$2 out=$3
  local console=$guest_dir/console.log boot_limit limit
  local -a machine
  if [[ $use == kvm ]]; then
    machine=(-accel kvm -cpu host)
    boot_limit=120 limit=$((${timeout_minutes:-15} * 60))
  else
    machine=(-accel tcg,thread=multi -cpu max)
    boot_limit=600 limit=$((${timeout_minutes:-40} * 60))
  fi
  rm -f "$out"/{booted,facts.txt,dmesg.txt}
  rm -f "$out"/{ctest,ctest-unprivileged}.{log,status} "$out"/{junit,junit-unprivileged}.xml
  rm -f "$guest_dir/tmp.img"
  truncate -s 4G "$guest_dir/tmp.img"
  mkfs.ext4 -q -F "$guest_dir/tmp.img"
  : >"$console"
  local started=$SECONDS
  qemu-system-x86_64 -nodefaults -no-user-config -display none -no-reboot \
    "${machine[@]}" -smp "$cpus" -m "$memory" \
    -kernel "$kernel_image" -initrd "$guest_dir/initramfs.gz" \
    -append "console=ttyS0 loglevel=2 panic=-1 no_timer_check cgroup_no_v1=all" \
    -serial "file:$console" \
    -virtfs local,path=/,mount_tag=kitroot,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$out,mount_tag=kitout,security_model=none,multidevs=remap" \
    -drive "file=$guest_dir/tmp.img,format=raw,if=virtio,cache=unsafe" </dev/null &
  local qemu=$!
  tail -n +1 -s 1 -f --pid="$qemu" "$console" | sed -u 's/\r$//' &
  local streamer=$! verdict=0
  while kill -0 "$qemu" 2>/dev/null; do
    if [[ ! -e $out/booted ]] && ((SECONDS - started > boot_limit)); then
      verdict=3
    elif ((SECONDS - started > limit)); then
      verdict=4
    fi
    if ((verdict)); then
      kill "$qemu" 2>/dev/null || true
      break
    fi
    sleep 2
  done
  wait "$qemu" || true
  wait "$streamer" || true
  rm -f "$guest_dir/tmp.img"
  guest_seconds=$((SECONDS - started))
  return "$verdict"
}

# Counts of the guest's junit file, and the lists of skipped and failed tests.
read_results() {
  python3 - "$1" <<'EOF'
import sys, xml.etree.ElementTree as tree

passed = failed = skipped = emulated = 0
lines = []
for case in tree.parse(sys.argv[1]).getroot().iter("testcase"):
    name = case.get("name").split("  # ")[0]
    output = case.findtext("system-out") or ""
    if case.find("failure") is not None or case.get("status") == "fail":
        failed += 1
        lines.append(f"  FAILED   {name}")
    elif case.get("status") == "notrun":
        if "[  SKIPPED ]" not in output:
            failed += 1
            lines.append(f"  NOT RUN  {name}")
            continue
        skipped += 1
        why = output.split(": Skipped\n", 1)[-1].split("\n", 1)[0] if ": Skipped\n" in output else ""
        if why.startswith("emulated processor"):
            emulated += 1
            lines.append(f"  skipped (emulated processor)  {name}: {why}")
        else:
            lines.append(f"  skipped  {name}: {why}")
    else:
        passed += 1
print(passed, failed, skipped, emulated)
print("\n".join(lines))
EOF
}

if [[ -z $accel ]]; then
  if kvm_usable; then accel=kvm; else accel=tcg; fi
fi
[[ $accel == kvm || $accel == tcg ]] || die "--accel takes kvm or tcg"
if [[ $accel == tcg ]]; then
  why="no processor flag vmx or svm"
  [[ -e /dev/kvm ]] || why="no /dev/kvm"
  say "KVM not usable here ($why): the guests' processors are emulated"
fi

mkdir -p "$work"
total_passed=0 total_failed=0 total_skipped=0
summaries=()
for name in $kernels; do
  guest_dir=$work/$name
  out=$guest_dir/out
  mkdir -p "$out"
  if ! fetch_kernel "$name"; then
    say "$name: $kernel_origin has no image in /boot or no modules here; not tested"
    continue
  fi
  make_initramfs "$guest_dir/initramfs" "$out" "$guest_dir/initramfs.gz"
  printf '%s=%q\n' build "$build" out "$out" excluded "$excluded_labels" tests "$tests" jobs "$jobs" \
    unprivileged "$unprivileged_labels" >"$out/guest.conf"
  use=$accel
  say "booting Linux $kernel_release ($kernel_origin), cgroup v2 only, $cpus processors" \
    "($([[ $use == kvm ]] && echo KVM || echo emulated)), $memory MiB, $jobs tests at once"
  status=0
  boot_guest "$use" "$guest_dir" "$out" || status=$?
  if ((status == 3)) && [[ $use == kvm ]]; then
    say "$name: no boot under KVM within its time; again with an emulated processor"
    use=tcg
    status=0
    boot_guest "$use" "$guest_dir" "$out" || status=$?
  fi
  machine="$([[ $use == kvm ]] && echo KVM || echo "emulated processor"), $cpus processors"
  echo
  say "Linux $kernel_release ($kernel_origin), cgroup v2 only, $machine:" \
    "$((guest_seconds / 60)) min $((guest_seconds % 60)) s"
  if [[ -s $out/facts.txt ]]; then sed 's/^/  /' "$out/facts.txt"; fi
  for run in root unprivileged; do
    if [[ $run == root ]]; then
      junit=$out/junit.xml status_file=$out/ctest.status who="$name as root"
    else
      junit=$out/junit-unprivileged.xml status_file=$out/ctest-unprivileged.status
      who="$name unprivileged"
    fi
    if ((status == 0)) && [[ -s $junit ]]; then
      results=$(read_results "$junit")
      read -r passed failed skipped emulated <<<"${results%%$'\n'*}"
      details=${results#*$'\n'}
      [[ $results == *$'\n'* ]] || details=
      if [[ -n $details ]]; then printf '%s\n' "$details"; fi
      if ((failed == 0)) && [[ $(cat "$status_file" 2>/dev/null) != 0 ]]; then
        say "$who: ctest ended with status $(cat "$status_file" 2>/dev/null) though no test failed"
        failed=1
      fi
      say "$who: $skipped skipped, $emulated of them for the emulated processor;" \
        "the guest's log and results are in $out"
    else
      case $status in
        3) say "$who: the guest did not boot; its console is in $guest_dir/console.log" ;;
        4) say "$who: the guest ran out of its time; its console is in $guest_dir/console.log" ;;
        *) say "$who: the guest ended without results; its console is in $guest_dir/console.log" ;;
      esac
      passed=0 failed=1 skipped=0
    fi
    summaries+=("$who: $passed passed, $failed failed, $skipped skipped")
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed))
    total_skipped=$((total_skipped + skipped))
  done
done

((${#summaries[@]})) || die "no kernel of the matrix could be tested"
echo
printf '%s\n' "${summaries[@]}"
echo "kernels: $total_passed passed, $total_failed failed, $total_skipped skipped"
((total_failed == 0))
