#!/usr/bin/env bash
# Whole-job throughput of pixtrim-batch against the reference pipeline
# `djpeg | cjpeg -quality 75 -baseline`, two files at a time, and against the
# floor, pixtrim-jpeg-floor (bench/jpeg_floor.cpp: libjpeg-turbo decode to RGB
# and encode at quality 75 in memory, 8 threads, in one process), over the
# same JPEG files of a folder (and its sub-folders).
#
#   bench/compare.sh DIR
#
# Each run works on fresh copies of DIR: one for pixtrim-batch (rate 25, so
# quality 75, with --subdirs), one for the reference, which recompresses
# exactly the files pixtrim-batch handed over; the floor reads the same files
# and writes nothing. The sides alternate within each run. Prints for every
# side the CPU time (user + system, the figure of record on a shared
# machine) and the wall time, best and median, their ratios to the floor,
# megapixels per second, the CPU time of pixtrim-batch's dispatcher thread
# as a share of one core, its parallel efficiency (CPU time / (wall time x
# cores)) and the load average of every run.
#
# jpegoptim -m75 and `vips copy IN OUT[Q=75]` (libvips-tools), where
# installed, are timed as further sides, two files at a time.
#
# Environment: BUILD_DIR (default build-release, built here as Release),
# BATCH (a pixtrim-batch to time instead of the one built here), BEFORE (a
# second pixtrim-batch, e.g. one of an earlier commit, timed as one more side
# in the same alternating runs, also in --halve), RUNS (default 3), TMPDIR.
#
#   bench/compare.sh --rerun DIR
#
# Re-runs instead (see rerun_mode below): pixtrim-batch --subdirs three times
# over one fresh copy of DIR, rate 25, 25 again, then 40.
#
#   bench/compare.sh --coding DIR
#
# Codings instead (see coding_mode below): pixtrim-batch plain, --optimize,
# --optimize --progressive and --lossless against jpegoptim's lossless mode,
# bytes, CPU time and a pixel check of every output.
#
#   bench/compare.sh --halve DIR
#
# Halving instead (see halve_mode below): pixtrim-batch --halve against
# `vips resize IN OUT[Q=75] 0.5 --kernel mitchell` (libvips-tools), two at a
# time, over the JPEG files of DIR whose larger side is at least 3840.
# Both modes also print best and median times and ratios, and the peak resident
# memory of pixtrim-batch (/usr/bin/time, package time) next to the peer's
# (its process tree sampled from ps in an untimed pass of its own).
set -euo pipefail

