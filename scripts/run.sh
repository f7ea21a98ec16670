#!/usr/bin/env bash
# Builds and starts zekadmin in its program folder: ~/zekadmin (~/zekadmin-data
# for a checkout that is or lies in ~/zekadmin), or the folder named as the
# argument (or by $ZEK_RUN_DIR), for instance an existing ./program. The folder
# is made on the first run; later runs refresh only the programs and the
# templates and keep every working file (users, sites, databases, ZEK.ini,
# jobs.log).
# Usage: run.sh [program folder]
set -euo pipefail
if [ $# -gt 1 ]; then
  echo "usage: $0 [program folder]" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
folder="$(bash "$root/scripts/program-folder.sh" "$@")"
echo "Program folder: $folder"
export ZEK_BUILD_DIR="${ZEK_BUILD_DIR:-$root/build-run}"
bash "$root/scripts/build.sh" -DZEK_BUILD_TESTS=OFF -DZEK_BUILD_BENCH=OFF
build="$ZEK_BUILD_DIR"
bash "$root/scripts/install-program.sh" "$build/program" "$folder"
echo "Program folder: $folder"
if [ -x "$folder/zekadmin" ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" = "" ]; then
    exec xvfb-run -a "$folder/zekadmin"
  fi
  exec "$folder/zekadmin"
fi
