#!/usr/bin/env bash
# A fault found in review: zekadmin started from a folder inside a checkout
# (the build's own build/program, laid out "as installed") makes the
# operator's working files there without a word, where cleaning the checkout
# (git clean -xfd) deletes them. Expected: it refuses, or it says so.
set -euo pipefail
program="$1"   # the build's program folder
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

checkout="$work/checkout"
mkdir -p "$checkout"
git -C "$checkout" init -q
cp -a "$program" "$checkout/program"
# The logon window waits for the operator: the start-up is over by then.
rc=0
( cd "$checkout/program" && QT_QPA_PLATFORM=offscreen timeout 10 ./zekadmin ) >"$work/out" 2>&1 || rc=$?
[ -e "$checkout/program/siteconfig.mdb" ] || exit 0
grep -qi 'checkout' "$work/out" && exit 0
fail "the working files were made in $checkout/program, inside a checkout, without a word (exit $rc):
$(cat "$work/out")"
