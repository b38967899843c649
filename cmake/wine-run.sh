#!/bin/sh
# Runs a Windows program under Wine, quietly and in the given prefix:
#   wine-run.sh PREFIX WINE PROGRAM [ARGUMENT...]
# On a loaded machine Wine now and then fails to start a program at all
# ("Application could not be started"), before any of it has run; such a
# start is tried again, twice at most. Every other outcome is the
# program's own and is passed on unchanged.
prefix=$1
wine=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
errors=$(mktemp) || exit 1
trap 'rm -f "$errors"' EXIT
attempt=1
while :; do
    "$wine" "$@" 2>"$errors"
    status=$?
    if [ "$status" -ne 0 ] && [ "$attempt" -lt 3 ] &&
        grep -q "^Application could not be started" "$errors"; then
        echo "wine-run.sh: Wine could not start $1; starting it again" >&2
        attempt=$((attempt + 1))
        continue
    fi
    cat "$errors" >&2
    exit "$status"
done
