#!/usr/bin/env bash
# Builds everything and runs every test suite.
#   --sanitize  builds into build-sanitize/ (or $ZEK_BUILD_DIR) with AddressSanitizer
#               and UndefinedBehaviorSanitizer, without the benchmarks, and runs the
#               suites there: any report fails the suite.
#   --werror    any compiler warning fails the build (as CI builds).
# Both builds keep only the line tables of the debug information (enough for
# backtraces and the sanitizers' reports), far cheaper to compile and link. Both
# compile each target's sources in batches (ZEK_UNITY_BUILD; the top
# CMakeLists.txt says how to keep a file out of its batch), the sanitizer build
# at -O1 (the suites' own code at -O0), and both link with lld, far faster than
# ld over the many test programs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sanitize=0
werror=OFF
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    --werror) werror=ON ;;
    *) echo "usage: $0 [--sanitize] [--werror]" >&2; exit 2 ;;
  esac
done
if [ "$sanitize" = 1 ]; then
  export ZEK_BUILD_DIR="${ZEK_BUILD_DIR:-$root/build-sanitize}"
  # Qt keeps caches and plugins alive until exit, which would drown the leak
  # report in its own allocations; every other check stays on, and the build's
  # own generators (templates, reports) run under the same options.
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  bash "$root/scripts/build.sh" -DZEK_SANITIZE=ON -DZEK_BUILD_BENCH=OFF -DZEK_WERROR="$werror" -DZEK_DEBUG_INFO=lines \
    -DZEK_UNITY_BUILD=ON -DZEK_LINKER=lld
else
  bash "$root/scripts/build.sh" -DZEK_WERROR="$werror" -DZEK_DEBUG_INFO=lines -DZEK_UNITY_BUILD=ON -DZEK_LINKER=lld
fi
build="${ZEK_BUILD_DIR:-$root/build}"
cd "$build"
jobs="${ZEK_JOBS:-$(nproc)}"
# The plain suites mostly wait on disk syncs, not on a core: twice as many
# side by side keep the cores busy. The sanitizer suites stay at one a core.
[ "$sanitize" = 1 ] || jobs=$((2 * jobs))
# The suites' temporary folders go to memory when /dev/shm is a tmpfs with
# room: the kill and power-cut tests sync every record, and on a disk they
# wait on those syncs far longer than they compute. The folder goes with the
# run, however it ends.
shm_free_kb=$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }' || true)
if [ "$(stat -f -c %T /dev/shm 2>/dev/null || true)" = tmpfs ] && [ -w /dev/shm ] \
   && [ "${shm_free_kb:-0}" -ge $((2 * 1024 * 1024)) ]; then
  suites_tmp="$(mktemp -d /dev/shm/zek-suites.XXXXXX)"
  # Open to every user as /tmp is: the shared-folder tests act as another user.
  chmod 1777 "$suites_tmp"
  trap 'rm -rf "$suites_tmp"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  export TMPDIR="$suites_tmp"
fi
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs"
