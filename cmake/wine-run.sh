#!/bin/sh
# Runs a Windows program under Wine, quietly and in the given prefix:
#   wine-run.sh PREFIX WINE PROGRAM [ARGUMENT...]
# The Windows legs keep one Wine server running for the prefix while their
# programs run (cmake/wine-server.sh); the program's outcome is passed on
# unchanged.
prefix=$1
wine=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec "$wine" "$@"
