#!/bin/sh
# Runs a Windows program under Wine, quietly and in the given prefix:
#   wine-run.sh PREFIX WINE PROGRAM [ARGUMENT...]
# The Windows legs keep one Wine server running for the prefix while their
# programs run (cmake/wine-server.sh); the program's outcome is passed on
# unchanged. TAVO_WINEDEBUG sets Wine's debug channels instead of none (err+all
# tells why a program ended before it ran).
prefix=$1
wine=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=${TAVO_WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
# Wine maps some areas at fixed addresses as a program starts; with the
# address space laid out at random, another mapping now and then lies there
# first ("failed to map the shared user data: c0000018") and the program
# ends, silently, before it runs. Without the randomisation every start
# has the same layout. Where the system refuses it (some containers), the
# program runs as before.
if setarch -R true 2>/dev/null; then
    exec setarch -R "$wine" "$@"
fi
exec "$wine" "$@"
