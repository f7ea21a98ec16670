#!/usr/bin/env bash
# The run command's program folder: in the user's home unless one is named,
# made whole on the first run; a second run replaces the programs and
# templates and keeps every working file, and a report template the operator
# changed beside the new one. The shared layout: programs and templates where
# only the installer writes, and a file naming the shared folder.
set -euo pipefail
install="$1"
choose="$2"
run_command="$3"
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
printf 'other v1' > "$build/Reports/Other.rpt"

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
printf 'report v2' > "$build/Reports/Fuel.rpt"
printf 'other v2' > "$build/Reports/Other.rpt"
printf 'kept before' > "$folder/Reports/Fuel.changed.rpt"
said="$(bash "$install" "$build" "$folder")"

for f in siteconfig.mdb Site1.mdb Profile0.mdb Trans.mdb ZEK.ini jobs.log export.ini; do
  [ "$(cat "$folder/$f")" = "operator data $f" ] || fail "$f was not kept"
done
[ "$(cat "$folder/Reports/Fuel.rpt")" = "report v2" ] || fail "a shipped report template was not replaced"
[ "$(cat "$folder/Reports/Other.rpt")" = "other v2" ] || fail "a report template nobody changed was not replaced"
[ "$(cat "$folder/Reports/Fuel.changed-2.rpt")" = "operator report" ] || fail "the operator's template was not kept beside"
[ "$(cat "$folder/Reports/Fuel.changed.rpt")" = "kept before" ] || fail "a template kept before was written over"
[ ! -e "$folder/Reports/Other.changed.rpt" ] || fail "a template nobody changed was kept as changed"
grep -qF "Reports/Fuel.rpt" <<<"$said" && grep -qF "Reports/Fuel.changed-2.rpt" <<<"$said" \
  || fail "the install does not say which template it kept: $said"
grep -qF "Other" <<<"$said" && fail "the install names a template nobody changed: $said"
# Installed again unchanged: nothing more is kept.
said="$(bash "$install" "$build" "$folder")"
[ -z "$said" ] || fail "a second install of the same build said: $said"
[ ! -e "$folder/Reports/Fuel.changed-3.rpt" ] || fail "the new template was kept as changed"
[ "$(cat "$folder/zekadmin")" = "program v2" ] || fail "zekadmin was not refreshed"
[ "$(cat "$folder/verify")" = "verify v2" ] || fail "verify was not refreshed"
[ "$(cat "$folder/site-proto.mdb")" = "proto v2" ] || fail "a template was not refreshed"
[ "$(cat "$folder/export-proto.ini")" = "ini v2" ] || fail "export-proto.ini was not refreshed"
[ "$(cat "$folder/Trans-proto.mdb")" = "proto new" ] || fail "a new template was not added"
[ -x "$folder/zekadmin" ] || fail "zekadmin lost its execute permission"
ls -A "$folder" "$folder/Reports" | grep -q '\.new\.' && fail "a temporary file was left behind"

# Shared: the programs and templates where only the installer writes, the
# data folder named beside them; the two never lie one in the other.
inst="$work/opt/zek"
data="$work/srv/zek"
bash "$install" --shared "$build" "$inst" "$data" >/dev/null
[ "$(cat "$inst/zekadmin")" = "program v2" ] || fail "--shared did not install the programs"
[ "$(cat "$inst/Reports/Fuel.rpt")" = "report v2" ] || fail "--shared did not install the report templates"
[ "$(cat "$inst/data-folder")" = "$data" ] || fail "data-folder names $(cat "$inst/data-folder")"
[ -d "$data" ] || fail "--shared did not make the shared folder"
[ -z "$(ls -A "$data")" ] || fail "the shared folder holds more than data: $(ls -A "$data")"
[ -z "$(find "$inst" -perm /022)" ] || fail "others may write in the install folder: $(find "$inst" -perm /022)"
for pair in "$data/opt|$data" "$inst|$inst/data"; do
  if bash "$install" --shared "$build" "${pair%%|*}" "${pair##*|}" 2>/dev/null; then
    fail "--shared took ${pair%%|*} and ${pair##*|}, one inside the other"
  fi
done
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

# A checkout in the default's way: cloned as ~/zekadmin, inside it, or linked
# to by it. The default then moves beside it, never into it; a home inside the
# checkout has no default outside it and asks for a folder to be named.
# Each case: the home, the checkout, what ~/zekadmin is, the folder expected.
mkdir -p "$work/elsewhere/zek"
while IFS='|' read -r home checkout link expected; do
  mkdir -p "$work/$home" "$work/$checkout/scripts"
  cp "$choose" "$work/$checkout/scripts/"
  [ -z "$link" ] || ln -sfn "$work/$link" "$work/$home/zekadmin"
  got="$(cd "$work" && env -u ZEK_RUN_DIR HOME="$work/$home" bash "$work/$checkout/scripts/program-folder.sh")" \
    || fail "no default for a checkout $checkout in home $home"
  [ "$got" = "$work/$expected" ] || fail "checkout $checkout in home $home gave $got"
