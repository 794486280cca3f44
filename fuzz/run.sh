#!/usr/bin/env bash
# Runs every fuzz target for a fixed time on its seed corpus and regression inputs, in the
# libFuzzer tree (cmake --preset fuzz && cmake --build build-fuzz --target fuzz_targets).
# Fails on the first crash, sanitizer report or broken invariant; the input that did it is
# kept in build-fuzz/artifacts/.
#
#   fuzz/run.sh [seconds per target, default 30] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
tree=build-fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for dir in fuzz/corpus/*/; do
        targets+=("$(basename "$dir")")
    done
fi

mkdir -p "$tree/artifacts"
for name in "${targets[@]}"; do
    # New inputs go to a scratch folder, so the seed corpus in the repository stays as it is.
    scratch=$(mktemp -d)
    inputs=("fuzz/corpus/$name")
    [ -d "fuzz/regressions/$name" ] && inputs+=("fuzz/regressions/$name")
    # A target's own libFuzzer flags, one per line, with the reason beside them in the file.
    flags=()
    [ -f "fuzz/$name.options" ] && mapfile -t flags < <(grep -v '^#' "fuzz/$name.options")
    echo "== $name: ${seconds} s"
    status=0
    ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen \
        "$tree/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "${flags[@]}" \
        -artifact_prefix="$tree/artifacts/$name-" "$scratch" "${inputs[@]}" \
        >"$tree/artifacts/$name.log" 2>&1 || status=$?
    rm -rf "$scratch"
    if [ "$status" -ne 0 ]; then
        tail -n 40 "$tree/artifacts/$name.log" >&2
        echo "fuzz target $name FAILED; the input is in $tree/artifacts/" >&2
        exit 1
    fi
    grep -E "^#[0-9]+ +DONE" "$tree/artifacts/$name.log" || tail -n 1 "$tree/artifacts/$name.log"
done
echo "fuzz targets: all ${#targets[@]} ran ${seconds} s each without a failure"
