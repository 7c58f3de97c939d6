#!/usr/bin/env bash
# Unmounts every file system mounted below DIR (a test's small disk that its
# test, killed, never unmounted), deepest first; again while one that was
# hidden under another shows. Usage: unmount-below.sh DIR
set -uo pipefail
DIR="$(cd "$1" 2>/dev/null && pwd -P)" || exit 0
for _ in 1 2 3; do
  # /proc/mounts writes a space in a path as \040.
  mounts="$(awk -v dir="$DIR/" 'index($2, dir) == 1 { print $2 }' /proc/mounts | sort -r)"
  [ -n "$mounts" ] || break
  while read -r path; do
    umount -l "$(printf '%b' "$path")" 2>/dev/null
  done <<< "$mounts"
done
exit 0
