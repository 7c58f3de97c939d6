#!/bin/sh
# Runs a command in a private D-Bus session whose Secret Service is a fresh,
# unlocked gnome-keyring in throw-away HOME and runtime directories.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- sh -c '
  printf quorvanth-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"
' keyring "$@"
