#!/usr/bin/env bash
# Writes every fuzz target's seeds into OUT_DIR/<target>/: the committed
# seed files (fuzz/seeds), the generated camera-like files
# (pixtrim-fuzz-seeds of the fuzz build), and the public decoder suites
# beside the project for the PNG and BMP targets.
# usage: fuzz/write-seeds.sh BUILD_DIR OUT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: write-seeds.sh BUILD_DIR OUT_DIR}
out=${2:?usage: write-seeds.sh BUILD_DIR OUT_DIR}
testdata=${PIXTRIM_TESTDATA_DIR:-$here/../shared/testdata}
mkdir -p "$out"
"$build/fuzz/pixtrim-fuzz-seeds" "$out"
# copy_into TARGET FILE...: files under their own names (a folder's name
# in front where two suites share one).
copy_into() {
  local target=$1
  shift
  mkdir -p "$out/$target"
  [ $# -gt 0 ] && cp -f "$@" "$out/$target/"
  return 0
}
for d in "$here"/fuzz/seeds/*/; do copy_into "$(basename "$d")" "$d"*; done
shopt -s nullglob
# The job reads what the format targets read.
copy_into fuzz_job_jpeg "$here"/fuzz/seeds/fuzz_{jpeg,jpeg_metadata,exif,embedded_media,jpeg_signature}/*.jpg
copy_into fuzz_job_png "$here"/fuzz/seeds/fuzz_jpeg_metadata/*.png
if [ -d "$testdata/pngsuite" ]; then
  copy_into fuzz_png "$testdata"/pngsuite/*.png
  copy_into fuzz_job_png "$testdata"/pngsuite/*.png
fi
for d in "$testdata"/bmpsuite/*/; do
  for f in "$d"*.bmp; do
    for t in fuzz_bmp fuzz_job_bmp; do
      mkdir -p "$out/$t"
      cp -f "$f" "$out/$t/$(basename "$d")_$(basename "$f")"
    done
  done
done
