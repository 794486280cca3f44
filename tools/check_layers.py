#!/usr/bin/env python3
"""Checks the layers by their includes.

The core (the files of rftool_core, listed by the build) includes only core files and no header
of a GUI module: the runner and a station must build and run without a window. Device access
includes nothing of the RF test folders above it, and no records file includes the main window.

    check_layers.py SRC_DIR CORE_LIST GUI_INCLUDE_DIR...
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def includes(path):
    with open(path, encoding="utf-8") as source:
        return INCLUDE.findall(source.read())


def main():
    src, core_list, gui_dirs = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(core_list, encoding="utf-8") as listing:
        core = {os.path.relpath(line.strip(), src) for line in listing if line.strip()}
    gui_dirs = [d for d in gui_dirs if os.path.basename(d.rstrip("/")) in ("QtWidgets", "QtGui", "QtCharts")]
    if not gui_dirs:
        sys.exit("check_layers: no GUI module include folder given")

    faults = []
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(folder, name), src)
            for kind, target in includes(os.path.join(src, path)):
                if path in core:
                    if kind == '"' and target not in core:
                        faults.append(f"{path}: the core includes \"{target}\", which is not in the core")
                    if kind == "<" and (target.split("/")[0] in ("QtWidgets", "QtGui", "QtCharts") or
                                        any(os.path.exists(os.path.join(d, target)) for d in gui_dirs)):
                        faults.append(f"{path}: the core includes the GUI header <{target}>")
                if path.startswith("hid_access/") and target.startswith("rf_test/"):
                    faults.append(f"{path}: device access includes \"{target}\" from above it")
                if path.startswith("records/") and target.startswith("main_face/"):
                    faults.append(f"{path}: records include the main window's \"{target}\"")
    if not core:
        faults.append("the core's file list is empty")
    for fault in faults:
        print(fault)
    print(f"check_layers: {len(core)} core files, {len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
