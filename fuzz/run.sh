#!/usr/bin/env bash
# Builds the fuzz targets with clang over libjpeg-turbo and libpng built with
# the same instrumentation (scripts/build-fuzz-libs.sh), then runs each target
# for SECONDS from its corpus plus the project's seeds, and prints per target
# the executions, the coverage (libFuzzer's cov: edges, ft: features) and the
# findings (crash, leak, timeout and out-of-memory inputs kept).
#
# usage: fuzz/run.sh [options] SECONDS [TARGET...]
#   --corpus DIR   the corpora, one folder per target, and the findings
#                  (DIR/<target>-findings); default
#                  ${XDG_CACHE_HOME:-~/.cache}/pixtrim-fuzz. Outside the
#                  repository: they grow with every run.
#   --seeds-only   start from the seeds alone in a fresh temporary corpus
#                  (what CI does); exits 1 when anything was found
#   -j N           N targets at once, one core each (default 1)
#   --keep-going   a target goes on after a finding (libFuzzer's fork mode,
#                  one worker): for long runs
#   --build DIR    the build folder (default build-fuzz in the repository;
#                  another one leaves a long run's programs alone)
# Logs: DIR/<target>.log. The libraries: build-fuzz-libs in the repository.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
corpus_root=${XDG_CACHE_HOME:-$HOME/.cache}/pixtrim-fuzz
seeds_only=""
keep_going=()
jobs=1
build=$here/build-fuzz
while [ $# -gt 0 ]; do
  case "$1" in
    --corpus) corpus_root=$2; shift 2 ;;
    --seeds-only) seeds_only=1; shift ;;
    -j) jobs=$2; shift 2 ;;
    --keep-going) keep_going=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1); shift ;;
    --build) build=$(mkdir -p "$2" && cd "$2" && pwd); shift 2 ;;
    *) break ;;
  esac
done
seconds=${1:?usage: fuzz/run.sh [--corpus DIR] [--seeds-only] [-j N] SECONDS [TARGET...]}
shift
libs=$here/build-fuzz-libs
build_jobs=$(($(nproc) < 8 ? $(nproc) : 8))

# Sanitizer reports end the input's run, so that each is a finding.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

"$here/scripts/build-fuzz-libs.sh" "$libs" "$build_jobs"
# Two runs at once build one after the other in a shared build folder.
mkdir -p "$build"
exec 8>"$build/.run.lock"
flock 8
# A build configured against other libraries starts afresh.
if [ -f "$build/CMakeCache.txt" ] &&
  ! grep -qxF "CMAKE_PREFIX_PATH:UNINITIALIZED=$libs/prefix" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPIXTRIM_BUILD_FUZZ=ON -DPIXTRIM_BUILD_TESTS=OFF -DPIXTRIM_QT=OFF \
  -DCMAKE_PREFIX_PATH="$libs/prefix" >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$here"/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
# Ninja without its progress lines: a failing compile still shows.
cmake --build "$build" -j"$build_jobs" --target pixtrim-fuzz-seeds "${targets[@]}" -- --quiet
exec 8>&-

temporary=$(mktemp -d)
trap 'rm -rf "$temporary"' EXIT
if [ -n "$seeds_only" ]; then
  corpus_root=$temporary/corpus
  mkdir "$corpus_root"
else
  # A second run over the same corpora would replace the seeds and logs
  # under the first.
  mkdir -p "$corpus_root"
  exec 7>"$corpus_root/.run.lock"
  if ! flock -n 7; then
    echo "another fuzz/run.sh uses $corpus_root; give this one --corpus DIR" >&2
    exit 1
  fi
fi
# libFuzzer's fork mode starts its workers through the shell, unquoted: the
# programs are called by a name without spaces, the corpus must have none.
programs=$build/fuzz
if [ ${#keep_going[@]} -gt 0 ]; then
  case "$corpus_root" in
    *[[:space:]]*)
      echo "--keep-going needs a corpus folder without spaces: $corpus_root" >&2
      exit 1
      ;;
  esac
  ln -s "$build/fuzz" "$temporary/programs"
  programs=$temporary/programs
fi
seeds=$corpus_root/.seeds
rm -rf "$seeds"
"$here/fuzz/write-seeds.sh" "$build" "$seeds"

# run_target TARGET: one libFuzzer run; its output goes to the target's log.
# Inputs are capped at 256 KiB; the job-path targets bound their pictures'
# memory themselves (a budget of a few tens of MB).
run_target() {
  local t=$1 dirs=() status
  mkdir -p "$corpus_root/$t" "$corpus_root/$t-findings"
  dirs+=("$corpus_root/$t")
  [ -d "$seeds/$t" ] && dirs+=("$seeds/$t")
  "$programs/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -max_len=262144 \
    -print_final_stats=1 "${keep_going[@]}" -artifact_prefix="$corpus_root/$t-findings/" "${dirs[@]}" \
    >"$corpus_root/$t.log" 2>&1 && status=0 || status=$?
  echo "$status" >"$corpus_root/$t.status"
}

running=0
for t in "${targets[@]}"; do
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

found=0
printf '%-22s %8s %12s %8s %8s %9s\n' target seconds executions cov ft findings
for t in "${targets[@]}"; do
  log=$corpus_root/$t.log
  # The last status line; in fork mode its number counts every worker's runs.
  line=$(grep -E '^#[0-9]+:?[[:space:]].*cov: ' "$log" | tail -n 1 || true)
  execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log" | tail -n 1)
  [ -n "$execs" ] || execs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$line")
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$line")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$line")
  findings=$(find "$corpus_root/$t-findings" -type f | wc -l)
  status=$(cat "$corpus_root/$t.status" 2>/dev/null || echo "not run")
  # A target that failed without keeping an input (it could not start, or
  # died outside an input's run) is a finding too.
  if [ "$findings" -eq 0 ] && { [ "$status" != 0 ] || [ -z "$execs" ]; }; then
    echo "$t: failed (exit status $status) without keeping an input" >&2
    findings=1
  fi
  found=$((found + findings))
  printf '%-22s %8s %12s %8s %8s %9s\n' "$t" "$seconds" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$findings"
  if [ "$findings" -gt 0 ]; then
    { grep -E 'ERROR: |SUMMARY: |deadly signal' "$log" || true; } | head -n 5 | sed 's/^/    /'
    [ -n "$seeds_only" ] && sed 's/^/    /' "$log" | tail -n 60
  fi
done
if [ -n "$seeds_only" ] && [ "$found" -gt 0 ]; then
  # The temporary corpus goes; the inputs found stay with the build.
  rm -rf "$build/findings"
  mkdir -p "$build/findings"
  cp -r "$corpus_root"/*-findings "$corpus_root"/*.log "$build/findings/"
  echo "findings and logs: $build/findings"
fi
[ -z "$seeds_only" ] && echo "corpora, findings and logs: $corpus_root"
[ "$found" -eq 0 ] || [ -z "$seeds_only" ]
