#!/usr/bin/env bash
# Prints the program folder the run command uses, as a full path: the folder
# named (an argument, else $ZEK_RUN_DIR), else zekadmin in the user's home.
# The default lies outside the checkout, so that cleaning the checkout never
# touches the operator's data: a checkout that is ~/zekadmin (or lies in it)
# gets ~/zekadmin-data instead, and a home inside the checkout gets none: the
# folder must then be named.
# Usage: program-folder.sh [folder]
set -euo pipefail
named="${1:-${ZEK_RUN_DIR:-}}"
if [ -n "$named" ]; then
  realpath -m -- "$named"
  exit 0
fi

# Both with symbolic links resolved, so that a link to the checkout counts too.
checkout="$(cd "$(dirname "$0")/.." && pwd -P)"
# True when either folder is the other or lies inside it.
overlaps() {
  local a="${1%/}/" b="${2%/}/"
  [[ "$a" == "$b"* || "$b" == "$a"* ]]
}
for name in zekadmin zekadmin-data; do
  folder="$(realpath -m -- "$HOME/$name")"
  if ! overlaps "$folder" "$checkout"; then
    echo "$folder"
    exit 0
  fi
done
echo "$HOME/zekadmin and $HOME/zekadmin-data both lie in the checkout $checkout" \
     "or hold it, and cleaning the checkout would delete the data; name a program" \
     "folder outside it: bash scripts/run.sh /path/to/folder (or set ZEK_RUN_DIR)" >&2
exit 1
