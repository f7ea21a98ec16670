#!/usr/bin/env bash
# Fuzzes every parser of outside bytes: builds the targets of tests/fuzz with
# clang's libFuzzer (and the sanitizers) into build-fuzz/ (or
# $ZEK_FUZZ_BUILD_DIR) and runs each for the given seconds (default 60),
# $ZEK_FUZZ_PARALLEL (default 2) at a time.
#
#   bash scripts/fuzz.sh [seconds] [target...]
#   bash scripts/fuzz.sh --breaks [seconds] [target...]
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
# its target's own limit below, on a quiet machine. A busy machine slows
# processor time too, so the replay times a fixed reference beside the
# inputs and divides an input's time by how much slower than quiet the
# reference runs at that moment (the load printed); an input over the limit
# is timed again, run for run beside the reference, before it counts. A
# replay's figure is its slowest input's (each input the best of three
# runs); each target is replayed three times, spread over the whole replay
# of all targets, and judged by the middle of its three figures (when the
# first two agree, the third is not run). The run fails when any of this
# failed; it prints the executions of each target.
#
# With --breaks (by hand, never in CI) it checks that the targets still see
# faults: each target keeps one deliberate one-line fault beside it,
# tests/fuzz/breaks/<target>.patch. Each is applied in turn to a copy of the
# tree (build-fuzz/breaks/tree, never the working tree), its target built
# and fuzzed from its seed corpus for the given seconds (default 120), one
# at a time; a break is caught when the target reports a broken property (or
# a sanitizer does) within that time. It prints which breaks were caught and
# which were not, and fails when one was not.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
breaks=0
if [ "${1:-}" = "--breaks" ]; then
  breaks=1
  shift
fi
seconds="${1:-$([ "$breaks" = 1 ] && echo 120 || echo 60)}"
shift || true
bash "$root/scripts/setup.sh" --fuzz

build="${ZEK_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${ZEK_JOBS:-$(nproc)}"
parallel="${ZEK_FUZZ_PARALLEL:-2}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}"
  # The copy the breaks are built in shares the tree's objects: their debug
  # information would otherwise hash each build folder's own path.
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# A target's dictionary of the words its input is made of, where it has one.
dict_of() { [ -f "$root/tests/fuzz/dicts/$1.dict" ] && echo "-dict=$root/tests/fuzz/dicts/$1.dict"; true; }
configure() {
  CC=clang CXX=clang++ cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZEK_FUZZ=ON -DZEK_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
}
export ASAN_OPTIONS="detect_leaks=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

# The copy the breaks are applied to: the working tree's files (tracked and
# new), each copied only when it differs, so that a file copied gets a new
# time and is built again while the others' builds stay.
sync_copy() {
  local copy="$1" f
  mkdir -p "$copy"
  (cd "$root" && git ls-files -z --cached --others --exclude-standard) >"$copy.files"
  while IFS= read -r -d '' f; do
    [ -f "$root/$f" ] || continue
    if ! cmp -s "$root/$f" "$copy/$f"; then
      mkdir -p "$copy/$(dirname "$f")"
      cp "$root/$f" "$copy/$f"
    fi
  done <"$copy.files"
  # Files since removed from the tree go from the copy too.
  (cd "$copy" && find . -path ./build-fuzz -prune -o -type f -print0) | while IFS= read -r -d '' f; do
    f="${f#./}"
    grep -qzxF -- "$f" "$copy.files" || rm -f "$copy/$f"
  done
}

run_breaks() {
  local copy="$build/breaks/tree" out="$build/breaks/runs" patch t line caught=0 missed=0
  local -a targets=("$@") breaks=() report=()
  local name b
  # A target's faults: <target>.patch and any <target>+<what>.patch.
  for patch in "$root"/tests/fuzz/breaks/*.patch; do
    name="$(basename "$patch" .patch)"
    if [ ${#targets[@]} -eq 0 ]; then
      breaks+=("$name")
    else
      for t in "${targets[@]}"; do [ "${name%%+*}" = "$t" ] && breaks+=("$name"); done
    fi
  done
  sync_copy "$copy"
  configure "$copy" "$copy/build-fuzz"
  mkdir -p "$out"
  for b in "${breaks[@]}"; do
    patch="$root/tests/fuzz/breaks/$b.patch"
    t="${b%%+*}"
    local what
    what="$(head -n 1 "$patch")"
    if ! (cd "$copy" && patch -p1 -s --no-backup-if-mismatch <"$patch") >"$out/$b.patch.log" 2>&1; then
      report+=("$(printf '%-18s %s\n%18s %s' "$b" "$what" "" "DOES NOT APPLY (see $out/$b.patch.log)")")
      missed=$((missed + 1))
      sync_copy "$copy"
      continue
    fi
    local result
    if ! cmake --build "$copy/build-fuzz" --target "fuzz_$t" -j"$jobs" >"$out/$b.build.log" 2>&1; then
      result="DOES NOT BUILD"
    else
      rm -rf "${out:?}/$b" && mkdir -p "$out/$b/corpus"
      local start=$SECONDS
      # shellcheck disable=SC2046
      if "$copy/build-fuzz/tests/fuzz/fuzz_$t" $(dict_of "$t") -max_total_time="$seconds" -max_len=65536 -timeout=10 \
          -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/$b/" \
          "$out/$b/corpus" "$root/tests/fuzz/corpus/$t" >"$out/$b/log" 2>&1; then
        result="not caught in ${seconds} s"
      elif line="$(grep -m 1 -A 1 -E 'property broken|ERROR: (Address|Undefined)Sanitizer|runtime error|terminate called' "$out/$b/log")"; then
        # The property and the first line of its detail.
        line="$(printf '%s' "$line" | sed -e 's/^ *//' | tr '\n' ' ' | cut -c 1-200)"
        result="caught in $((SECONDS - start)) s: ${line#*: }"
      else
        result="stopped without a broken property (see $out/$b/log)"
      fi
    fi
    # The file the patch touched gets the tree's text back, with a new time,
    # so that it is built again.
    sync_copy "$copy"
    case "$result" in
      caught*) caught=$((caught + 1)) ;;
      *) missed=$((missed + 1)) ;;
    esac
    report+=("$(printf '%-18s %s\n%18s %s' "$b" "$what" "" "$result")")
  done
  printf '%s\n' "${report[@]}"
  echo "$caught caught, $missed not"
  [ "$missed" = 0 ]
}

