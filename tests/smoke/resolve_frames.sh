#!/usr/bin/env bash
# Reads a program's output and, for each frame of a crash report ("module(+0xOFFSET)[0x...]"),
# prints the function and source line addr2line finds for it in that module.
set -uo pipefail
command -v addr2line >/dev/null || exit 0
grep -oE '^[^ ()]+\(\+0x[0-9a-f]+\)' | while IFS= read -r frame; do
    module=${frame%%(*}
    offset=${frame#*(+}
    offset=${offset%)}
    [ -r "$module" ] || continue
    printf '%s: %s\n' "$frame" "$(addr2line -f -C -i -p -e "$module" "$offset" 2>/dev/null | head -n 3 | tr '\n' ' ')"
done
