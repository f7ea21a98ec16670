#!/usr/bin/env bash
# The run command's program folder: in the user's home unless one is named,
# made whole on the first run; a second run replaces the programs and
# templates and keeps every working file.
set -euo pipefail
install="$1"
choose="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

build="$work/build/program"
mkdir -p "$build/Reports"
printf 'program v1' > "$build/zekadmin"; chmod +x "$build/zekadmin"
printf 'verify v1' > "$build/verify"; chmod +x "$build/verify"
printf 'proto v1' > "$build/site-proto.mdb"
printf 'ini v1' > "$build/export-proto.ini"
printf 'report v1' > "$build/Reports/Fuel.rpt"

folder="$work/program"
bash "$install" "$build" "$folder"
[ "$(cat "$folder/zekadmin")" = "program v1" ] || fail "first run did not lay out the programs"
[ "$(cat "$folder/Reports/Fuel.rpt")" = "report v1" ] || fail "first run did not lay out sub-folders"

# The operator works: users, a site, transactions, settings, a log.
for f in siteconfig.mdb Site1.mdb Profile0.mdb Trans.mdb ZEK.ini jobs.log export.ini; do
  printf 'operator data %s' "$f" > "$folder/$f"
done
printf 'operator report' > "$folder/Reports/Fuel.rpt"

# A new build, and the run command again.
printf 'program v2' > "$build/zekadmin"
printf 'verify v2' > "$build/verify"
printf 'proto v2' > "$build/site-proto.mdb"
printf 'ini v2' > "$build/export-proto.ini"
printf 'proto new' > "$build/Trans-proto.mdb"
bash "$install" "$build" "$folder"

for f in siteconfig.mdb Site1.mdb Profile0.mdb Trans.mdb ZEK.ini jobs.log export.ini; do
  [ "$(cat "$folder/$f")" = "operator data $f" ] || fail "$f was not kept"
done
[ "$(cat "$folder/Reports/Fuel.rpt")" = "operator report" ] || fail "a file of a sub-folder was replaced"
[ "$(cat "$folder/zekadmin")" = "program v2" ] || fail "zekadmin was not refreshed"
[ "$(cat "$folder/verify")" = "verify v2" ] || fail "verify was not refreshed"
[ "$(cat "$folder/site-proto.mdb")" = "proto v2" ] || fail "a template was not refreshed"
[ "$(cat "$folder/export-proto.ini")" = "ini v2" ] || fail "export-proto.ini was not refreshed"
[ "$(cat "$folder/Trans-proto.mdb")" = "proto new" ] || fail "a new template was not added"
[ -x "$folder/zekadmin" ] || fail "zekadmin lost its execute permission"
ls -A "$folder" | grep -q '\.new\.' && fail "a temporary file was left behind"
# Which folder: the user's home by default, never the checkout the scripts
# lie in; the one named as an argument (a relative name from where the
# command is given, such as an existing ./program) or by ZEK_RUN_DIR.
checkout="$(cd "$(dirname "$choose")/.." && pwd)"
mkdir -p "$work/home" "$work/site/program"
default="$(cd "$work/site" && env -u ZEK_RUN_DIR HOME="$work/home" bash "$choose")"
[ "$default" = "$work/home/zekadmin" ] || fail "default folder is $default"
case "$default/" in "$checkout"/*) fail "the default folder lies in the checkout" ;; esac
named="$(cd "$work/site" && HOME="$work/home" ZEK_RUN_DIR="$work/env" bash "$choose" ./program)"
[ "$named" = "$work/site/program" ] || fail "./program named from its folder gave $named"
env_named="$(cd "$work/site" && HOME="$work/home" ZEK_RUN_DIR="$work/env" bash "$choose")"
[ "$env_named" = "$work/env" ] || fail "ZEK_RUN_DIR gave $env_named"
spaced="$(cd "$work/site" && HOME="$work/home" bash "$choose" "my data/zek")"
[ "$spaced" = "$work/site/my data/zek" ] || fail "a name with a blank gave $spaced"

echo "ok"
