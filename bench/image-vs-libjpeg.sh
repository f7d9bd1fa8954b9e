#!/usr/bin/env bash
# Times pixtrim-imgtool against libjpeg-turbo's own djpeg and cjpeg on one
# generated 12-megapixel photo-like image, whole processes each, and runs the
# in-process Google Benchmark suite. Builds a Release tree first.
#
#   bench/image-vs-libjpeg.sh [RUNS]
#
# Environment: BUILD_DIR (default build-bench), WIDTH/HEIGHT (4000 x 3000).
# Uses hyperfine when installed, otherwise a timing loop (best and median of
# RUNS wall-clock runs, default 10). Ratio = pixtrim time / libjpeg time, so
# below 1 means pixtrim is faster.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
runs=${1:-10}
width=${WIDTH:-4000}
height=${HEIGHT:-3000}

for tool in cjpeg djpeg cmake ninja; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPIXTRIM_BUILD_BENCH=ON -DPIXTRIM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target pixtrim-imgtool pixtrim-sample bench_image >/dev/null

imgtool=$build/tools/pixtrim-imgtool
sample=$build/tools/pixtrim-sample
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same pixels as raw (for pixtrim) and PPM (for cjpeg); the JPEG both
# decoders read is pixtrim's q75 baseline encoding of them.
"$sample" raw "$work/sample.raw" "$width" "$height" 1
"$sample" ppm "$work/sample.ppm" "$width" "$height" 1
"$imgtool" encode "$work/sample.raw" "$work/sample.jpg" 75
megapixels=$(awk -v w="$width" -v h="$height" 'BEGIN { printf "%.1f", w * h / 1e6 }')
echo "sample: ${width}x${height} (${megapixels} MP), JPEG q75 $(stat -c %s "$work/sample.jpg") bytes"

# Byte equality of the encoders on the same RGB input (a sanity check, not
# a timing).
cjpeg -quality 75 -baseline -outfile "$work/check.jpg" "$work/sample.ppm"
if cmp -s "$work/sample.jpg" "$work/check.jpg"; then
    echo "encoder output: identical to cjpeg -quality 75 -baseline"
else
    echo "encoder output: DIFFERS from cjpeg -quality 75 -baseline"
fi

declare -A commands=(
    [pixtrim-decode]="$imgtool decode $work/sample.jpg $work/out.raw"
    [djpeg]="djpeg -ppm -outfile $work/out.ppm $work/sample.jpg"
    [pixtrim-encode]="$imgtool encode $work/sample.raw $work/out.jpg 75"
    [cjpeg]="cjpeg -quality 75 -baseline -outfile $work/out2.jpg $work/sample.ppm"
)
declare -A seconds

now() { date +%s.%N; }

if command -v hyperfine >/dev/null; then
    for name in pixtrim-decode djpeg pixtrim-encode cjpeg; do
        hyperfine --warmup 1 --runs "$runs" --export-json "$work/$name.json" \
            "${commands[$name]}" >/dev/null
        seconds[$name]=$(grep -m1 '"median"' "$work/$name.json" | tr -dc '0-9.e-')
        echo "$name: median $(awk -v s="${seconds[$name]}" 'BEGIN { printf "%.1f", s * 1000 }') ms"
    done
else
    for name in pixtrim-decode djpeg pixtrim-encode cjpeg; do
        ${commands[$name]}  # warm-up
        times=()
        for ((i = 0; i < runs; i++)); do
            start=$(now)
            ${commands[$name]}
            end=$(now)
            times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')")
        done
        sorted=$(printf '%s\n' "${times[@]}" | sort -g)
        best=$(echo "$sorted" | head -n1)
        median=$(echo "$sorted" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
        seconds[$name]=$median
        awk -v n="$name" -v b="$best" -v m="$median" -v r="$runs" \
            'BEGIN { printf "%s: best %.1f ms, median %.1f ms (%d runs)\n", n, b * 1000, m * 1000, r }'
    done
fi

ratio() {
    awk -v a="${seconds[$1]}" -v b="${seconds[$2]}" -v mp="$megapixels" -v l="$3" \
        'BEGIN { printf "%s: pixtrim/libjpeg time ratio %.2f (pixtrim %.0f MP/s, libjpeg %.0f MP/s)\n", l, a / b, mp / a, mp / b }'
}
ratio pixtrim-decode djpeg "decode"
ratio pixtrim-encode cjpeg "encode"

echo
echo "in-process benchmarks (items = source pixels):"
"$build/bench/bench_image" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
