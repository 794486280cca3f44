#!/usr/bin/python3
"""Start-up of the tool against an empty Qt main window of the same size, side by side.

The empty window runs twice: as a plain Qt program, and with raster-only widgets (no OpenGL
stack loaded), as the tool runs; the second shows the bare cost of Qt and one window.

Each round starts the three alternately on one X server (its own Xvfb unless --display is
given) and times from the start of the process to the moment its main window is mapped (the
X server's MapNotify for a window whose _NET_WM_PID is the process), and reads the process's
resident memory then. The window is then closed as a window manager would (WM_DELETE_WINDOW).
Prints the medians and the tool's ratio to each empty window.

  bench/startup_bench.py build/bin/ZEL417xMouseRFTool build/bin/empty_window [--rounds N]
"""
import argparse
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, display, protocol

MAP_TIMEOUT_S = 30


def start_xvfb():
    read_fd, write_fd = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                              pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_fd)
    return server, ":" + number.decode().strip()


def window_pid(d, window):
    try:
        prop = window.get_full_property(d.intern_atom("_NET_WM_PID"), X.AnyPropertyType)
    except Exception:  # gone meanwhile
        return None
    return prop.value[0] if prop is not None else None


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def close_window(d, window):
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.flush()


def one_start(d, command, workdir, env):
    root = d.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    d.sync()
    while d.pending_events():
        d.next_event()
    started = time.monotonic()
    program = command[0]
    proc = subprocess.Popen(command, cwd=workdir, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = started + MAP_TIMEOUT_S
    window = None
    while window is None:
        left = deadline - time.monotonic()
        if left <= 0 or proc.poll() is not None:
            proc.kill()
            raise RuntimeError(f"{program}: no main window")
        if not d.pending_events():
            select.select([d.fileno()], [], [], min(left, 0.5))
        while d.pending_events():
            event = d.next_event()
            if event.type == X.MapNotify and window_pid(d, event.window) == proc.pid:
                window = event.window
                break
    elapsed = time.monotonic() - started
    rss = resident_kib(proc.pid)
    close_window(d, window)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return elapsed, rss


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tool")
    parser.add_argument("empty")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--display")
    args = parser.parse_args()

    server = None
    display_name = args.display
    if display_name is None:
        server, display_name = start_xvfb()
    env = dict(os.environ, DISPLAY=display_name, QT_QPA_PLATFORM="xcb")
    d = display.Display(display_name)
    empty = os.path.abspath(args.empty)
    contenders = {
        "tool": [os.path.abspath(args.tool)],
        "empty window": [empty],
        "empty, raster": [empty, "--raster-widgets"],
    }
    times = {name: [] for name in contenders}
    memory = {name: [] for name in contenders}
    try:
        with tempfile.TemporaryDirectory() as workdir:
            # One start of each first, not counted: the file system cache is warm for all.
            for command in contenders.values():
                one_start(d, command, workdir, env)
            for _ in range(args.rounds):
                for name, command in contenders.items():
                    elapsed, rss = one_start(d, command, workdir, env)
                    times[name].append(elapsed)
                    memory[name].append(rss)
    finally:
        d.close()
        if server is not None:
            server.terminate()
            server.wait()

    for name in contenders:
        values = sorted(times[name])
        print(f"{name:13s} median {statistics.median(values) * 1000:6.0f} ms  "
              f"(min {values[0] * 1000:.0f}, max {values[-1] * 1000:.0f})  "
              f"resident {statistics.median(memory[name]) / 1024:.0f} MB")
    tool_s = statistics.median(times["tool"])
    for name in ("empty window", "empty, raster"):
        print(f"ratio tool / {name}: {tool_s / statistics.median(times[name]):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
