#!/usr/bin/env bash
# Makes a small photo folder and runs the main job on a fresh copy of it:
#   pixtrim-batch --subdirs --bmp --png --halve COPY
#
# usage: scripts/make-sample.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR  a built tree with tools/ and cli/ (default: build)
#   WORK_DIR   where WORK_DIR/original and WORK_DIR/copy go (default: sample-run)
#
# The folder is the same on every run (fixed seeds and dates):
#   IMG_0001.jpg  4000 x 3000, quality 92   larger side above 3840: halved
#   IMG_0002.jpg  4096 x 2304, quality 92   halved
#   IMG_0003.jpg  1920 x 1280, quality 95   recompressed
#   IMG_0004.jpg  1600 x 1200, quality 60   would grow at quality 75: kept
#   scan.bmp      1200 x  900, 24-bit       converted to scan.jpg
#   drawing.png   1000 x  750, RGB          converted to drawing.jpg
#   small.jpg      400 x  300               under 64 KiB: not collected
#   Urlaub 2015/IMG_0101.jpg  2400 x 1600, quality 95
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${2:-$root/sample-run}
sample=$build/tools/pixtrim-sample
imgtool=$build/tools/pixtrim-imgtool
batch=$build/cli/pixtrim-batch
for tool in "$sample" "$imgtool" "$batch"; do
    [ -x "$tool" ] || { echo "make-sample.sh: $tool is not built" >&2; exit 1; }
done

original=$work/original
copy=$work/copy
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# jpeg NAME WIDTH HEIGHT QUALITY SEED
jpeg() {
    "$sample" raw "$tmp/pixels.raw" "$2" "$3" "$5"
    "$imgtool" encode "$tmp/pixels.raw" "$original/$1" "$4"
}

rm -rf "$original"
mkdir -p "$original/Urlaub 2015"
jpeg IMG_0001.jpg 4000 3000 92 1
jpeg IMG_0002.jpg 4096 2304 92 2
jpeg IMG_0003.jpg 1920 1280 95 3
jpeg IMG_0004.jpg 1600 1200 60 4
jpeg small.jpg 400 300 80 5
jpeg "Urlaub 2015/IMG_0101.jpg" 2400 1600 95 6
"$sample" bmp "$original/scan.bmp" 1200 900 7
"$sample" png "$original/drawing.png" 1000 750 8
find "$original" -exec touch -h -d '2015-08-01 12:00:00' {} +

rm -rf "$copy"
cp -a "$original" "$copy"
echo "sample: $copy"
(cd "$copy" && ls -l --time-style=+%F\ %T . "Urlaub 2015" | sed 's/^/  /')
echo
echo "\$ pixtrim-batch --subdirs --bmp --png --halve $copy"
status=0
"$batch" --subdirs --bmp --png --halve "$copy" || status=$?
echo
(cd "$copy" && ls -l --time-style=+%F\ %T . "Urlaub 2015" | sed 's/^/  /')
exit "$status"
