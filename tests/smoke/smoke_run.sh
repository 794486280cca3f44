#!/usr/bin/env bash
# Starts the real program under Xvfb as a user would and checks what a user sees first:
# the main window with its title and icon appears, F1 hands the user's guide (a PDF that
# exists) to the desktop's opener, and a window-manager close ends the program cleanly and
# writes the settings file into the working folder.
#
#   tests/smoke/smoke_run.sh <program> [<folder the guide must lie in>]
set -euo pipefail
# Not resolved: a link to the program (as an installation has) is started as a user would.
case $1 in
    /*) program=$1 ;;
    *) program=$PWD/$1 ;;
esac
guide_folder=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
title_pattern='^ZEL417xMouseRFTool_V[0-9]'
settings_file=ZEL417xMouseRFTool.temp
window_wait_s=60
exit_wait_s=20

work=$(mktemp -d)
xvfb_pid=""
program_pid=""
cleanup() {
    if [ -n "$program_pid" ]; then
        kill -9 "$program_pid" 2>/dev/null || true
        wait "$program_pid" 2>/dev/null || true
    fi
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "smoke test FAILED: $*" >&2; exit 1; }

# shellcheck source=x11_session.sh
. "$here/x11_session.sh"
start_display "$work/xvfb.log"

# The desktop's opener is replaced by one that records what it was asked to open.
mkdir -p "$work/opener" "$work/home" "$work/cwd"
cat >"$work/opener/xdg-open" <<OPENER
#!/bin/sh
printf '%s\n' "\$1" >>"$work/opened.txt"
OPENER
chmod +x "$work/opener/xdg-open"

cd "$work/cwd"
env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION HOME="$work/home" PATH="$work/opener:$PATH" \
    QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
program_pid=$!

window=$("$here/x11_window.py" wait "$title_pattern" "$window_wait_s") || {
    cat "$work/program.log" >&2
    fail "no main window"
}
echo "main window $window: $(xdotool getwindowname "$window")"
icon_sizes=$("$here/x11_window.py" icon "$window") || fail "the main window has no icon"
echo "window icon sizes: $icon_sizes"

xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool key --clearmodifiers F1
for _ in $(seq 1 100); do
    [ -s "$work/opened.txt" ] && break
    sleep 0.1
done
[ -s "$work/opened.txt" ] || fail "F1 opened nothing"
guide=$(/usr/bin/python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(urllib.parse.urlparse(sys.argv[1]).path or sys.argv[1]))' "$(head -n 1 "$work/opened.txt")")
[ -f "$guide" ] || fail "F1 asked to open '$guide', which does not exist"
head -c 5 "$guide" | grep -q '%PDF-' || fail "'$guide' is not a PDF"
case $guide in
    "$guide_folder"*) ;;
    *) fail "the guide '$guide' is not in '$guide_folder'" ;;
esac
echo "F1 opens the guide: $guide"

close_and_wait "$window" "$program_pid" "$exit_wait_s"
status=0
wait "$program_pid" || status=$?
program_pid=""
if [ "$status" -ne 0 ]; then
    cat "$work/program.log" >&2
    "$here/resolve_frames.sh" <"$work/program.log" >&2 || true
    fail "the program ended with status $status"
fi
[ -s "$work/cwd/$settings_file" ] || fail "closing the window wrote no $settings_file"
echo "closed with status 0; $settings_file written ($(wc -l <"$work/cwd/$settings_file") lines)"
echo "smoke test passed: $program"
