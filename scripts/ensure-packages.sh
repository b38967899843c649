#!/usr/bin/env bash
# The Debian packages of the groups named in scripts/packages.
#   scripts/ensure-packages.sh GROUP...          installs those that are missing
#   scripts/ensure-packages.sh --all             the same for every group
#   scripts/ensure-packages.sh --check GROUP...  only says which are missing
#   scripts/ensure-packages.sh --missing GROUP... prints the missing ones on one line
# Installing needs root or sudo; it does nothing when all are there.
# Package names may carry an architecture (wine32:i386), which adds it to
# dpkg.
set -euo pipefail
list="$(dirname "$0")/packages"

check=false
list_only=false
case "${1:-}" in
  --check) check=true; shift ;;
  --missing) list_only=true; shift ;;
  --all) set -- $(awk '!/^#/ && NF {print $1}' "$list" | sort -u) ;;
esac
[ $# -gt 0 ] || { echo "usage: $0 [--check] GROUP... | --all" >&2; exit 2; }

packages=()
for group in "$@"; do
  found=$(awk -v g="$group" '$1 == g {print $2}' "$list")
  [ -n "$found" ] || { echo "$0: no package group '$group' in $list" >&2; exit 2; }
  packages+=($found)
done

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if $list_only; then
  echo "${missing[*]}"
  exit 0
fi
[ ${#missing[@]} -eq 0 ] && exit 0

if $check; then
  echo "missing packages: ${missing[*]} (make setup SETUP_GROUPS=\"$*\" installs them)" >&2
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "missing packages: ${missing[*]}; install them as root (apt-get install ${missing[*]})" >&2
    exit 1
  fi
fi

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
for p in "${missing[@]}"; do
  case "$p" in
    *:*)
      arch=${p#*:}
      dpkg --print-foreign-architectures | grep -qx "$arch" || "${as_root[@]}" dpkg --add-architecture "$arch"
      ;;
  esac
done
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
