#!/bin/sh
# One Wine server for the whole of a Windows leg:
#   wine-server.sh start PREFIX   make the prefix when it is new, and start a
#                                 server for it that stays until stopped
#   wine-server.sh stop PREFIX    stop that server and wait until it is gone
# Without it every program started a server, or joined one that was about
# to exit with its last client, and on a loaded machine a client now and
# then lost that race ("recvmsg: Connection reset by peer", or a program
# ending before it ran). The leg's programs all talk to this one server.
set -e
action=$1
export WINEPREFIX="$2" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case "$action" in
start)
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1
    # The prefix is made once (the build does it too), and Wine's own
    # processes (services, devices) are started now, before the programs run
    # in parallel: they stay as long as the server does, and started by a
    # program they would hold its output open past its end.
    if [ -f "$WINEPREFIX/system.reg" ]; then
        wineboot </dev/null >/dev/null 2>&1
    else
        wineboot --init </dev/null >/dev/null 2>&1
    fi
    ;;
stop)
    wineserver -k 2>/dev/null || true
    wineserver -w
    ;;
*)
    echo "usage: $0 start|stop PREFIX" >&2
    exit 2
    ;;
esac
