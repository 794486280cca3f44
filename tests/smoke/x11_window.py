#!/usr/bin/python3
"""Finds, closes and inspects top-level X11 windows, as a window manager or a user would.

  x11_window.py wait PATTERN TIMEOUT_S   prints the id of the first viewable window whose
                                         title matches PATTERN (a regular expression)
  x11_window.py close ID                 asks the window to close (WM_DELETE_WINDOW)
  x11_window.py icon ID                  prints the sizes of the window's icon; fails if none
"""
import re
import sys
import time

from Xlib import X, display, protocol


def title(d, window):
    utf8 = window.get_full_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
    if utf8 is not None:
        return utf8.value.decode("utf-8", "replace")
    name = window.get_wm_name()
    return name if isinstance(name, str) else ""


def find(d, pattern):
    for window in d.screen().root.query_tree().children:
        try:
            if window.get_attributes().map_state == X.IsViewable and re.search(pattern, title(d, window)):
                return window
        except Exception:  # the window went away while we looked at it
            continue
    return None


def wait(pattern, timeout_s):
    d = display.Display()
    deadline = time.monotonic() + float(timeout_s)
    while time.monotonic() < deadline:
        window = find(d, pattern)
        if window is not None:
            print(hex(window.id))
            return 0
        time.sleep(0.1)
    print(f"no window titled /{pattern}/ within {timeout_s} s", file=sys.stderr)
    return 1


def close(window_id):
    d = display.Display()
    window = d.create_resource_object("window", int(window_id, 0))
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    if delete not in (window.get_wm_protocols() or []):
        print("the window does not take WM_DELETE_WINDOW", file=sys.stderr)
        return 1
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    d.flush()
    return 0


def icon(window_id):
    d = display.Display()
    window = d.create_resource_object("window", int(window_id, 0))
    prop = window.get_full_property(d.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
    data = list(prop.value) if prop is not None else []
    sizes = []
    while len(data) >= 2:
        width, height = data[0], data[1]
        sizes.append(f"{width}x{height}")
        data = data[2 + width * height:]
    if not sizes:
        print("the window has no icon", file=sys.stderr)
        return 1
    print(" ".join(sizes))
    return 0


if __name__ == "__main__":
    commands = {"wait": wait, "close": close, "icon": icon}
    if len(sys.argv) < 3 or sys.argv[1] not in commands:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(commands[sys.argv[1]](*sys.argv[2:]))