# One measurement of --rerun: a fresh copy of the folder; the first run at
# rate 25; a second one right after it, timed against the first, which must
# replace nothing (every photo the first wrote already done, the ones it kept
# kept again) and change no byte, name or date; a third one at rate 40, which
# must work on every photo again (none already done). Prints each run's
# time, the second's share of the first, best and median over RUNS, and
# fails when a check fails.
rerun_mode() {
    local src=${1:?usage: bench/compare.sh --rerun DIR}
    [ -d "$src" ] || { echo "compare.sh: $src is not a folder" >&2; exit 2; }
    local root build runs batch work
    root=$(cd "$(dirname "$0")/.." && pwd)
    build=${BUILD_DIR:-$root/build-release}
    runs=${RUNS:-3}
    local generator=()
    command -v ninja >/dev/null && generator=(-G Ninja)
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DPIXTRIM_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" --target pixtrim-batch >/dev/null
    batch=$build/cli/pixtrim-batch
    work=$(mktemp -d)
    # shellcheck disable=SC2064  # the folder's name now: $work is local
    trap "rm -rf '$work'" EXIT

    # Path, size, modification time and MD5 of every file, sorted.
    state() { (cd "$1" && find . -type f -printf '%p %s %T@ ' -exec md5sum {} \; | sort); }
    # "<handed> <replaced> <kept> <already done>" from a log's summary line.
    counts() {
        sed -n 's/^\([0-9]*\) handed over, \([0-9]*\) replaced, \([0-9]*\) kept, \([0-9]*\) already done,.*/\1 \2 \3 \4/p' "$1"
    }
    timed() {  # timed LOG RATE: runs pixtrim-batch over the copy, prints seconds
        local start end
        start=$(date +%s.%N)
        "$batch" --subdirs --rate "$2" "$work/photos" >"$1" 2>/dev/null || true
        end=$(date +%s.%N)
        awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
    }

    local run first second third c1 c2 c3 k1 h2 r2 k2 d2 h3 d3 failed=0
    : >"$work/times"
    for ((run = 1; run <= runs; run++)); do
        rm -rf "$work/photos"
        cp -a "$src" "$work/photos"
        sync
        first=$(timed "$work/log1" 25)
        state "$work/photos" >"$work/state1"
        second=$(timed "$work/log2" 25)
        state "$work/photos" >"$work/state2"
        third=$(timed "$work/log3" 40)
        c1=$(counts "$work/log1") c2=$(counts "$work/log2") c3=$(counts "$work/log3")
        echo "run $run: first $first s [$c1], second $second s [$c2], third (rate 40) $third s [$c3]"
        echo "  (counts: handed over, replaced, kept, already done)"
        if ! cmp -s "$work/state1" "$work/state2"; then
            echo "  FAIL: the second run changed files:"
            diff "$work/state1" "$work/state2" | head -20
            failed=1
        fi
        if [ -z "$c1" ] || [ -z "$c2" ] || [ -z "$c3" ]; then
            echo "  FAIL: a run wrote no summary line"
            exit 1
        fi
        # The second run replaces nothing: what the first run wrote is already
        # done, what it kept is kept again. (A photo the first run shrank
        # below the collection's 64 KiB is not handed over any more.)
        read -r _ _ k1 _ <<<"$c1"
        read -r h2 r2 k2 d2 <<<"$c2"
        read -r h3 _ _ d3 <<<"$c3"
        if [ "$r2" != 0 ] || [ $((d2 + k2)) != "$h2" ] || [ "$k2" -gt "$k1" ]; then
            echo "  FAIL: second run: $r2 replaced, $k2 kept, $d2 already done of $h2 handed over"
            failed=1
        fi
        # The third run, at another rate, works on every photo again.
        if [ "$h3" != "$h2" ] || [ "$d3" != 0 ]; then
            echo "  FAIL: third run: $d3 already done of $h3 handed over (second: $h2)"
            failed=1
        fi
        echo "$first $second $third" >>"$work/times"
    done
    # Best and median of each column, and the second run's share of the first.
    awk '{ f[NR] = $1; s[NR] = $2; t[NR] = $3; r[NR] = $2 / $1 }
        function stat(a, n, name, unit,   i, j, x, b) {
            for (i = 1; i <= n; i++) b[i] = a[i]
            for (i = 2; i <= n; i++) { x = b[i]; for (j = i - 1; j >= 1 && b[j] > x; j--) b[j + 1] = b[j]; b[j + 1] = x }
            if (unit == "%") printf "%-26s best %.2f %%  median %.2f %%\n", name, 100 * b[1], 100 * b[int((n + 1) / 2)]
            else printf "%-26s best %.3f s  median %.3f s\n", name, b[1], b[int((n + 1) / 2)]
        }
        END {
            stat(f, NR, "first run (rate 25):", "s")
            stat(s, NR, "second run (rate 25):", "s")
            stat(r, NR, "second / first:", "%")
            stat(t, NR, "third run (rate 40):", "s")
        }' "$work/times"
    echo "last summaries:"
    tail -n1 "$work/log1" "$work/log2" "$work/log3" | sed -n 's/^[0-9]/  &/p'
    [ "$failed" = 0 ] || { echo "compare.sh --rerun: a check failed" >&2; exit 1; }
}

