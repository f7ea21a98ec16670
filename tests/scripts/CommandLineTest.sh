#!/usr/bin/env bash
# Both programs take no arguments: "--help" prints what the program does, any
# other argument is refused with a usage line, and neither touches its folder.
set -euo pipefail
zekadmin="$1"
verify="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen

# A folder of an older installation: the programs beside a legacy database,
# which verify would split and back up if it ran its conversion.
cp "$zekadmin" "$work/zekadmin"
cp "$verify" "$work/verify"
printf 'legacy database' > "$work/zek.mdb"
printf 'site database' > "$work/Site1.mdb"
listing() {
  (cd "$work" && find . -mindepth 1 ! -name .out ! -name .err | sort \
     && find . -type f ! -name .out ! -name .err -exec sha1sum {} + | sort)
}
before="$(listing)"

for program in zekadmin verify; do
  # The guard only keeps a program that ignores its arguments from hanging the suite.
  for bad in --bogus -x "--help extra" /convert; do
    set +e
    # shellcheck disable=SC2086
    timeout 60 "$work/$program" $bad > "$work/.out" 2> "$work/.err" < /dev/null
    rc=$?
    set -e
    [ "$rc" -eq 2 ] || fail "$program $bad: exit code $rc, not 2"
    grep -qi "usage: $program" "$work/.err" || fail "$program $bad: no usage line"
    [ ! -s "$work/.out" ] || fail "$program $bad: printed on its output"
  done
  for help in --help -h; do
    set +e
    timeout 60 "$work/$program" "$help" > "$work/.out" 2> "$work/.err" < /dev/null
    rc=$?
    set -e
    [ "$rc" -eq 0 ] || fail "$program $help: exit code $rc"
    grep -qi "usage: $program" "$work/.out" || fail "$program $help: no usage line"
    grep -qi "no arguments" "$work/.out" || fail "$program $help: does not say what it takes"
  done
  rm -f "$work/.out" "$work/.err"
  [ "$(listing)" = "$before" ] || fail "$program changed its folder"
done
ls -A "$work" | grep -qi '\.bak$' && fail "a backup was written"
echo "ok"
