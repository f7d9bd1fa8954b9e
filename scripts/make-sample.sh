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
command -v python3 >/dev/null || { echo "make-sample.sh: python3 is missing" >&2; exit 1; }

original=$work/original
copy=$work/copy
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# jpeg NAME WIDTH HEIGHT QUALITY SEED
jpeg() {
    "$sample" raw "$tmp/pixels.raw" "$2" "$3" "$5"
    "$imgtool" encode "$tmp/pixels.raw" "$original/$1" "$4"
}

# Writes the pixels of a binary PPM as a 24-bit BMP or an RGB PNG.
ppm_to() {
    python3 - "$1" "$2" <<'EOF'
import struct, sys, zlib

src, dst = sys.argv[1], sys.argv[2]
data = open(src, 'rb').read()
fields, pos = [], 0
while len(fields) < 4:  # magic, width, height, maxval (no comments from our tool)
    while data[pos:pos + 1].isspace():
        pos += 1
    end = pos
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[pos:end])
    pos = end
pos += 1
assert fields[0] == b'P6' and fields[3] == b'255', 'binary 8-bit PPM expected'
width, height = int(fields[1]), int(fields[2])
rgb = data[pos:pos + width * height * 3]
rows = [rgb[y * width * 3:(y + 1) * width * 3] for y in range(height)]

if dst.endswith('.bmp'):
    pad = b'\0' * ((4 - width * 3 % 4) % 4)
    out = bytearray()
    for r in reversed(rows):  # bottom-up, BGR
        bgr = bytearray(r)
        bgr[0::3], bgr[2::3] = r[2::3], r[0::3]
        out += bgr + pad
    header = struct.pack('<2sIHHI', b'BM', 54 + len(out), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(out), 2835, 2835, 0, 0)
    open(dst, 'wb').write(header + info + out)
else:
    def chunk(kind, payload):
        return (struct.pack('>I', len(payload)) + kind + payload +
                struct.pack('>I', zlib.crc32(kind + payload) & 0xffffffff))
    raw = b''.join(b'\0' + r for r in rows)
    png = (b'\x89PNG\r\n\x1a\n' +
           chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
           chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
    open(dst, 'wb').write(png)
EOF
}

rm -rf "$original"
mkdir -p "$original/Urlaub 2015"
jpeg IMG_0001.jpg 4000 3000 92 1
jpeg IMG_0002.jpg 4096 2304 92 2
jpeg IMG_0003.jpg 1920 1280 95 3
jpeg IMG_0004.jpg 1600 1200 60 4
jpeg small.jpg 400 300 80 5
jpeg "Urlaub 2015/IMG_0101.jpg" 2400 1600 95 6
"$sample" ppm "$tmp/scan.ppm" 1200 900 7
ppm_to "$tmp/scan.ppm" "$original/scan.bmp"
"$sample" ppm "$tmp/drawing.ppm" 1000 750 8
ppm_to "$tmp/drawing.ppm" "$original/drawing.png"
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
