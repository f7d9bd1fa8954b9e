#!/usr/bin/env bash
# The window against pixtrim-batch over a photo library: N photos just over
# 64 KiB, 100 a folder in nested folders, each a distinct file (the same
# picture with its own comment, so every one is recompressed and replaced).
#
#   bench/window-vs-batch.sh [N ...]        (default: 1000 10000 100000)
#
# For every N and run, alternating, on fresh copies of the same library:
#   window  the real window (build/ui/pixtrim) under Xvfb with the folder on
#           its command line and sub-folders on in its stored settings,
#           until its job is over. The end is seen from outside: the window
#           shows the busy cursor for the whole job and the normal one again
#           with "Fertig." (bench/busy_cursor_wait.c follows the cursor at
#           the pointer through XFixes). Then it is closed with SIGTERM.
#   batch   pixtrim-batch --subdirs over the copy.
# Prints for each the CPU time (user + system; the figure of record on a
# shared machine), the wall time (the window's from its start to the end of
# its job), the peak resident memory, the parallel efficiency (CPU time /
# (wall time x cores)), and the window's ratios to the batch.
#
# Environment:
#   BUILD_DIR  tree to build (Release) and time (default build-release)
#   BEFORE     a second built tree (e.g. of an earlier commit), whose window
#              and batch are timed as two more sides in the same runs
#   BEFORE_MAX largest N the BEFORE sides run at (default: every N)
#   RUNS       runs per N (default 1)
#   CPUS       CPU list for taskset (default 0,1: two cores); "all" for none
#   WORK       folder for the libraries and copies (default
#              $TMPDIR/pixtrim-window-bench; about 70 KB a photo, twice)
#   TIMEOUT    seconds a window job may take (default 3600)
#   WINDOWS    a Windows build (scripts/build-windows.sh BUILD_DIR): its
#              pixtrim.exe and pixtrim-batch.exe are timed under wine as two
#              more sides, in a wine prefix of their own (sub-folders on in
#              its registry); the CPU time includes the wine server's share
#   WINDOWS_MAX largest N the WINDOWS sides run at (default: every N)
# Needs Xvfb, python3, a C compiler with libX11 and libXfixes, GNU time;
# wine for WINDOWS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-release}
before=${BEFORE:-}
before_max=${BEFORE_MAX:-0}
runs=${RUNS:-1}
cpus=${CPUS:-0,1}
work=${WORK:-${TMPDIR:-/tmp}/pixtrim-window-bench}
timeout=${TIMEOUT:-3600}
windows=${WINDOWS:-}
windows_max=${WINDOWS_MAX:-0}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)

for tool in Xvfb python3 cc /usr/bin/time taskset; do
    command -v "$tool" >/dev/null || { echo "window-vs-batch.sh: $tool is missing" >&2; exit 2; }
done

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DPIXTRIM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target pixtrim pixtrim-batch pixtrim-sample pixtrim-imgtool >/dev/null
if [ -n "$before" ]; then
    before=$(cd "$before" && pwd)
    for tool in ui/pixtrim cli/pixtrim-batch; do
        [ -x "$before/$tool" ] || { echo "window-vs-batch.sh: $before/$tool is not built" >&2; exit 2; }
    done
fi

if [ -n "$windows" ]; then
    windows=$(cd "$windows" && pwd)
    for tool in bin/pixtrim.exe bin/pixtrim-batch.exe; do
        [ -e "$windows/$tool" ] || { echo "window-vs-batch.sh: $windows/$tool is not built" >&2; exit 2; }
    done
fi

mkdir -p "$work"
work=$(cd "$work" && pwd)
tmp=$(mktemp -d)
xvfb_pid=""
wineserver_pid=""
cleanup() {
    [ -n "$wineserver_pid" ] && { wineserver -k 2>/dev/null || true; wait "$wineserver_pid" 2>/dev/null || true; }
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$tmp" "$work/copy"
}
trap cleanup EXIT

cc -O2 -o "$tmp/busy_cursor_wait" "$root/bench/busy_cursor_wait.c" -lXfixes -lX11

# A display of our own; Xvfb names a free one.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$tmp/display")"

# The window's stored settings: sub-folders on, everything else default.
export XDG_CONFIG_HOME="$tmp/config"
mkdir -p "$XDG_CONFIG_HOME/Velmora"
export XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

