#!/usr/bin/env bash
# Runs a Windows program of the test rig under Wine, in the rig's own prefix,
# each time in a fresh Wine session: the library stays loaded in the session's
# other processes (global hooks map it there), so a fresh session is the only
# way to start from an empty shared table.
# Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
set -uo pipefail
export WINEPREFIX="$1"; shift
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

timeout 30 wineserver -k >/dev/null 2>&1 || true
timeout 60 wineserver -w >/dev/null 2>&1 || true
# The session's own processes are started with no tie to our output, so that
# the caller sees the end of the output when the program ends.
wineserver -p </dev/null >/dev/null 2>&1
timeout 120 wine wineboot </dev/null >/dev/null 2>&1 || true

wine "$@" </dev/null
status=$?
# Leftover viewers and the session end with the program.
timeout 30 wineserver -k >/dev/null 2>&1 || true
exit $status
