#!/usr/bin/env bash
# Lays out the program folder from a build's program folder, keeping the operator's
# data: the first time the folder is made whole; on every later run only the
# programs and the shipped templates (*-proto.mdb, export-proto.ini) are replaced,
# each in one rename, and files the folder does not have yet are added. A working
# file (siteconfig.mdb, the site, profile and transaction databases, Trans.mdb,
# ZEK.ini, jobs.log, ...) is never touched once it exists.
# Usage: install-program.sh <build program folder> <program folder>
set -euo pipefail
from="$1"
to="$2"
if [ ! -d "$from" ]; then
  echo "No program folder at $from: build first." >&2
  exit 1
fi
if [ ! -e "$to" ]; then
  mkdir -p "$(dirname "$to")"
  cp -a "$from" "$to.new.$$"
  mv "$to.new.$$" "$to"
  exit 0
fi

is_shipped() {   # a program or a template: the build's copy replaces the folder's
  local name="$1" path="$2"
  case "${name,,}" in
    *-proto.mdb|*-proto.ini) return 0 ;;
  esac
  [ -f "$path" ] && [ -x "$path" ]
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
    elif is_shipped "$name" "$entry"; then
      cp -a "$entry" "$target.new.$$"
      mv -f "$target.new.$$" "$target"
    elif [ ! -e "$target" ]; then
      cp -a "$entry" "$target"
    fi
  done
}
refresh "$from" "$to"