# Wine: a prefix of its own and one wine server for every run, whose CPU
# time is read before and after each program.
if [ -n "$windows" ]; then
    export WINEDEBUG=-all WINEPREFIX="$work/wineprefix" WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p "$WINEPREFIX"
    wineserver -k 2>/dev/null || true  # one left over from an interrupted run
    wineserver -w
    wineserver -f -p &
    wineserver_pid=$!
    wine wineboot >/dev/null 2>&1
    wine reg add 'HKCU\Software\Velmora\Pixtrim' /v WithSubDir /t REG_DWORD /d 1 /f >/dev/null 2>&1
fi
wineserver_cpu() {  # seconds of CPU the wine server has used
    awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$wineserver_pid/stat"
}

# One photo-like picture at quality 95 whose JPEG is just over 64 KiB.
photo=$tmp/photo.jpg
width=496
while :; do
    height=$((width * 3 / 4))
    "$build/tools/pixtrim-sample" raw "$tmp/photo.raw" "$width" "$height" 1
    "$build/tools/pixtrim-imgtool" encode "$tmp/photo.raw" "$photo" 95
    [ "$(stat -c %s "$photo")" -gt $((65536 + 64)) ] && break
    width=$((width + 8))
done

# library N: WORK/library-N, made once: g<N/10000>/f<N/100>/IMG_<n>.jpg.
library() {
    local n=$1 dir=$work/library-$1
    if [ ! -e "$dir/.complete" ]; then
        rm -rf "$dir"
        python3 - "$photo" "$dir" "$n" <<'EOF'
import os, sys
photo, root, n = open(sys.argv[1], 'rb').read(), sys.argv[2], int(sys.argv[3])
for i in range(n):
    folder = os.path.join(root, 'g%02d' % (i // 10000), 'f%04d' % (i // 100))
    if i % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    text = b'pixtrim bench photo %08d' % i
    comment = b'\xff\xfe' + (len(text) + 2).to_bytes(2, 'big') + text
    with open(os.path.join(folder, 'IMG_%06d.jpg' % i), 'wb') as f:
        f.write(photo[:2] + comment + photo[2:])
EOF
        touch "$dir/.complete"
    fi
    echo "$dir"
}

pin=()
[ "$cpus" = all ] || pin=(taskset -c "$cpus")
cores=$("${pin[@]}" nproc)

fresh_copy() {
    rm -rf "$work/copy"
    cp -a "$1" "$work/copy"
    rm -f "$work/copy/.complete"
}

# replaced N: fails unless every photo of the copy was replaced.
check_replaced() {
    local done
    done=$(find "$work/copy" -name '*.jpg' -size -60k | wc -l)
    [ "$done" -eq "$1" ] || echo "  warning: $done of $1 photos replaced" >&2
}

# run_window TREE N [wine] -> "cpu wall rss"
run_window() {
    local tree=$1 n=$2 start done_at pid program=("$1/ui/pixtrim" "$work/copy")
    local server=0
    if [ "${3:-}" = wine ]; then
        program=(wine "$tree/bin/pixtrim.exe" "Z:${work//\//\\}\\copy")
        server=$(wineserver_cpu)
    fi
    printf '[General]\nWithSubDir=true\n' >"$XDG_CONFIG_HOME/Velmora/Pixtrim.conf"
    if [ "${3:-}" = wine ]; then
        start=$EPOCHREALTIME
        "${pin[@]}" /usr/bin/time -f '%U %S %M' -o "$tmp/time" "${program[@]}" >/dev/null 2>&1 &
        pid=$!
        # Wine shows a new cursor only when the pointer moves: there the end
        # is the last photo replaced, looked for every 0.1 s.
        while kill -0 "$pid" 2>/dev/null &&
            [ "$(find "$work/copy" -name '*.jpg' -size -60k | wc -l)" -lt "$n" ]; do
            sleep 0.1
        done
        done_at=$EPOCHREALTIME
    else
        "$tmp/busy_cursor_wait" "$timeout" >"$tmp/cursor" &
        local watcher=$!
        for _ in $(seq 100); do grep -q ready "$tmp/cursor" 2>/dev/null && break; sleep 0.02; done
        start=$EPOCHREALTIME
        "${pin[@]}" /usr/bin/time -f '%U %S %M' -o "$tmp/time" "${program[@]}" >/dev/null 2>&1 &
        pid=$!
        if ! wait "$watcher"; then
            echo "  window: no end of job seen" >&2
        fi
        done_at=$(awk '/^done/ {print $2}' "$tmp/cursor")
    fi
    # SIGTERM closes the window (GNU time, its parent, must live to report).
    local child
    child=$(cat "/proc/$pid/task/$pid/children" 2>/dev/null || true)
    [ -n "$child" ] && kill -TERM $child 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    check_replaced "$n"
    [ "${3:-}" = wine ] && server=$(awk -v a="$(wineserver_cpu)" -v b="$server" 'BEGIN {print a - b}')
    # The last line: GNU time puts the exit status (128 + SIGTERM) above it.
    tail -n 1 "$tmp/time" | awk -v s="$start" -v d="${done_at:-0}" -v x="$server" \
        '{printf "%.3f %.3f %.1f\n", $1 + $2 + x, d - s, $3 / 1024}'
}

# run_batch TREE N [wine] -> "cpu wall rss"
run_batch() {
    local tree=$1 n=$2 program=("$1/cli/pixtrim-batch" --subdirs "$work/copy") server=0
    if [ "${3:-}" = wine ]; then
        program=(wine "$tree/bin/pixtrim-batch.exe" --subdirs "Z:${work//\//\\}\\copy")
        server=$(wineserver_cpu)
    fi
    "${pin[@]}" /usr/bin/time -f '%U %S %e %M' -o "$tmp/time" "${program[@]}" >/dev/null 2>&1 || true
    check_replaced "$n"
    [ "${3:-}" = wine ] && server=$(awk -v a="$(wineserver_cpu)" -v b="$server" 'BEGIN {print a - b}')
    tail -n 1 "$tmp/time" | awk -v x="$server" '{printf "%.3f %.3f %.1f\n", $1 + $2 + x, $3, $4 / 1024}'
}

report() {  # label cpu wall rss
    awk -v l="$1" -v c="$2" -v w="$3" -v r="$4" -v k="$cores" \
        'BEGIN {printf "  %-14s CPU %8.2f s  wall %8.2f s  RSS %7.1f MB  efficiency %5.1f %%\n",
                l, c, w, r, (w > 0 ? 100 * c / (w * k) : 0)}'
}

ratio() {  # label window-triple batch-triple
    awk -v l="$1" -v a="$2" -v b="$3" 'BEGIN {split(a, x, " "); split(b, y, " ");
        printf "  %-14s CPU %.3fx  wall %.3fx  RSS %.3fx\n", l, x[1] / y[1], x[2] / y[2], x[3] / y[3]}'
}

