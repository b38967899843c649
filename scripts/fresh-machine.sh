#!/usr/bin/env bash
# The README's first steps on a fresh machine: a minimal Debian 12 root made
# here by debootstrap from the mirror that apt uses, the source tree copied
# in, and in it, as a newcomer would:
#   1. apt-get install git make (what the README asks for first);
#   2. make test before anything else: it must end with its summary;
#   3. cmake and g++ alone: the library with every default option, what
#      needs more left out with a line each;
#   4. make demo (which installs the group build), then the native tests
#      and their summary.
#   scripts/fresh-machine.sh ROOT        (JOBS: parallel jobs, default nproc)
# ROOT is made anew (removed first). Needs root, debootstrap and the mirror;
# the mounts live in a mount namespace of their own and go with it.
set -euo pipefail
root="$1"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
suite=bookworm

[ "$(id -u)" -eq 0 ] || { echo "$0: a fresh root needs root (debootstrap, chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "$0: debootstrap is missing (group fresh of scripts/packages)" >&2; exit 1; }

# The mirror that apt uses on this machine, so the root gets the same packages.
mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' 2>/dev/null \
         | grep -v security | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian/}

rm -rf "$root"
mkdir -p "$root"
step() { printf '\n== fresh machine: %s (%ss)\n' "$1" "$SECONDS"; }

step "debootstrap --variant=minbase $suite from $mirror"
debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 \
  || { tail -n 20 "$root.debootstrap.log"; exit 1; }
# apt's sources as this machine has them (updates and security too).
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  rm -f "$root/etc/apt/sources.list"
  cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The tree as committed, with the working tree's changes, but no build trees.
mkdir -p "$root/src/tavo"
git -C "$source_dir" ls-files -z --cached --others --exclude-standard \
  | (cd "$source_dir" && tar --null --no-recursion -T - -cf - 2>/dev/null) | tar -xf - -C "$root/src/tavo"

cat >"$root/fresh-steps.sh" <<'EOF'
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
cd /src/tavo
step() { printf '\n== fresh machine: %s\n' "$1"; }
for tool in git make cmake g++ python3; do
  if command -v "$tool" >/dev/null; then echo "a fresh root has $tool already"; exit 1; fi
done

step "apt-get install git make"
apt-get update -qq
apt-get install -y -qq --no-install-recommends git make ca-certificates >/dev/null

step "make test before make demo"
if make test >/tmp/test-first.log 2>&1; then
  cat /tmp/test-first.log; echo "make test passed with no tools to run it"; exit 1
fi
cat /tmp/test-first.log
tail -n 5 /tmp/test-first.log | grep -q '^  sanitizer  not run: ' \
  || { echo "make test did not end with its summary"; exit 1; }

step "the library with cmake and g++ alone"
apt-get install -y -qq --no-install-recommends cmake g++ >/dev/null
cmake -S . -B /tmp/alone -DTAVO_WERROR=ON
cmake --build /tmp/alone -j "$JOBS"
test -f /tmp/alone/libtavo.so.1 || { echo "no library built"; exit 1; }
grep -q 'GoogleTest not found' /tmp/alone/left-out.txt
grep -q 'CLI11 not found' /tmp/alone/left-out.txt

step "make demo"
make demo JOBS="$JOBS" CMAKE_FLAGS=-DTAVO_WERROR=ON
test -f tavo-demo/clean.hea

step "the native tests"
status=0
make test-native JOBS="$JOBS" CMAKE_FLAGS=-DTAVO_WERROR=ON || status=1
python3 scripts/test-summary.py "native=$PWD/build/junit.xml" || status=1
exit $status
EOF

step "in the fresh root"
unshare --mount --pid --fork --kill-child sh -c '
  set -e
  root="$1"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/dev/shm"
  mount -t tmpfs tmpfs "$root/tmp"
  exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 JOBS="$2" \
    bash /fresh-steps.sh
' sh "$root" "${JOBS:-$(nproc)}"
step "passed"