done <<'CASES'
h1|h1/zekadmin||h1/zekadmin-data
h2|h2/zekadmin/src/zek||h2/zekadmin-data
h3|elsewhere/zek|elsewhere/zek|h3/zekadmin-data
h4|elsewhere/zek||h4/zekadmin
CASES

mkdir -p "$work/co/home" "$work/co/scripts"
cp "$choose" "$work/co/scripts/"
if out="$(cd "$work" && env -u ZEK_RUN_DIR HOME="$work/co/home" bash "$work/co/scripts/program-folder.sh" 2>"$work/err")"; then
  fail "a home inside the checkout gave $out"
fi
[ -z "$out" ] || fail "a refused default still printed $out"
grep -qF "checkout $work/co " "$work/err" || fail "the refusal does not name the checkout: $(cat "$work/err")"
grep -qF "run.sh /path/to/folder" "$work/err" || fail "the refusal does not say what to do: $(cat "$work/err")"

# A folder named in the checkout, however it is named, is refused: cleaning
# the checkout would delete it. Each case: the name, given from the folder
# first named, as the argument or through ZEK_RUN_DIR ("env").
ln -sfn "$work/co/program" "$work/link-in"
while IFS='|' read -r from how name; do
  if [ "$how" = env ]; then
    run=(env ZEK_RUN_DIR="$name" HOME="$work/home" bash "$work/co/scripts/program-folder.sh")
  else
    run=(env -u ZEK_RUN_DIR HOME="$work/home" bash "$work/co/scripts/program-folder.sh" "$name")
  fi
  if out="$(cd "$work/$from" && "${run[@]}" 2>"$work/err")"; then
    fail "$name named from $from ($how) in the checkout gave $out"
  fi
  [ -z "$out" ] || fail "a refused folder still printed $out"
  grep -qF "checkout $work/co:" "$work/err" || fail "the refusal does not name the checkout: $(cat "$work/err")"
  grep -qF -- "--in-checkout" "$work/err" || fail "the refusal does not tell the flag: $(cat "$work/err")"
  grep -qF "mv " "$work/err" || fail "the refusal does not tell how to move it: $(cat "$work/err")"
done <<'CASES'
co|arg|./program
co|arg|.
co/scripts|arg|../program/sub
co|env|program
.|arg|link-in
CASES
# With the flag it is used, with a warning.
named="$(cd "$work/co" && HOME="$work/co/home" bash "$work/co/scripts/program-folder.sh" --in-checkout ./program 2>"$work/err")" \
  || fail "--in-checkout refused ./program"
[ "$named" = "$work/co/program" ] || fail "./program named in the checkout with the flag gave $named"
grep -qF "Warning" "$work/err" || fail "no warning for a folder in the checkout: $(cat "$work/err")"
# Beside the checkout, or around it, a named folder is no concern of cleaning it.
for name in co-data .; do
  got="$(cd "$work" && HOME="$work/home" bash "$work/co/scripts/program-folder.sh" "$name" 2>"$work/err")" \
    || fail "$name outside the checkout was refused"
  [ "$got" = "$(realpath -m -- "$work/$name")" ] || fail "$name gave $got"
  [ ! -s "$work/err" ] || fail "$name outside the checkout was warned about: $(cat "$work/err")"
done

# The run command, in a checkout whose build only says that it ran, refuses
# before it builds or makes anything; with the flag it goes on.
mkdir -p "$work/rc/scripts"
cp "$run_command" "$choose" "$work/rc/scripts/"
printf 'echo built >> "%s/built"; exit 1\n' "$work" > "$work/rc/scripts/build.sh"
if (cd "$work/rc" && HOME="$work/home" bash scripts/run.sh ./program 2>"$work/err"); then
  fail "run.sh started with a folder in the checkout"
fi
[ ! -e "$work/rc/program" ] || fail "run.sh made the refused folder"
[ ! -e "$work/built" ] || fail "run.sh built before refusing the folder"
grep -qF -- "--in-checkout" "$work/err" || fail "run.sh does not tell the flag: $(cat "$work/err")"
for args in "a b" "--other" "--in-checkout a b"; do
  # shellcheck disable=SC2086
  if (cd "$work/rc" && HOME="$work/home" bash scripts/run.sh $args 2>/dev/null); then
    fail "run.sh took the arguments $args"
  fi
done
[ ! -e "$work/built" ] || fail "run.sh built with arguments it does not know"
(cd "$work/rc" && HOME="$work/home" bash scripts/run.sh --in-checkout ./program >/dev/null 2>&1) || true
[ -e "$work/built" ] || fail "run.sh --in-checkout did not go on to the build"

echo "ok"
