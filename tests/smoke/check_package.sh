#!/usr/bin/env bash
# Checks the Debian package as a user's machine would take it: what it holds, what it
# depends on, what lintian says of it, its manual pages, a valid desktop entry, and the
# program unpacked into a scratch root starting under Xvfb with its icons and guides found
# in that root.
#
#   tests/smoke/check_package.sh <package.deb>
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
app=usr/lib/zel417x-rftool
fail() { echo "package check FAILED: $*" >&2; exit 1; }

contents=$(dpkg-deb -c "$deb")
expected=(
    "./$app/ZEL417xMouseRFTool"
    "./usr/bin/ZEL417xMouseRFTool -> ../lib/zel417x-rftool/ZEL417xMouseRFTool"
    "./$app/zel417x-rftest"
    "./usr/bin/zel417x-rftest -> ../lib/zel417x-rftool/zel417x-rftest"
    "./$app/res/image/logo.ico"
    "./$app/res/image/help_file.ico"
    "./$app/res/file/ZEL417x 鼠标 RF 测试工用户指南.pdf"
    "./$app/res/file/Zel417x Mouse Rf Test Tool user's guide.pdf"
    "./usr/lib/udev/rules.d/70-zel417x-rftool.rules"
    "./usr/share/applications/zel417x-rftool.desktop"
    "./usr/share/doc/zel417x-rftool/copyright"
    "./usr/share/doc/zel417x-rftool/changelog.Debian.gz"
    "./usr/share/man/man1/ZEL417xMouseRFTool.1.gz"
    "./usr/share/man/man1/zel417x-rftest.1.gz"
    "./usr/share/lintian/overrides/zel417x-rftool"
    "./usr/lib/systemd/system/zel417x-rftest@.service"
    "./usr/lib/sysusers.d/zel417x-rftool.conf"
    "./etc/zel417x-rftool/production.ini"
)
for size in 16 32 48 256; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/zel417x-rftool.png")
done
for path in "${expected[@]}"; do
    grep -qF -- " $path" <<<"$contents" || fail "the package lacks $path"
done
echo "contents: ${#expected[@]} expected paths present"

depends=$(dpkg-deb -f "$deb" Depends)
for dependency in libqt5widgets5 libqt5sql5 libqt5sql5-sqlite libqt5charts5 libhidapi-hidraw0 libarchive13 libcurl4 libssl3 fonts-wqy-microhei fonts-liberation2; do
    grep -qE "(^|, )$dependency( |,|$)" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done
echo "depends: $depends"

# Warnings count as errors: each one the package keeps is explained in
# packaging/lintian-overrides, which the package carries.
# (No --show-overrides: with it, lintian fails even when every warning is overridden.)
lintian_options=(--fail-on error,warning --display-info --color never --tag-display-limit 0)
[ "$(id -u)" -ne 0 ] || lintian_options+=(--allow-root)
echo "lintian ${lintian_options[*]} $(basename "$deb"):"
lintian "${lintian_options[@]}" "$deb" || fail "lintian reports errors or warnings that no override explains"
echo "lintian: no error or warning left unexplained; overridden:"
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/lintian/overrides/zel417x-rftool |
    grep -v '^#' | sed 's/^/    /'

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"

version=$(dpkg-deb -f "$deb" Version)
changelog_version=$(zcat "$root/usr/share/doc/zel417x-rftool/changelog.Debian.gz" |
    dpkg-parsechangelog -l - -S Version)
[ "$changelog_version" = "$version" ] ||
    fail "the changelog's version $changelog_version is not the package's $version"
for page in "$root"/usr/share/man/man1/*.1.gz; do
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) ||
        fail "man cannot render $(basename "$page"): $warnings"
    [ -z "$warnings" ] || fail "man reports on $(basename "$page"): $warnings"
done
# The runner's page is made from its --help: every option there has its entry in OPTIONS.
runner_options=$(MANWIDTH=80 man -E UTF-8 -l "$root/usr/share/man/man1/zel417x-rftest.1.gz" 2>/dev/null |
    sed -n '/^OPTIONS$/,/^[A-Z]/p')
runner_option_names=$(env -u DISPLAY "$root/$app/zel417x-rftest" --help |
    grep -oE '^  (-[a-z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+')
for option in $runner_option_names; do
    grep -qE -- "^ {7}(-[a-z], )?$option( |$)" <<<"$runner_options" ||
        fail "the manual page of zel417x-rftest lacks $option"
done
echo "changelog version $changelog_version; manual pages render without warnings;" \
    "the runner's lists its $(wc -w <<<"$runner_option_names") options"
desktop-file-validate "$root/usr/share/applications/zel417x-rftool.desktop" || fail "the desktop entry does not validate"
for size in 16 32 48 256; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/zel417x-rftool.png"
    file_size=$(/usr/bin/python3 -c 'import struct, sys; d = open(sys.argv[1], "rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8] == b"\x89PNG\r\n\x1a\n" else "")' "$png")
    [ "$file_size" = "${size}x${size}" ] || fail "$png is '$file_size', not ${size}x${size}"
done
echo "desktop entry valid; icons at 16, 32, 48 and 256 px"

# The headless runner links no GUI library and starts without a display or a Qt platform
# plugin: its usage, and a plan with no adapter plugged (run in the scratch root, where its
# records file goes).
runner="$root/usr/bin/zel417x-rftest"
gui_libraries=$(ldd "$root/$app/zel417x-rftest" | grep -E 'libQt5(Widgets|Gui|Charts)|libX11|libxcb|libGL' || true)
[ -z "$gui_libraries" ] || fail "zel417x-rftest links GUI libraries: $gui_libraries"
headless=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
# Read whole before it is searched: grep -q leaves at the first match, and under pipefail the
# runner's next write into the closed pipe would fail the check.
runner_help=$("${headless[@]}" "$runner" --help) || fail "zel417x-rftest --help failed"
grep -q "Exit status" <<<"$runner_help" || fail "zel417x-rftest --help shows no usage"
printf '{"steps": [{"mode": "bt_carrier", "duration_ms": 100}]}' >"$root/plan.json"
set +e
(cd "$root" && "${headless[@]}" "$runner" --path /dev/no-such-adapter plan.json 2>runner.err >/dev/null)
status=$?
set -e
[ "$status" = 2 ] || fail "zel417x-rftest without an adapter exited with $status, not 2"
grep -q "No adapter found" "$root/runner.err" || fail "zel417x-rftest without an adapter said: $(cat "$root/runner.err")"
echo "headless runner: no GUI library linked; usage shown; no adapter gives status 2"

"$here/smoke_run.sh" "$root/usr/bin/ZEL417xMouseRFTool" "$root/$app/res/"
# apt owns the installed files: the packaged program never asks an update server.
"$here/check_no_connection.sh" "$root/usr/bin/ZEL417xMouseRFTool"
echo "package check passed: $(basename "$deb")"
