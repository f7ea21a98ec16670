#!/usr/bin/env bash
# The README's check of a backup with sqlite3: without the programs' collation
# sqlite3 stops at the first text comparison; with zektext loaded from the
# program folder the integrity check says ok and a key is found as the
# program finds it.
set -euo pipefail
program="$1"   # the build's program folder: zektext.so and the templates
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v sqlite3 >/dev/null || fail "no sqlite3 (Debian package sqlite3, installed by scripts/setup.sh)"

backup="$work/siteconfig.mdb"
cp "$program/siteconfig-proto.mdb" "$backup"

out="$(sqlite3 "$backup" 'PRAGMA integrity_check' 2>&1)" && fail "checked without the collation: $out"
grep -qF "no such collation sequence: ZEKTEXT" <<<"$out" || fail "unexpected failure: $out"

out="$(sqlite3 -cmd ".load $program/zektext" "$backup" 'PRAGMA integrity_check' 2>&1)" || fail "check failed: $out"
[ "$out" = "ok" ] || fail "integrity check of a sound copy: $out"
out="$(sqlite3 -cmd ".load $program/zektext" "$backup" "SELECT \"Site Description\" FROM Sites WHERE \"Site Number\" = '1'" 2>&1)" \
  || fail "lookup failed: $out"
[ "$out" = "Default" ] || fail "lookup of site 1 gave: $out"
out="$(sqlite3 -cmd ".load $program/zektext" "$backup" "SELECT \"Site Number\" FROM Sites WHERE \"Site Description\" = 'DEFAULT'" 2>&1)" \
  || fail "lookup failed: $out"
[ "$out" = "1" ] || fail "a description is found without regard to case, as the program finds it: $out"

# A damaged copy is not ok: the page of a table's rows overwritten.
cp "$program/Trans-proto.mdb" "$work/Trans.mdb"
size="$(sqlite3 "$work/Trans.mdb" 'PRAGMA page_size')"
root="$(sqlite3 "$work/Trans.mdb" "SELECT rootpage FROM sqlite_schema WHERE type = 'table' AND name = 'Transactions'")"
[ -n "$root" ] || fail "no Transactions table in the template"
printf '\x0d\x00\x00\x00\x09\xff\xff' | dd of="$work/Trans.mdb" bs=1 seek=$(( size * (root - 1) )) conv=notrunc status=none
out="$(sqlite3 -cmd ".load $program/zektext" "$work/Trans.mdb" 'PRAGMA integrity_check' 2>&1)" || true
[ "$out" != "ok" ] || fail "a damaged copy passed the check"
echo "ok"
