#!/usr/bin/env bash
# Runs a test program with a real secret store: a private session bus and a
# gnome-keyring whose login keyring is created and unlocked with a throw-away
# password, in a throw-away home; all of it ends with the program.
set -euo pipefail
exec dbus-run-session -- bash -c '
  export HOME=$(mktemp -d)
  unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
  trap "rm -rf \"$HOME\"" EXIT
  printf "corvane-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  CORVANE_TEST_SECRET_STORE=1 "$@"
' run-with-keyring "$@" 2> >(grep -v "fd limit" >&2)
