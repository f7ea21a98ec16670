#!/usr/bin/env bash
# Builds and starts zekadmin in ./program (or $ZEK_RUN_DIR). The folder is made on
# the first run; later runs refresh only the programs and the templates and keep
# every working file (users, sites, databases, ZEK.ini, jobs.log).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export ZEK_BUILD_DIR="${ZEK_BUILD_DIR:-$root/build-run}"
bash "$root/scripts/build.sh" -DZEK_BUILD_TESTS=OFF -DZEK_BUILD_BENCH=OFF
build="$ZEK_BUILD_DIR"
folder="${ZEK_RUN_DIR:-$root/program}"
bash "$root/scripts/install-program.sh" "$build/program" "$folder"
echo "Program folder: $folder"
if [ -x "$folder/zekadmin" ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" = "" ]; then
    exec xvfb-run -a "$folder/zekadmin"
  fi
  exec "$folder/zekadmin"
fi
