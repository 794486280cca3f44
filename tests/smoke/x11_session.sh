# Sourced by the scripts that start the program under Xvfb. They define fail() and $here.

# start_display <log file>: a display of our own in $DISPLAY, its server's pid in $xvfb_pid;
# -displayfd tells which number the server took.
start_display() {
    exec {displayfd}<> <(:)
    Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp >"$1" 2>&1 &
    xvfb_pid=$!
    read -r -t 20 -u "$displayfd" display_number || fail "Xvfb did not start"
    export DISPLAY=":$display_number"
}

# close_and_wait <window> <pid> <seconds>: asks the window manager's way to close the window
# and waits until the process <pid> has ended, at most <seconds>.
# On a busy machine Qt 5's X11 layer now and then holds a window manager's close request back
# until further input reaches the window (a plain empty Qt main window does it too). Half-way
# this does what a user would: clicks the window (its status line) and closes it again.
close_and_wait() {
    local window=$1 pid=$2 wait_s=$3
    "$here/x11_window.py" close "$window" || fail "the window refused a close request"
    for attempt in 1 2; do
        for _ in $(seq 1 $((wait_s * 10 / 2))); do
            kill -0 "$pid" 2>/dev/null || return 0
            sleep 0.1
        done
        [ "$attempt" -eq 1 ] || break
        echo "no answer to the close request after $((wait_s / 2)) s; clicking the window and asking again"
        # A program ending meanwhile has no window left; the check below tells.
        eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)" || true
        xdotool mousemove --window "$window" 200 $((${HEIGHT:-40} - 10)) click 1 2>/dev/null || true
        "$here/x11_window.py" close "$window" 2>/dev/null || true
    done
    kill -0 "$pid" 2>/dev/null && fail "the program was still running ${wait_s} s after its window was closed"
    return 0
}
