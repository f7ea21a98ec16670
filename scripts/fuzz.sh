#!/usr/bin/env bash
# Fuzzes every parser of outside bytes: builds the targets of tests/fuzz with
# clang's libFuzzer (and the sanitizers) into build-fuzz/ (or
# $ZEK_FUZZ_BUILD_DIR) and runs each for the given seconds (default 60),
# $ZEK_FUZZ_PARALLEL (default 2) at a time.
#
#   bash scripts/fuzz.sh [seconds] [target...]
#
# Each target starts from its seed corpus, tests/fuzz/corpus/<name>, and grows
# its own in build-fuzz/corpus/<name>. A crash, a sanitizer report, a broken
# property or a hang stops the target and leaves the input in
# build-fuzz/artifacts/. An input taking more processor time than
# $ZEK_FUZZ_SLOW_MS under the sanitizers (default 45 times the plain limit:
# they make code 20 to 45 times slower) is kept there too, as
# <name>-slow-<hash>, and the target goes on. Afterwards every corpus and
# artifact is replayed in the plain build, which judges speed: no input may
# take more than $ZEK_FUZZ_LIMIT_MS (default 10 ms) of processor time, or
# its target's own limit below. The run fails when any of this failed; it
# prints the executions of each target.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
bash "$root/scripts/setup.sh" --fuzz

build="${ZEK_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${ZEK_JOBS:-$(nproc)}"
parallel="${ZEK_FUZZ_PARALLEL:-2}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZEK_FUZZ=ON -DZEK_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzz_targets -j"$jobs"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for d in "$root"/tests/fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi
mkdir -p "$build/artifacts" "$build/logs"

limit="${ZEK_FUZZ_LIMIT_MS:-10}"
slow_ms="${ZEK_FUZZ_SLOW_MS:-}"
# Targets whose parser itself costs more than the common limit: the legacy
# split copies, compacts and installs three databases and SiteConfig.mdb,
# 20 to 60 ms in the plain build whatever the file holds; the table checks
# make, copy and open three database files for each input, 4 to 13 ms.
declare -A own_limit=([legacy_split]=100 [verify_tables]=25)
limit_of() { echo "${own_limit[$1]:-$limit}"; }
export ASAN_OPTIONS="detect_leaks=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

fuzz_one() {
  local t="$1"
  mkdir -p "$build/corpus/$t"
  if ZEK_FUZZ_SLOW_MS="${slow_ms:-$(($(limit_of "$t") * 45))}" ZEK_FUZZ_SLOW_PREFIX="$build/artifacts/$t-slow-" "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
      "$build/corpus/$t" "$root/tests/fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1; then
    echo "ok" >"$build/logs/$t.status"
  else
    echo "FAILED" >"$build/logs/$t.status"
  fi
}

running=0
for t in "${targets[@]}"; do
  rm -f "$build/logs/$t.status"
  fuzz_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

# The plain build replays every corpus and times it.
bash "$root/scripts/build.sh" >/dev/null
plain="${ZEK_BUILD_DIR:-$root/build}"
failed=0
printf '%-18s %14s  %-8s %s\n' target executions fuzzing "slowest input (plain build)"
for t in "${targets[@]}"; do
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$' || echo "?")
  status=$(cat "$build/logs/$t.status" 2>/dev/null || echo "FAILED")
  [ "$status" = ok ] || failed=1
  inputs=("$build/corpus/$t" "$root/tests/fuzz/corpus/$t")
  for a in "$build/artifacts/$t-"*; do [ -e "$a" ] && inputs+=("$a"); done
  if slowest=$("$plain/tests/fuzz/fuzz_$t" --slowest "$(limit_of "$t")" "${inputs[@]}" 2>&1 | grep '^slowest'); then
    :
  else
    failed=1
    slowest="${slowest:-replay FAILED} (limit $(limit_of "$t") ms)"
  fi
  printf '%-18s %14s  %-8s %s\n' "$t" "$execs" "$status" "${slowest#slowest: }"
done
if [ "$failed" != 0 ]; then
  echo "Fuzzing found faults: see $build/logs and $build/artifacts" >&2
  exit 1
fi
