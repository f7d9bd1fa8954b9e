#!/usr/bin/env bash
# Whole-job throughput of pixtrim-batch against the reference pipeline
# `djpeg | cjpeg -quality 75 -baseline`, two files at a time, over the same
# JPEG files of a folder (and its sub-folders).
#
#   bench/compare.sh DIR
#
# Each run works on fresh copies of DIR: one for pixtrim-batch (rate 25, so
# quality 75, with --subdirs), one for the reference, which recompresses
# exactly the files pixtrim-batch handed over. Prints both wall times, their
# ratio (reference time / pixtrim time: above 1 means pixtrim is faster),
# megapixels per second, and the CPU time of pixtrim-batch's dispatcher
# thread as a share of one core.
#
# Environment: BUILD_DIR (default build-release, built here as Release),
# RUNS (default 3; the best run of each side is reported), TMPDIR.
set -euo pipefail

src=${1:?usage: bench/compare.sh DIR}
[ -d "$src" ] || { echo "compare.sh: $src is not a folder" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-release}
runs=${RUNS:-3}
for tool in djpeg cjpeg xargs cmake; do
    command -v "$tool" >/dev/null || { echo "compare.sh: missing $tool" >&2; exit 1; }
done

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DPIXTRIM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target pixtrim-batch pixtrim-imgtool >/dev/null
batch=$build/cli/pixtrim-batch
imgtool=$build/tools/pixtrim-imgtool

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

best_ours=""
best_ref=""
best_cpu=""
for ((run = 1; run <= runs; run++)); do
    rm -rf "$work/ours" "$work/ref"
    cp -a "$src" "$work/ours"
    cp -a "$src" "$work/ref"
    sync

    start=$(now)
    PIXTRIM_STATS=1 "$batch" --subdirs --rate 25 "$work/ours" >"$work/log" 2>"$work/err" || true
    end=$(now)
    ours=$(elapsed "$start" "$end")
    cpu=$(sed -n 's/^dispatcher thread CPU: \([0-9.]*\) s.*/\1/p' "$work/err")

    # The files pixtrim-batch handed over, relative to the folder:
    # "F<w>/<n>: ./<path>".
    sed -n 's|^F[0-7]/[0-9]*: \./||p' "$work/log" >"$work/files"
    (cd "$work/ref" && tr '\n' '\0' <"$work/files" >"$work/files0")

    start=$(now)
    (cd "$work/ref" && xargs -0 -P2 -n1 sh -c \
        'djpeg "$1" | cjpeg -quality 75 -baseline >"$1.ref"' sh <"$work/files0")
    end=$(now)
    ref=$(elapsed "$start" "$end")

    echo "run $run: pixtrim-batch $ours s (dispatcher CPU ${cpu:-?} s), reference $ref s"
    if [ -z "$best_ours" ] || awk -v a="$ours" -v b="$best_ours" 'BEGIN { exit !(a < b) }'; then
        best_ours=$ours
        best_cpu=$cpu
    fi
    if [ -z "$best_ref" ] || awk -v a="$ref" -v b="$best_ref" 'BEGIN { exit !(a < b) }'; then
        best_ref=$ref
    fi
done

files=$(wc -l <"$work/files")
pixels=0
while IFS= read -r f; do
    dims=$("$imgtool" info "$src/$f" | cut -d' ' -f1)
    pixels=$((pixels + ${dims%x*} * ${dims#*x}))
done <"$work/files"
summary=$(tail -n1 "$work/log")

awk -v files="$files" -v px="$pixels" -v ours="$best_ours" -v ref="$best_ref" \
    -v cpu="${best_cpu:-0}" -v summary="$summary" 'BEGIN {
    mp = px / 1e6
    printf "files: %d JPEG, %.1f MP\n", files, mp
    printf "pixtrim-batch: %.3f s  %.1f MP/s\n", ours, mp / ours
    printf "reference:     %.3f s  %.1f MP/s  (djpeg | cjpeg -quality 75 -baseline, 2 at a time)\n", ref, mp / ref
    printf "throughput ratio (reference time / pixtrim time): %.3f\n", ref / ours
    printf "dispatcher thread: %.3f s CPU = %.2f%% of one core\n", cpu, 100 * cpu / ours
    printf "last pixtrim summary: %s\n", summary
}'
