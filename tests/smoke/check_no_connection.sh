#!/usr/bin/env bash
# Starts the program under Xvfb with every connect() traced, waits for its main window and well
# beyond the delayed start (which is when a self-updating build asks its update server), closes
# the window and fails if the program connected to any network address, IPv4 or IPv6. Local
# sockets (the X server, the session bus) are fine. A package-managed build must pass; a build
# that checks for updates at start must fail.
#
#   tests/smoke/check_no_connection.sh <program>
#
# Needs strace, Xvfb, xdotool and python3-xlib (for x11_window.py).
set -euo pipefail
case $1 in
    /*) program=$1 ;;
    *) program=$PWD/$1 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
title_pattern='^ZEL417xMouseRFTool_V[0-9]'
window_wait_s=60
# The update check starts half a second after the window; ten times that leaves no doubt.
after_window_s=5
exit_wait_s=20

fail() { echo "connection check FAILED: $*" >&2; exit 1; }
command -v strace >/dev/null || fail "strace is not installed"

work=$(mktemp -d)
xvfb_pid=""
strace_pid=""
program_pid=""
cleanup() {
    # The program first: strace leaves a tracee it is killed under running on its own.
    [ -n "$program_pid" ] && kill -9 "$program_pid" 2>/dev/null || true
    if [ -n "$strace_pid" ]; then
        kill "$strace_pid" 2>/dev/null || true
        wait "$strace_pid" 2>/dev/null || true
    fi
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=x11_session.sh
. "$here/x11_session.sh"
start_display "$work/xvfb.log"

mkdir -p "$work/home" "$work/cwd"
cd "$work/cwd"
env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION HOME="$work/home" QT_QPA_PLATFORM=xcb \
    strace -f -qq -e trace=connect -o "$work/connect.log" "$program" >"$work/program.log" 2>&1 &
strace_pid=$!

window=$("$here/x11_window.py" wait "$title_pattern" "$window_wait_s") || {
    cat "$work/program.log" >&2
    fail "no main window"
}
# strace's only child is the program it started.
program_pid=$(pgrep -P "$strace_pid" | head -n 1 || true)
echo "main window $window: $(xdotool getwindowname "$window")"
sleep "$after_window_s"

# strace ends with the program it traces.
close_and_wait "$window" "$strace_pid" "$exit_wait_s"
status=0
wait "$strace_pid" || status=$?
strace_pid=""
program_pid=""
[ "$status" -eq 0 ] || { cat "$work/program.log" >&2; fail "the program ended with status $status"; }

local_count=$(grep -c 'sa_family=AF_UNIX' "$work/connect.log" || true)
if grep -E 'sa_family=AF_INET6?[,}]' "$work/connect.log" >"$work/network.log"; then
    cat "$work/network.log" >&2
    fail "$program connected to the network ($(wc -l <"$work/network.log") connect calls above)"
fi
echo "no network connection: $local_count local connect calls, none to an IPv4 or IPv6 address"
echo "connection check passed: $program"
