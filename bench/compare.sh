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
#
#   bench/compare.sh --rerun DIR
#
# Re-runs instead (see rerun_mode below): pixtrim-batch --subdirs three times
# over one fresh copy of DIR, rate 25, 25 again, then 40.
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

if [ "${1:-}" = "--rerun" ]; then
    rerun_mode "${2:-}"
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
    -DPIXTRIM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target pixtrim-batch pixtrim-imgtool >/dev/null
batch=$build/cli/pixtrim-batch
imgtool=$build/tools/pixtrim-imgtool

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
    local -a t_ours=() t_ref=() rss_ours=()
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
        start=$(now)
        (cd "$work/ref" && peak_rss "$work/rss.ref" xargs -0 -P2 -n1 sh -c \
            'vips resize "$1" "$1.vips.jpg[Q=75]" 0.5 --kernel mitchell' sh <"$work/files0")
        end=$(now)
        ref=$(elapsed "$start" "$end")
        t_ours+=("$ours") t_ref+=("$ref")
        echo "run $run: pixtrim-batch --halve $ours s (CPU $(cpu_s "$work/rss") s, peak $(mb "${rss_ours[-1]}")), vips $ref s (CPU $(cpu_s "$work/rss.ref") s); load $(load_now)"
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
        -v rsum="$(cat "$work/rss.sum")" -v rone="$(rss_kb "$work/rss.one")" 'BEGIN {
        mp = px / 1e6
        printf "files: %d JPEG whose larger side is at least %d, %.1f MP\n", files, limit, mp
        printf "                      best       median\n"
        printf "pixtrim-batch --halve %7.3f s  %7.3f s  %.1f MP/s (best)\n", ob, om, mp / ob
        printf "vips resize           %7.3f s  %7.3f s  %.1f MP/s (best)  (0.5 mitchell, Q=75, 2 at a time)\n", rb, rm, mp / rb
        printf "halving ratio (vips time / pixtrim time): best %.3f  median %.3f\n", rb / ob, rm / om
        printf "peak resident memory: pixtrim-batch --halve (8 workers) %.0f MB (median %.0f MB);", xo / 1024, mo / 1024
        printf " vips 2 at a time %.0f MB (sampled sum), largest vips process %.0f MB\n", rsum / 1024, rone / 1024
    }'
}
# --- end of halving mode -------------------------------------------------------

# --- whole job: medians and peak resident memory --------------------------------
# After the default mode's runs: best and median of both sides and of the ratio,
# pixtrim-batch's peak resident memory (8 workers), and the reference's, taken
# in a pass of its own over the same files (sampling would slow the timed runs).
whole_medians_and_memory() {
    local -a t_ours=() t_ref=() rss_ours=()
    local r o p k
    for r in "${whole_runs[@]}"; do
        read -r o p k <<<"$r"
        t_ours+=("$o") t_ref+=("$p") rss_ours+=("$k")
    done
    rm -rf "$work/ref" && cp -a "$src" "$work/ref"
    sampled_peak_rss "$work/rss.sum" peak_rss "$work/rss.one" sh -c 'cd "$1" && xargs -0 -P2 -n1 sh -c \
        '\''djpeg "$1" | cjpeg -quality 75 -baseline >"$1.ref"'\'' sh <"$2"' \
        sh "$work/ref" "$work/files0"
    awk -v ob="$(best_of "${t_ours[@]}")" -v om="$(median_of "${t_ours[@]}")" \
        -v rb="$(best_of "${t_ref[@]}")" -v rm="$(median_of "${t_ref[@]}")" \
        -v mo="$(median_of "${rss_ours[@]}")" -v xo="$(printf '%s\n' "${rss_ours[@]}" | sort -g | tail -n1)" \
        -v rsum="$(cat "$work/rss.sum")" -v rone="$(rss_kb "$work/rss.one")" 'BEGIN {
        printf "                best       median\n"
        printf "pixtrim-batch %7.3f s  %7.3f s\n", ob, om
        printf "reference     %7.3f s  %7.3f s\n", rb, rm
        printf "throughput ratio (reference time / pixtrim time): best %.3f  median %.3f\n", rb / ob, rm / om
        printf "peak resident memory: pixtrim-batch (8 workers) %.0f MB (median %.0f MB);", xo / 1024, mo / 1024
        printf " djpeg | cjpeg 2 at a time %.0f MB (sampled sum), largest process %.0f MB\n", rsum / 1024, rone / 1024
    }'
}
# --- end of whole job: medians and peak resident memory --------------------------

[ "$mode" = halve ] && { halve_mode; exit 0; }

whole_runs=()  # "pixtrim-seconds reference-seconds pixtrim-peak-kB" per run
best_ours=""
best_ref=""
best_cpu=""
for ((run = 1; run <= runs; run++)); do
    rm -rf "$work/ours" "$work/ref"
    cp -a "$src" "$work/ours"
    cp -a "$src" "$work/ref"
    sync

    start=$(now)
    peak_rss "$work/rss" env PIXTRIM_STATS=1 "$batch" --subdirs --rate 25 "$work/ours" \
        >"$work/log" 2>"$work/err" || true
    end=$(now)
    ours=$(elapsed "$start" "$end")
    cpu=$(sed -n 's/^dispatcher thread CPU: \([0-9.]*\) s.*/\1/p' "$work/err")

    # The files pixtrim-batch handed over, relative to the folder:
    # "F<w>/<n>: ./<path>".
    sed -n 's|^F[0-7]/[0-9]*: \./||p' "$work/log" >"$work/files"
    (cd "$work/ref" && tr '\n' '\0' <"$work/files" >"$work/files0")

    start=$(now)
    (cd "$work/ref" && peak_rss "$work/rss.ref" xargs -0 -P2 -n1 sh -c \
        'djpeg "$1" | cjpeg -quality 75 -baseline >"$1.ref"' sh <"$work/files0")
    end=$(now)
    ref=$(elapsed "$start" "$end")
    whole_runs+=("$ours $ref $(rss_kb "$work/rss")")

    echo "run $run: pixtrim-batch $ours s (CPU $(cpu_s "$work/rss") s, dispatcher CPU ${cpu:-?} s, peak $(mb "$(rss_kb "$work/rss")")), reference $ref s (CPU $(cpu_s "$work/rss.ref") s); load $(load_now)"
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
whole_medians_and_memory