if [ "$breaks" = 1 ]; then
  run_breaks "$@"
  exit $?
fi

configure "$root" "$build"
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
# make, copy and open three database files for each input, 4 to 13 ms; the
# table replies are stored twice and every table they reach is read back
# for its checks, 4 to 10 ms.
declare -A own_limit=([legacy_split]=100 [verify_tables]=25 [table_replies]=15)
limit_of() { echo "${own_limit[$1]:-$limit}"; }

fuzz_one() {
  local t="$1"
  mkdir -p "$build/corpus/$t"
  if ZEK_FUZZ_SLOW_MS="${slow_ms:-$(($(limit_of "$t") * 45))}" ZEK_FUZZ_SLOW_PREFIX="$build/artifacts/$t-slow-" "$build/tests/fuzz/fuzz_$t" $(dict_of "$t") -max_total_time="$seconds" -max_len=65536 -timeout=10 \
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

# The plain build replays every corpus and times it, three times over.
bash "$root/scripts/build.sh" >/dev/null
plain="${ZEK_BUILD_DIR:-$root/build}"
failed=0

# One replay of a target's corpora and artifacts: "<ms> <load> <slowest
# input>", or nothing when a property broke in the plain build.
replay() {
  local t="$1" a
  local -a inputs=("$build/corpus/$t" "$root/tests/fuzz/corpus/$t")
  for a in "$build/artifacts/$t-"*; do [ -e "$a" ] && inputs+=("$a"); done
  "$plain/tests/fuzz/fuzz_$t" --slowest "$(limit_of "$t")" "${inputs[@]}" 2>>"$build/logs/$t.replay.log" |
    sed -n 's/^slowest: \([0-9.]*\) ms at a load of \([0-9.]*\) (\(.*\))$/\1 \2 \3/p' || true
}
over() { awk -v ms="$1" -v limit="$2" 'BEGIN { exit !(ms > limit) }'; }

declare -A figures=() loads_of=() inputs_of=() broken=()
for round in 1 2 3; do
  for t in "${targets[@]}"; do
    [ -n "${broken[$t]:-}" ] && continue
    if [ "$round" = 3 ]; then
      read -r -a got <<<"${figures[$t]}"
      # Two replays on the same side of the limit decide it.
      if over "${got[0]}" "$(limit_of "$t")"; then first=1; else first=0; fi
      if over "${got[1]}" "$(limit_of "$t")"; then second=1; else second=0; fi
      [ "$first" = "$second" ] && continue
    fi
    [ "$round" = 1 ] && rm -f "$build/logs/$t.replay.log"
    line="$(replay "$t")"
    if [ -z "$line" ]; then
      broken[$t]=1
      continue
    fi
    read -r ms load input <<<"$line"
    figures[$t]+="$ms "
    loads_of[$t]+="$load "
    inputs_of[$t]+="$input"$'\n'
  done
done

printf '%-18s %14s  %-8s %s\n' target executions fuzzing "slowest input (plain build, middle of three replays, time over load)"
for t in "${targets[@]}"; do
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$' || echo "?")
  status=$(cat "$build/logs/$t.status" 2>/dev/null || echo "FAILED")
  [ "$status" = ok ] || failed=1
  limit_t="$(limit_of "$t")"
  if [ -n "${broken[$t]:-}" ]; then
    failed=1
    slowest="replay FAILED (see $build/logs/$t.replay.log)"
  else
    # The middle figure; of two that agree, the one nearer the limit, for
    # which the verdict holds whatever a third would have been.
    read -r -a got <<<"${figures[$t]}"
    read -r -a loads <<<"${loads_of[$t]}"
    mapfile -t paths <<<"${inputs_of[$t]%$'\n'}"
    order=$(for i in "${!got[@]}"; do echo "${got[$i]} $i"; done | sort -g | awk '{print $2}' | tr '\n' ' ')
    read -r -a order <<<"$order"
    if [ "${#got[@]}" = 3 ]; then
      pick="${order[1]}"
    elif over "${got[0]}" "$limit_t"; then
      pick="${order[0]}"
    else
      pick="${order[1]}"
    fi
    slowest="$(printf '%.2f ms (%s) of %s ms, at loads of %s' "${got[$pick]}" "${paths[$pick]}" \
      "$(echo "${got[*]}" | tr ' ' '/')" "$(echo "${loads[*]}" | tr ' ' '/')")"
    if over "${got[$pick]}" "$limit_t"; then
      failed=1
      slowest="$slowest, over the limit of $limit_t ms"
    fi
  fi
  printf '%-18s %14s  %-8s %s\n' "$t" "$execs" "$status" "$slowest"
done
if [ "$failed" != 0 ]; then
  echo "Fuzzing found faults: see $build/logs and $build/artifacts" >&2
  exit 1
fi
