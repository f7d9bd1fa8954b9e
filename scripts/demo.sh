#!/usr/bin/env bash
# The main job on a built-in sample: installs what is missing, builds, makes a
# photo-like sample and runs it through the image layer (decode, halve,
# re-encode), printing the sizes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$build" >/dev/null
tools="$build/tools"
out="$root/sample-run"
rm -rf "$out" && mkdir -p "$out"
"$tools/pixtrim-sample" raw "$out/photo.raw" 4000 3000 7
"$tools/pixtrim-imgtool" encode "$out/photo.raw" "$out/photo.jpg" 95
"$tools/pixtrim-imgtool" decode "$out/photo.jpg" "$out/decoded.raw"
"$tools/pixtrim-imgtool" halve "$out/decoded.raw" "$out/half.raw"
"$tools/pixtrim-imgtool" encode "$out/half.raw" "$out/photo-half.jpg" 75
echo "source:  $("$tools/pixtrim-imgtool" info "$out/photo.jpg")  $(stat -c %s "$out/photo.jpg") bytes"
echo "result:  $("$tools/pixtrim-imgtool" info "$out/photo-half.jpg")  $(stat -c %s "$out/photo-half.jpg") bytes"
