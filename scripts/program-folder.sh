#!/usr/bin/env bash
# Prints the program folder the run command uses, as a full path: the folder
# named (an argument, else $ZEK_RUN_DIR), else zekadmin in the user's home.
# The folder lies outside the checkout, so that cleaning the checkout never
# touches the operator's data: a checkout that is ~/zekadmin (or lies in it)
# gets ~/zekadmin-data instead, and a home inside the checkout gets none: the
# folder must then be named. A named folder that is the checkout or lies in
# it is refused unless --in-checkout is given, and then only warned about.
# Usage: program-folder.sh [--in-checkout] [folder]
set -euo pipefail
in_checkout=no
if [ "${1:-}" = "--in-checkout" ]; then
  in_checkout=yes
  shift
fi
named="${1:-${ZEK_RUN_DIR:-}}"

# Both with symbolic links resolved, so that a link to the checkout counts too.
checkout="$(cd "$(dirname "$0")/.." && pwd -P)"
# True when the first folder is the second or lies inside it.
inside() {
  local a="${1%/}/" b="${2%/}/"
  [[ "$a" == "$b"* ]]
}

if [ -n "$named" ]; then
  folder="$(realpath -m -- "$named")"
  if inside "$folder" "$checkout"; then
    if [ "$in_checkout" = no ]; then
      echo "The program folder $folder lies in the checkout $checkout: cleaning the" \
           "checkout (git clean -xfd) would delete it with the operator's data. Move it" \
           "out (for instance: mv \"$folder\" ~/zekadmin) and name the new place," \
           "or give --in-checkout to keep it there." >&2
      exit 1
    fi
    echo "Warning: the program folder $folder lies in the checkout $checkout;" \
         "cleaning the checkout deletes it." >&2
  fi
  echo "$folder"
  exit 0
fi

for name in zekadmin zekadmin-data; do
  folder="$(realpath -m -- "$HOME/$name")"
  if ! inside "$folder" "$checkout" && ! inside "$checkout" "$folder"; then
    echo "$folder"
    exit 0
  fi
done
echo "$HOME/zekadmin and $HOME/zekadmin-data both lie in the checkout $checkout" \
     "or hold it, and cleaning the checkout would delete the data; name a program" \
     "folder outside it: bash scripts/run.sh /path/to/folder (or set ZEK_RUN_DIR)" >&2
exit 1
