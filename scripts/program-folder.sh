#!/usr/bin/env bash
# Prints the program folder the run command uses, as a full path: the folder
# named (an argument, else $ZEK_RUN_DIR), else zekadmin in the user's home.
# The default lies outside any checkout, so that cleaning a checkout never
# touches the operator's data.
# Usage: program-folder.sh [folder]
set -euo pipefail
folder="${1:-${ZEK_RUN_DIR:-$HOME/zekadmin}}"
realpath -m -- "$folder"