# One measurement of --coding: fresh copies of the folder for each side, the
# sides alternating within each run: pixtrim-batch --rate 25 (plain), with
# --optimize, with --optimize --progressive, with --lossless, and jpegoptim's
# lossless mode (no -m; optimized tables, markers kept), two files at a time.
# Prints each side's bytes after the run (and their share of the plain run's),
# CPU and wall time (best and median), and after the last run a check that
# decodes every file with djpeg: the coded sides must give the plain run's
# pixels, the lossless sides the source's; fails when a pixel differs.
coding_mode() {
    local src=${1:?usage: bench/compare.sh --coding DIR}
    [ -d "$src" ] || { echo "compare.sh: $src is not a folder" >&2; exit 2; }
    command -v djpeg >/dev/null || { echo "compare.sh: missing djpeg" >&2; exit 1; }
    local root build runs batch work side run
    root=$(cd "$(dirname "$0")/.." && pwd)
    build=${BUILD_DIR:-$root/build-release}
    runs=${RUNS:-3}
    local generator=()
    command -v ninja >/dev/null && generator=(-G Ninja)
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DPIXTRIM_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j2 --target pixtrim-batch >/dev/null
    batch=$build/cli/pixtrim-batch
    work=$(mktemp -d)
    # shellcheck disable=SC2064  # the folder's name now: $work is local
    trap "rm -rf '$work'" EXIT
    local sides=(plain optimize progressive lossless)
    command -v jpegoptim >/dev/null && sides+=(jpegoptim)
    for side in "${sides[@]}"; do : >"$work/$side.times"; done
    # The JPEG files the job takes (64 KiB and more), relative to the folder.
    (cd "$src" && find . -type f -iname '*.jpg' -size +63k | sed 's|^\./||' | sort) >"$work/files"
    tr '\n' '\0' <"$work/files" >"$work/files0"

    run_side() {  # run_side SIDE: one timed run over a fresh copy in $work/SIDE
        local dir=$work/$1 start end
        rm -rf "$dir" && cp -a "$src" "$dir" && sync
        start=$(date +%s.%N)
        case $1 in
            plain) /usr/bin/time -f '%U %S' -o "$work/t" "$batch" --subdirs --rate 25 "$dir" ;;
            optimize) /usr/bin/time -f '%U %S' -o "$work/t" "$batch" --subdirs --rate 25 --optimize "$dir" ;;
            progressive) /usr/bin/time -f '%U %S' -o "$work/t" "$batch" --subdirs --rate 25 --progressive "$dir" ;;
            lossless) /usr/bin/time -f '%U %S' -o "$work/t" "$batch" --subdirs --lossless "$dir" ;;
            jpegoptim) (cd "$dir" && /usr/bin/time -f '%U %S' -o "$work/t" xargs -0 -P2 -n1 \
                jpegoptim -q <"$work/files0") ;;
        esac >"$work/$1.log" 2>&1 || true
        end=$(date +%s.%N)
        awk -v a="$start" -v b="$end" '{ printf "%.3f %.2f\n", b - a, $1 + $2 }' "$work/t" >>"$work/$1.times"
    }
    # Bytes of the files that were handed over, under their names after the run.
    bytes_of() { (cd "$1" && tr '\n' '\0' <"$work/files" | xargs -0 stat -c %s | awk '{ s += $1 } END { print s }'); }

    for ((run = 1; run <= runs; run++)); do
        for side in "${sides[@]}"; do run_side "$side"; done
        echo "run $run: $(for side in "${sides[@]}"; do printf '%s %s; ' "$side" "$(tail -n1 "$work/$side.times")"; done)load $(cut -d' ' -f1 /proc/loadavg)"
    done

    local source_bytes plain_bytes
    source_bytes=$(bytes_of "$src")
    plain_bytes=$(bytes_of "$work/plain")
    echo "files: $(wc -l <"$work/files") JPEG, $source_bytes bytes before (wall, CPU s per run above)"
    printf '%-12s %13s %9s %9s %10s %10s %11s\n' side "bytes after" "/ plain" "/ source" "CPU best" "CPU median" "wall median"
    for side in "${sides[@]}"; do
        awk -v side="$side" -v b="$(bytes_of "$work/$side")" -v p="$plain_bytes" -v s="$source_bytes" '
            { w[NR] = $1; c[NR] = $2 }
            function sorted(a, n, o,   i, j, x) {
                for (i = 1; i <= n; i++) o[i] = a[i]
                for (i = 2; i <= n; i++) { x = o[i]; for (j = i - 1; j >= 1 && o[j] > x; j--) o[j + 1] = o[j]; o[j + 1] = x }
            }
            END {
                sorted(c, NR, cs); sorted(w, NR, ws)
                printf "%-12s %13d %9.4f %9.4f %8.2f s %8.2f s %9.3f s\n", side, b, b / p, b / s, cs[1], cs[int((NR + 1) / 2)], ws[int((NR + 1) / 2)]
            }' "$work/$side.times"
    done

    # Every file decoded (as RGB, so a one-component file compares with a
    # three-component one): the coded sides against the plain run, the
    # lossless sides against the source.
    local f failed=0 differ
    for side in "${sides[@]}"; do
        [ "$side" = plain ] && continue
        differ=0
        while IFS= read -r f; do
            local want=$work/plain/$f
            case $side in lossless | jpegoptim) want=$src/$f ;; esac
            if ! cmp -s <(djpeg -rgb -ppm "$want") <(djpeg -rgb -ppm "$work/$side/$f"); then
                differ=$((differ + 1))
                [ "$differ" -le 3 ] && echo "  $side: pixels differ in $f"
            fi
        done <"$work/files"
        echo "pixel check $side: $(( $(wc -l <"$work/files") - differ )) of $(wc -l <"$work/files") identical"
        [ "$differ" = 0 ] || { [ "$side" = jpegoptim ] || failed=1; }
    done
    echo "summaries:"
    for side in plain optimize progressive lossless; do echo "  $side: $(tail -n1 "$work/$side.log")"; done
    [ "$failed" = 0 ] || { echo "compare.sh --coding: pixels differ" >&2; exit 1; }
}

