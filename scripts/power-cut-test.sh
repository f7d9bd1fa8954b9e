#!/usr/bin/env bash
# Power-cut test: records every file-system call of
#   pixtrim-batch --bmp --png PHOTOS
# over a folder of 16 photos (and, once each, of the same job with
# --optimize, whose kept photo is transcoded losslessly, and of
# pixtrim-batch --lossless PHOTOS), builds the folder as a power cut could leave it
# between any two calls under a strict persistence model
# (tests/crash/persistence_model.py), and checks that every photo is still
# there: its original bytes under its own name, or its complete new file
# under its final name.
#
# First it proves that the harness can fail: the job is recorded once more
# with each of its flushes left out in turn (the recorder swallows them), and
# losses are expected where a flush guards a photo. Then each flush that
# guards a photo is made to fail, and no loss is allowed: the job must notice.
#
# usage: scripts/power-cut-test.sh [BUILD_DIR]
#   BUILD_DIR  a built tree with tools/, cli/ and tests/crash/ (default: build)
# POWER_CUT_PER_CUT=N  crash states tried per cut point (default 128; the CTest
#                      run takes fewer)
# POWER_CUT_MIN_STATES=N  crash states the job's run must reach, else exit 2
#                      (default 1000)
#
# Last line: "N crash states, M photos lost"; exit 0 only when M is 0, 2 when
# the harness itself failed (a missing input, a checker fault, too few states).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
if [ ! -d "$build" ]; then
    echo "power-cut-test.sh: no build folder at $build (build first: scripts/build.sh)" >&2
    exit 2
fi
build=$(cd "$build" && pwd)
command -v python3 >/dev/null || { echo "power-cut-test.sh: python3 is missing" >&2; exit 2; }
per_cut=${POWER_CUT_PER_CUT:-128}
min_states=${POWER_CUT_MIN_STATES:-1000}
sample=$build/tools/pixtrim-sample
imgtool=$build/tools/pixtrim-imgtool
batch=$build/cli/pixtrim-batch
recorder=$build/tests/crash/libpixtrim-crash-recorder.so
checker=$root/tests/crash/power_cut_check.py
for tool in "$sample" "$imgtool" "$batch" "$recorder"; do
    [ -e "$tool" ] || { echo "power-cut-test.sh: $tool is not built" >&2; exit 2; }
done

