#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, only
# when one of them is missing: once everything is installed it needs neither the
# network nor root. Without root or sudo it names the missing packages and stops.
#   --fuzz  also clang and its libFuzzer, for scripts/fuzz.sh
set -euo pipefail
PKGS=(build-essential cmake ninja-build pkg-config lld
      qt6-base-dev qt6-serialport-dev libgl-dev
      libsqlite3-dev sqlite3 libssl-dev libcups2-dev
      googletest libgtest-dev libgmock-dev libbenchmark-dev
      xvfb xauth poppler-utils xdg-utils)
for arg in "$@"; do
  case "$arg" in
    --fuzz) PKGS+=(clang libclang-rt-14-dev) ;;
    *) echo "usage: $0 [--fuzz]" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    SUDO=(sudo)
  elif command -v sudo >/dev/null 2>&1 && [ -t 0 ]; then
    SUDO=(sudo)   # asks for the password on the terminal
  else
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Install them as root (apt-get install ${missing[*]}) and run this again." >&2
    exit 1
  fi
fi
echo "Installing: ${missing[*]}"
"${SUDO[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq "${missing[@]}"