if [ "${1:-}" = "--rerun" ]; then
    rerun_mode "${2:-}"
    exit 0
fi
if [ "${1:-}" = "--coding" ]; then
    coding_mode "${2:-}"
    exit 0
fi

# Halving mode (--halve): see halve_mode below.
mode=whole
if [ "${1:-}" = "--halve" ]; then mode=halve; shift; fi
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
    -DPIXTRIM_BUILD_TESTS=OFF -DPIXTRIM_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target pixtrim-batch pixtrim-imgtool pixtrim-jpeg-floor >/dev/null
batch=${BATCH:-$build/cli/pixtrim-batch}
imgtool=$build/tools/pixtrim-imgtool
floor=$build/bench/pixtrim-jpeg-floor
cores=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# --- measurement helpers: medians, peak resident memory -----------------------
# best / median of the numbers given as words.
best_of() { printf '%s\n' "$@" | sort -g | head -n1; }
median_of() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Peak resident memory (kB) of one command (and the children it waited for, the
# largest one) and its CPU time with theirs, as /usr/bin/time reports them:
# peak_rss PEAK_FILE CMD...; then rss_kb PEAK_FILE and cpu_s PEAK_FILE.
peak_rss() { local out=$1; shift; /usr/bin/time -f '%M %U %S' -o "$out" "$@"; }
rss_kb() { tail -n1 "$1" | awk '{ print $1 }'; }
cpu_s() { tail -n1 "$1" | awk '{ printf "%.2f", $2 + $3 }'; }
# Resident memory (kB) of process ROOT and all its descendants, summed.
tree_rss() { ps -e -o pid=,ppid=,rss= | awk -v root="$1" '
    { parent[$1] = $2; rss[$1] = $3 }
    END { for (p in parent) { q = p; while (q != "" && q != 0 && q != root) q = parent[q]
                              if (q == root) sum += rss[p] }
          print sum + 0 }'; }
# Runs CMD... while sampling the summed memory of its process tree every 20 ms;
# writes the largest sum (kB) to PEAK_FILE. Used for the peers, whose pipelines
# run side by side: their peak is the sum, not the largest process.
sampled_peak_rss() {
    local out=$1; shift
    "$@" &
    local pid=$! peak=0 now_kb
    while kill -0 "$pid" 2>/dev/null; do
        now_kb=$(tree_rss "$pid")
        [ "$now_kb" -gt "$peak" ] && peak=$now_kb
        sleep 0.02
    done
    wait "$pid" || true
    echo "$peak" >"$out"
}
# The one-minute load average, to tell a run disturbed by other work.
load_now() { cut -d' ' -f1 /proc/loadavg; }
mb() { awk -v k="$1" 'BEGIN { printf "%.0f MB", k / 1024 }'; }
# --- end of measurement helpers ------------------------------------------------

# --- halving mode: bench/compare.sh --halve DIR --------------------------------
# pixtrim-batch --halve over the JPEG files of DIR whose larger side is at least
# 3840 pixels against `vips resize IN OUT[Q=75] 0.5 --kernel mitchell`, two at a
# time, on fresh copies of the same files in the same run. Prints best and
# median wall times, their ratio (vips time / pixtrim time: above 1 means
# pixtrim is faster) and the peak resident memory of both sides.
halve_mode() {
    command -v vips >/dev/null || { echo "compare.sh: missing vips (libvips-tools)" >&2; exit 1; }
    local limit=3840 f dims w h run start end ours ref pixels=0 files
    local -a t_ours=() t_ref=() rss_ours=() c_ours=() c_ref=() t_before=() c_before=()
    (cd "$src" && find . -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) | sed 's|^\./||' | sort) \
        >"$work/all"
    : >"$work/big"
    while IFS= read -r f; do
        dims=$("$imgtool" info "$src/$f" 2>/dev/null | cut -d' ' -f1) || continue
        w=${dims%x*} h=${dims#*x}
        [[ $w =~ ^[0-9]+$ && $h =~ ^[0-9]+$ ]] || continue
        if [ "$w" -ge "$limit" ] || [ "$h" -ge "$limit" ]; then
            printf '%s\n' "$f" >>"$work/big"
            pixels=$((pixels + w * h))
        fi
    done <"$work/all"
    files=$(wc -l <"$work/big")
    [ "$files" -gt 0 ] || { echo "compare.sh: no JPEG in $src reaches $limit pixels" >&2; exit 2; }
    mkdir "$work/big-src"
    (cd "$src" && tr '\n' '\0' <"$work/big" | xargs -0 cp -a --parents -t "$work/big-src")

    for ((run = 1; run <= runs; run++)); do
        rm -rf "$work/ours" "$work/ref"
        cp -a "$work/big-src" "$work/ours"
        cp -a "$work/big-src" "$work/ref"
        sync

        start=$(now)
        peak_rss "$work/rss" "$batch" --subdirs --halve --rate 25 "$work/ours" \
            >"$work/log" 2>"$work/err" || true
        end=$(now)
        ours=$(elapsed "$start" "$end")
        rss_ours+=("$(rss_kb "$work/rss")")

        sed -n 's|^F[0-7]/[0-9]*: \./||p' "$work/log" | tr '\n' '\0' >"$work/files0"
        if [ -n "${BEFORE:-}" ]; then
            rm -rf "$work/ours" && cp -a "$work/big-src" "$work/ours" && sync
            start=$(now)
            peak_rss "$work/rss.before" "$BEFORE" --subdirs --halve --rate 25 "$work/ours" \
                >/dev/null 2>&1 || true
            end=$(now)
            t_before+=("$(elapsed "$start" "$end")") c_before+=("$(cpu_s "$work/rss.before")")
        fi
        start=$(now)
        (cd "$work/ref" && peak_rss "$work/rss.ref" xargs -0 -P2 -n1 sh -c \
            'vips resize "$1" "$1.vips.jpg[Q=75]" 0.5 --kernel mitchell 2>/dev/null' sh <"$work/files0")
        end=$(now)
        ref=$(elapsed "$start" "$end")
        t_ours+=("$ours") t_ref+=("$ref")
        c_ours+=("$(cpu_s "$work/rss")") c_ref+=("$(cpu_s "$work/rss.ref")")
        echo "run $run: pixtrim-batch --halve $ours s (CPU $(cpu_s "$work/rss") s, peak $(mb "${rss_ours[-1]}")),${BEFORE:+ before ${t_before[-1]} s (CPU ${c_before[-1]} s),} vips $ref s (CPU $(cpu_s "$work/rss.ref") s); load $(load_now)"
    done

    # The peer's memory, in a pass of its own (sampling would slow the timed runs).
    rm -rf "$work/ref" && cp -a "$work/big-src" "$work/ref"
    sampled_peak_rss "$work/rss.sum" peak_rss "$work/rss.one" sh -c 'cd "$1" && xargs -0 -P2 -n1 sh -c \
        '\''vips resize "$1" "$1.vips.jpg[Q=75]" 0.5 --kernel mitchell'\'' sh <"$2"' \
        sh "$work/ref" "$work/files0"

    awk -v files="$files" -v px="$pixels" -v limit="$limit" \
        -v ob="$(best_of "${t_ours[@]}")" -v om="$(median_of "${t_ours[@]}")" \
        -v rb="$(best_of "${t_ref[@]}")" -v rm="$(median_of "${t_ref[@]}")" \
        -v mo="$(median_of "${rss_ours[@]}")" -v xo="$(printf '%s\n' "${rss_ours[@]}" | sort -g | tail -n1)" \
        -v cob="$(best_of "${c_ours[@]}")" -v com="$(median_of "${c_ours[@]}")" \
        -v crb="$(best_of "${c_ref[@]}")" -v crm="$(median_of "${c_ref[@]}")" \
        -v cbb="$([ -n "${BEFORE:-}" ] && best_of "${c_before[@]}")" \
        -v cbm="$([ -n "${BEFORE:-}" ] && median_of "${c_before[@]}")" \
        -v tbb="$([ -n "${BEFORE:-}" ] && best_of "${t_before[@]}")" \
        -v tbm="$([ -n "${BEFORE:-}" ] && median_of "${t_before[@]}")" \
        -v rsum="$(cat "$work/rss.sum")" -v rone="$(rss_kb "$work/rss.one")" 'BEGIN {
        mp = px / 1e6
        printf "files: %d JPEG whose larger side is at least %d, %.1f MP\n", files, limit, mp
        printf "                      CPU best   CPU median  wall best  wall median\n"
        printf "pixtrim-batch --halve %7.2f s  %7.2f s  %7.3f s  %7.3f s\n", cob, com, ob, om
        if (cbb != "") printf "before --halve        %7.2f s  %7.2f s  %7.3f s  %7.3f s  (vips / before by CPU: %.3f)\n", cbb, cbm, tbb, tbm, crb / cbb
        printf "vips resize           %7.2f s  %7.2f s  %7.3f s  %7.3f s  (0.5 mitchell, Q=75, 2 at a time)\n", crb, crm, rb, rm
        printf "halving ratio by CPU time (vips / pixtrim): best %.3f  median %.3f\n", crb / cob, crm / com
        printf "halving ratio by wall time (vips / pixtrim): best %.3f  median %.3f\n", rb / ob, rm / om
        printf "peak resident memory: pixtrim-batch --halve (8 workers) %.0f MB (median %.0f MB);", xo / 1024, mo / 1024
        printf " vips 2 at a time %.0f MB (sampled sum), largest vips process %.0f MB\n", rsum / 1024, rone / 1024
    }'
}
# --- end of halving mode -------------------------------------------------------

# --- whole job: one run of every side ----------------------------------------------
# timed_side NAME CMD...: runs CMD under /usr/bin/time; appends "wall cpu" to
# $work/NAME.times and leaves the resource figures in $work/NAME.rss.
timed_side() {
    local name=$1 start end; shift
    start=$(now)
    peak_rss "$work/$name.rss" "$@" || true
    end=$(now)
    echo "$(elapsed "$start" "$end") $(cpu_s "$work/$name.rss")" >>"$work/$name.times"
}

# Best and median of every side's CPU and wall time, their ratios to the
# floor, and the parallel efficiency of the multi-threaded sides.
whole_table() {
    awk -v mp="$1" -v cores="$cores" '
        function sorted(a, n, b,   i, j, x) {
            for (i = 1; i <= n; i++) b[i] = a[i]
            for (i = 2; i <= n; i++) { x = b[i]; for (j = i - 1; j >= 1 && b[j] > x; j--) b[j + 1] = b[j]; b[j + 1] = x }
        }
        function best(a, n,   b) { sorted(a, n, b); return b[1] }
        function median(a, n,   b) { sorted(a, n, b); return n % 2 ? b[(n + 1) / 2] : (b[n / 2] + b[n / 2 + 1]) / 2 }
        FNR == 1 { side = FILENAME; sub(/.*\//, "", side); sub(/\.times$/, "", side); order[++sides] = side }
        { n[side]++; wall[side, n[side]] = $1; cpu[side, n[side]] = $2; eff[side, n[side]] = $2 / ($1 * cores) }
        END {
            for (s = 1; s <= sides; s++) {
                side = order[s]
                for (i = 1; i <= n[side]; i++) { w[i] = wall[side, i]; c[i] = cpu[side, i]; e[i] = eff[side, i] }
                cb[side] = best(c, n[side]); cm[side] = median(c, n[side])
                wb[side] = best(w, n[side]); wm[side] = median(w, n[side]); em[side] = median(e, n[side])
            }
            printf "%-14s %9s %10s %9s %10s %8s %8s %9s\n", "side", "CPU best", "CPU median", "wall best", "wall median", "CPU/floor", "(median)", "MP/CPU-s"
            for (s = 1; s <= sides; s++) {
                side = order[s]
                printf "%-14s %7.2f s %8.2f s %7.3f s %8.3f s %8.3f %8.3f %9.1f\n", side, cb[side], cm[side], wb[side], wm[side],
                    cb[side] / cb["floor"], cm[side] / cm["floor"], mp / cb[side]
            }
            printf "parallel efficiency (CPU time / (wall time x %d cores), median): pixtrim-batch %.1f %%, floor %.1f %%\n",
                cores, 100 * em["pixtrim-batch"], 100 * em["floor"]
        }' "$work/pixtrim-batch.times" ${BEFORE:+"$work/before.times"} "$work/reference.times" \
        $(for peer in "${peers[@]}"; do printf '%s ' "$work/$peer.times"; done) "$work/floor.times"
}
# --- end of whole job: one run of every side ---------------------------------------

[ "$mode" = halve ] && { halve_mode; exit 0; }

# Further peers, where installed: jpegoptim -m75 and vips copy at Q=75.
peers=()
command -v jpegoptim >/dev/null && peers+=(jpegoptim)
command -v vips >/dev/null && peers+=(vips-copy)
for peer in "${peers[@]}"; do : >"$work/$peer.times"; done

rss_ours=()
: >"$work/pixtrim-batch.times"
: >"$work/reference.times"
: >"$work/floor.times"
for ((run = 1; run <= runs; run++)); do
    rm -rf "$work/ours" "$work/ref"
    cp -a "$src" "$work/ours"
    cp -a "$src" "$work/ref"
    sync

    timed_side pixtrim-batch env PIXTRIM_STATS=1 "$batch" --subdirs --rate 25 "$work/ours" \
        >"$work/log" 2>"$work/err"
    cpu=$(sed -n 's/^dispatcher thread CPU: \([0-9.]*\) s.*/\1/p' "$work/err")
    rss_ours+=("$(rss_kb "$work/pixtrim-batch.rss")")
    if [ -n "${BEFORE:-}" ]; then
        rm -rf "$work/ours" && cp -a "$src" "$work/ours" && sync
        timed_side before "$BEFORE" --subdirs --rate 25 "$work/ours" >/dev/null 2>&1
    fi

    # The files pixtrim-batch handed over, relative to the folder:
    # "F<w>/<n>: ./<path>".
    sed -n 's|^F[0-7]/[0-9]*: \./||p' "$work/log" >"$work/files"
    tr '\n' '\0' <"$work/files" >"$work/files0"

    (cd "$work/ref" && timed_side reference xargs -0 -P2 -n1 sh -c \
        'djpeg "$1" | cjpeg -quality 75 -baseline >"$1.ref"' sh <"$work/files0")
    # The other peers, each on a fresh copy of the same files, two at a time.
    for peer in "${peers[@]}"; do
        rm -rf "$work/ref" && cp -a "$src" "$work/ref" && sync
        case $peer in
            jpegoptim)  # recompresses in place, at most quality 75
                (cd "$work/ref" && timed_side jpegoptim xargs -0 -P2 -n1 \
                    jpegoptim -q -m75 <"$work/files0" >/dev/null 2>&1) ;;
            vips-copy)  # decode and encode at Q=75
                (cd "$work/ref" && timed_side vips-copy xargs -0 -P2 -n1 sh -c \
                    'vips copy "$1" "$1.vips.jpg[Q=75]" 2>/dev/null' sh <"$work/files0") ;;
        esac
    done
    (cd "$src" && timed_side floor "$floor" --threads 8 --quality 75 <"$work/files0" >"$work/floor.out")

    echo "run $run: pixtrim-batch $(tail -n1 "$work/pixtrim-batch.times") (wall, CPU s; dispatcher CPU ${cpu:-?} s, peak $(mb "${rss_ours[-1]}")),${BEFORE:+ before $(tail -n1 "$work/before.times"),} reference $(tail -n1 "$work/reference.times"),$(for peer in "${peers[@]}"; do printf ' %s %s,' "$peer" "$(tail -n1 "$work/$peer.times")"; done) floor $(tail -n1 "$work/floor.times") [$(cat "$work/floor.out")]; load $(load_now)"
done

files=$(wc -l <"$work/files")
pixels=0
while IFS= read -r f; do
    dims=$("$imgtool" info "$src/$f" | cut -d' ' -f1)
    pixels=$((pixels + ${dims%x*} * ${dims#*x}))
done <"$work/files"
mp=$(awk -v px="$pixels" 'BEGIN { printf "%.1f", px / 1e6 }')

echo "files: $files JPEG, $mp MP; reference = djpeg | cjpeg -quality 75 -baseline, 2 at a time; floor = pixtrim-jpeg-floor, 8 threads"
whole_table "$mp"
echo "last pixtrim summary: $(tail -n1 "$work/log")"

# The reference's memory, in a pass of its own (sampling would slow the timed runs).
rm -rf "$work/ref" && cp -a "$src" "$work/ref"
sampled_peak_rss "$work/rss.sum" peak_rss "$work/rss.one" sh -c 'cd "$1" && xargs -0 -P2 -n1 sh -c \
    '\''djpeg "$1" | cjpeg -quality 75 -baseline >"$1.ref"'\'' sh <"$2"' \
    sh "$work/ref" "$work/files0"
awk -v mo="$(median_of "${rss_ours[@]}")" -v xo="$(printf '%s\n' "${rss_ours[@]}" | sort -g | tail -n1)" \
    -v rf="$(rss_kb "$work/floor.rss")" -v rsum="$(cat "$work/rss.sum")" -v rone="$(rss_kb "$work/rss.one")" 'BEGIN {
    printf "peak resident memory: pixtrim-batch (8 workers) %.0f MB (median %.0f MB); floor %.0f MB;", xo / 1024, mo / 1024, rf / 1024
    printf " djpeg | cjpeg 2 at a time %.0f MB (sampled sum), largest process %.0f MB\n", rsum / 1024, rone / 1024
}'