echo "window vs pixtrim-batch: photo ${width} px wide, $(stat -c %s "$photo") bytes;" \
    "cores: $cores (CPUS=$cpus); load: $(cut -d' ' -f1-3 /proc/loadavg)"
for n in "${sizes[@]}"; do
    lib=$(library "$n")
    for run in $(seq "$runs"); do
        echo "N = $n, run $run (load $(cut -d' ' -f1-3 /proc/loadavg))"
        fresh_copy "$lib"
        w=$(run_window "$build" "$n")
        report window $w
        fresh_copy "$lib"
        b=$(run_batch "$build" "$n")
        report batch $b
        ratio "window/batch" "$w" "$b"
        if [ -n "$before" ] && { [ "$before_max" -eq 0 ] || [ "$n" -le "$before_max" ]; }; then
            fresh_copy "$lib"
            bw=$(run_window "$before" "$n")
            report "before window" $bw
            fresh_copy "$lib"
            bb=$(run_batch "$before" "$n")
            report "before batch" $bb
            ratio "before w/b" "$bw" "$bb"
            ratio "window/before" "$w" "$bw"
        fi
        if [ -n "$windows" ] && { [ "$windows_max" -eq 0 ] || [ "$n" -le "$windows_max" ]; }; then
            fresh_copy "$lib"
            ww=$(run_window "$windows" "$n" wine)
            report "wine window" $ww
            fresh_copy "$lib"
            wb=$(run_batch "$windows" "$n" wine)
            report "wine batch" $wb
            ratio "wine w/b" "$ww" "$wb"
        fi
    done
done