work=$(mktemp -d)
[ -n "${POWER_CUT_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
work=$(cd "$work" && pwd -P)

# The folder handed to the job, kept pristine in $work/template:
#   IMG_0001..0003, 0005..0010.jpg  high quality: replaced under their names
#   IMG_0004.jpg                    quality 60, would grow: kept
#   scan.bmp, drawing.png           converted to scan.jpg, drawing.jpg
#   CAPS.JPG                        replaced as CAPS.jpg
#   link.jpg                        a symbolic link to ../elsewhere/linked.jpg,
#                                   which is replaced in its own folder
#   caf\351.jpg, two\nlines.jpg       names that are not UTF-8 or hold a
#                                   newline: the log must carry them
template=$work/template
mkdir -p "$template/photos" "$template/elsewhere"
jpeg() {  # NAME WIDTH HEIGHT QUALITY SEED
    "$sample" raw "$work/pixels.raw" "$2" "$3" "$5"
    "$imgtool" encode "$work/pixels.raw" "$template/$1" "$4" >/dev/null
}
jpeg photos/IMG_0001.jpg 640 480 95 1
jpeg photos/IMG_0002.jpg 800 600 92 2
jpeg photos/IMG_0003.jpg 480 640 95 3
jpeg photos/IMG_0004.jpg 1600 1200 60 4
jpeg photos/IMG_0005.jpg 640 480 98 5
jpeg photos/IMG_0006.jpg 512 512 95 6
jpeg photos/IMG_0007.jpg 800 600 95 13
jpeg photos/IMG_0008.jpg 600 800 93 14
jpeg photos/IMG_0009.jpg 640 480 96 15
jpeg photos/IMG_0010.jpg 720 540 95 16
jpeg photos/CAPS.JPG 640 480 95 7
jpeg elsewhere/linked.jpg 640 480 95 8
jpeg "photos/$(printf 'caf\351.jpg')" 640 480 95 11
jpeg "photos/$(printf 'two\nlines.jpg')" 480 640 95 12
"$sample" bmp "$template/photos/scan.bmp" 400 300 9
"$sample" png "$template/photos/drawing.png" 400 300 10
ln -s ../elsewhere/linked.jpg "$template/photos/link.jpg"
for photo in "$template"/photos/*; do  # the job takes only files of 64 KiB or more
    [ "$(stat -L -c %s "$photo")" -ge 65536 ] || { echo "fixture too small: $photo" >&2; exit 2; }
done
rm -f "$work/pixels.raw"

# A copy of the folder for each run, and its state before the run, taken as
# durable (one snapshot call for all: starting Python can be slow on a busy
# machine).
runs="drop-file drop-dir-after-rename drop-dir-after-unlink fail-file fail-dir-after-rename job"
runs="$runs job-optimize job-lossless"
snapshots=()
for run in $runs; do
    mkdir -p "$work/$run"
    cp -a "$template" "$work/$run/tree"
    snapshots+=("$work/$run/tree" "$work/$run/snapshot")
done
python3 "$checker" snapshot "${snapshots[@]}"

# record NAME [DROP [FAIL]]: runs the job on a fresh copy with the recorder
# (DROP: the kind of flush it swallows, FAIL: the kind it makes fail), then
# the checker over its log; prints the checker's output. The job's switches
# are $job_options.
job_options="--bmp --png"
record() {
    local run=$work/$1 drop=${2:-} fail=${3:-}
    local status=0
    # shellcheck disable=SC2086  # the switches are words
    PIXTRIM_RECORD_ROOT=$run/tree PIXTRIM_RECORD_LOG=$run/calls.log \
        PIXTRIM_RECORD_DATA=$run/calls.data PIXTRIM_RECORD_DROP_FLUSH=$drop \
        PIXTRIM_RECORD_FAIL_FLUSH=$fail LD_PRELOAD=$recorder \
        "$batch" $job_options "$run/tree/photos" >"$run/batch.out" 2>&1 || status=$?
    # With a failing flush the job reports the photos it left (status 1).
    if [ "$status" -ne 0 ] && { [ -z "$fail" ] || [ "$status" -ne 1 ]; }; then
        echo "pixtrim-batch failed:"
        cat "$run/batch.out"
        return 2
    fi
    python3 "$checker" check --snapshot "$run/snapshot" --log "$run/calls.log" \
        --data "$run/calls.data" --photos "$run/tree/photos" --per-cut "$per_cut" \
        ${drop:+--quiet --show 2} ${fail:+--quiet --show 3}
}

# Each flush left out in turn. The file's flush and the directory's flush
# after the rename guard photos; the directory's flush after a converted
# source is removed only keeps the source from coming back beside its new
# file, so no loss is expected without it.
for drop in file dir-after-rename dir-after-unlink; do
    echo "--- without the flush: $drop"
    status=0
    out=$(record "drop-$drop" "$drop") || status=$?
    echo "$out" | sed 's/^/  /'
    # Only a finished check counts: exit 1 with a last line naming losses.
    lost=$(echo "$out" | tail -n 1 | sed -n 's/^[0-9]* crash states, \([0-9]*\) photos lost$/\1/p')
    if [ "$status" -gt 1 ] || [ -z "$lost" ] || { [ "$status" -eq 1 ] && [ "$lost" -eq 0 ]; }; then
        echo "power-cut-test.sh: harness error without the $drop flush"
        exit 2
    fi
    if [ "$drop" != dir-after-unlink ] && { [ "$status" -ne 1 ] || [ "$lost" -eq 0 ]; }; then
        echo "power-cut-test.sh: no loss found without the $drop flush: the harness is broken"
        exit 2
    fi
done

# A flush that fails (a failing disk): the job must keep every photo itself.
for fail in file dir-after-rename; do
    echo "--- with the flush failing: $fail"
    status=0
    out=$(record "fail-$fail" "" "$fail") || status=$?
    echo "$out" | sed 's/^/  /'
    if [ "$status" -ne 0 ]; then exit "$status"; fi
done

# The optimized coding (IMG_0004 falls back to the lossless transcode) and
# the lossless job (no conversions), each once; no loss allowed.
for coding in optimize lossless; do
    echo "--- the job with --$coding"
    if [ "$coding" = optimize ]; then job_options="--bmp --png --optimize"; else job_options="--lossless"; fi
    status=0
    out=$(record "job-$coding") || status=$?
    echo "$out" | tail -n 1 | sed 's/^/  /'
    if [ "$status" -ne 0 ]; then exit "$status"; fi
    grep -q ' replaced' "$work/job-$coding/batch.out" || { echo "power-cut-test.sh: the --$coding job replaced nothing"; exit 2; }
done
job_options="--bmp --png"

echo "--- the job as built"
status=0
out=$(record job) || status=$?
echo "$out"
if [ "$status" -gt 1 ]; then exit "$status"; fi
# Too few crash states would prove little: that is the harness's failure.
states=$(echo "$out" | tail -n 1 | sed -n 's/^\([0-9]*\) crash states, [0-9]* photos lost$/\1/p')
if [ -z "$states" ] || [ "$states" -lt "$min_states" ]; then
    echo "harness: only ${states:-0} crash states (at least $min_states wanted)"
    exit 2
fi
exit "$status"
