#!/usr/bin/env bash
# Builds and starts zekadmin in its program folder: ~/zekadmin (~/zekadmin-data
# for a checkout that is or lies in ~/zekadmin), or the folder named as the
# argument (or by $ZEK_RUN_DIR). A folder in the checkout is refused, as
# cleaning the checkout would delete it, unless --in-checkout is given. The
# folder is made on the first run; later runs refresh only the programs and
# the templates and keep every working file (users, sites, databases,
# ZEK.ini, jobs.log).
# Usage: run.sh [--in-checkout] [program folder]
set -euo pipefail
usage() {
  echo "usage: $0 [--in-checkout] [program folder]" >&2
  exit 2
}
flags=()
if [ "${1:-}" = "--in-checkout" ]; then
  flags+=(--in-checkout)
  shift
fi
[ $# -le 1 ] || usage
case "${1:-}" in -*) usage ;; esac
root="$(cd "$(dirname "$0")/.." && pwd)"
folder="$(bash "$root/scripts/program-folder.sh" "${flags[@]}" "$@")"
echo "Program folder: $folder"
export ZEK_BUILD_DIR="${ZEK_BUILD_DIR:-$root/build-run}"
# In batches of files and linked with lld, as the test build is: far less
# time on a small machine than file by file.
bash "$root/scripts/build.sh" -DZEK_BUILD_TESTS=OFF -DZEK_BUILD_BENCH=OFF -DZEK_UNITY_BUILD=ON -DZEK_LINKER=lld
build="$ZEK_BUILD_DIR"
bash "$root/scripts/install-program.sh" "$build/program" "$folder"
echo "Program folder: $folder"
if [ -x "$folder/zekadmin" ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" = "" ]; then
    echo "No display here: zekadmin starts on an invisible screen (xvfb-run) and this command waits"
    echo "until it ends. Nothing will show. Stop it with Ctrl+C, or start it from a desktop session."
    exec xvfb-run -a "$folder/zekadmin"
  fi
  exec "$folder/zekadmin"
fi
