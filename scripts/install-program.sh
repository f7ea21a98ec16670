#!/usr/bin/env bash
# Lays out the program folder from a build's program folder, keeping the operator's
# data: the first time the folder is made whole; on every later run the programs and
# the shipped templates (*-proto.mdb, export-proto.ini, the report templates in
# Reports) are replaced, each in one rename, and files the folder does not have yet
# are added. A report template changed in the folder since it was installed is kept
# beside under "<name>.changed.rpt" (or ".changed-2.rpt", ...), and the install says
# so. A working file (siteconfig.mdb, the site, profile and transaction databases,
# Trans.mdb, ZEK.ini, jobs.log, ...) is never touched once it exists.
#
# Where several users share the data, --shared installs the programs and templates
# into a folder of their own, which only the installer may write, and writes beside
# them the file data-folder naming the shared folder, which then holds the data
# alone (README: "A folder shared by several users").
# Usage: install-program.sh <build program folder> <program folder>
#        install-program.sh --shared <build program folder> <install folder> <shared folder>
set -euo pipefail
shared=""
if [ "${1:-}" = "--shared" ]; then
  shift
  [ $# -eq 3 ] || { echo "usage: $0 --shared <build program folder> <install folder> <shared folder>" >&2; exit 2; }
  shared="$(realpath -m -- "$3")"
fi
from="$1"
to="$2"
if [ ! -d "$from" ]; then
  echo "No program folder at $from: build first." >&2
  exit 1
fi
# The report templates' sums as installed, to tell a template changed in the folder.
manifest_name="shipped.sha256"

if [ -n "$shared" ]; then
  install_dir="$(realpath -m -- "$to")"
  case "$shared/" in "$install_dir"/*) same=1 ;; *) same=0 ;; esac
  case "$install_dir/" in "$shared"/*) same=1 ;; esac
  if [ "$same" = 1 ]; then
    echo "The install folder $install_dir and the shared folder $shared must lie apart:" \
         "every user of the shared folder may write it." >&2
    exit 1
  fi
fi

if [ ! -e "$to" ]; then
  mkdir -p "$(dirname "$to")"
  cp -a "$from" "$to.new.$$"
  (cd "$to.new.$$/Reports" 2>/dev/null && sha256sum -- *.rpt > "$manifest_name") || true
  mv "$to.new.$$" "$to"
else
  is_shipped() {   # a program or a template: the build's copy replaces the folder's
    local name="$1" path="$2"
    case "${name,,}" in
      *-proto.mdb|*-proto.ini) return 0 ;;
    esac
    [ -f "$path" ] && [ -x "$path" ]
  }

  # The name a changed report template is kept under: free, and saying so.
  kept_name() {   # <folder> <name>
    local folder="$1" base="${2%.*}" ext="${2##*.}" n=1 candidate
    candidate="$base.changed.$ext"
    while [ -e "$folder/$candidate" ]; do
      n=$((n + 1))
      candidate="$base.changed-$n.$ext"
    done
    echo "$candidate"
  }

  install_template() {   # <build file> <folder> <name>
    local entry="$1" dst="$2" name="$3" target="$2/$3" recorded current kept
    if [ -e "$target" ] && ! cmp -s "$entry" "$target"; then
      recorded=""
      [ -f "$dst/$manifest_name" ] && recorded="$(awk -v n="$name" '$2 == n || $2 == "*" n { print $1 }' "$dst/$manifest_name")"
      current="$(sha256sum -- "$target" | cut -d' ' -f1)"
      if [ "$recorded" != "$current" ]; then
        kept="$(kept_name "$dst" "$name")"
        cp -a "$target" "$dst/$kept"
        echo "Reports/$name was changed in $dst: kept as Reports/$kept; the new build's $name replaces it."
      fi
    fi
    cp -a "$entry" "$target.new.$$"
    mv -f "$target.new.$$" "$target"
  }

  refresh() {   # <from folder> <to folder>
    local src="$1" dst="$2" entry name target
    mkdir -p "$dst"
    for entry in "$src"/* "$src"/.[!.]*; do
      [ -e "$entry" ] || continue
      name="$(basename "$entry")"
      target="$dst/$name"
      if [ -d "$entry" ]; then
        refresh "$entry" "$target"
      elif [ "$(basename "$src")" = Reports ] && [[ "${name,,}" == *.rpt ]]; then
        install_template "$entry" "$dst" "$name"
      elif is_shipped "$name" "$entry"; then
        cp -a "$entry" "$target.new.$$"
        mv -f "$target.new.$$" "$target"
      elif [ ! -e "$target" ]; then
        cp -a "$entry" "$target"
      fi
    done
  }
  refresh "$from" "$to"
  if [ -d "$from/Reports" ]; then
    (cd "$from/Reports" && sha256sum -- *.rpt) > "$to/Reports/$manifest_name.new.$$"
    mv -f "$to/Reports/$manifest_name.new.$$" "$to/Reports/$manifest_name"
  fi
fi

if [ -n "$shared" ]; then
  # Only the installer writes the programs and templates; every user reads them.
  chmod -R u+rwX,go+rX,go-w "$to"
  mkdir -p "$shared"
  printf '%s\n' "$shared" > "$to/data-folder.new.$$"
  chmod 0644 "$to/data-folder.new.$$"
  mv -f "$to/data-folder.new.$$" "$to/data-folder"
  echo "Programs and templates: $to (written by $(id -un) alone); shared data: $shared"
fi
