#!/usr/bin/env bash
# Source coverage of the image layer and the memory estimate over the fuzz
# corpora and the project's seeds: builds the targets once more with clang's
# coverage mapping (build-fuzz-cov), runs every input of every target's
# corpus and seeds once, and prints llvm-cov's report per function, then the
# functions no input reached.
# usage: fuzz/coverage.sh [--corpus DIR] [TARGET...]
#   --corpus DIR  as for fuzz/run.sh (default ${XDG_CACHE_HOME:-~/.cache}/pixtrim-fuzz)
# The table: build-fuzz-cov/profiles/functions.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
corpus_root=${XDG_CACHE_HOME:-$HOME/.cache}/pixtrim-fuzz
if [ "${1:-}" = "--corpus" ]; then
  corpus_root=$2
  shift 2
fi
build=$here/build-fuzz-cov
libs=$here/build-fuzz-libs
build_jobs=$(($(nproc) < 8 ? $(nproc) : 8))
# The tools of the clang that builds, when its versioned names are the ones installed.
version=$(clang --version | sed -nE 's/.*clang version ([0-9]+).*/\1/p' | head -n 1)
profdata=$(command -v "llvm-profdata-$version" || command -v llvm-profdata)
cov=$(command -v "llvm-cov-$version" || command -v llvm-cov)

"$here/scripts/build-fuzz-libs.sh" "$libs" "$build_jobs"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPIXTRIM_BUILD_FUZZ=ON -DPIXTRIM_FUZZ_COVERAGE=ON -DPIXTRIM_BUILD_TESTS=OFF -DPIXTRIM_QT=OFF \
  -DCMAKE_PREFIX_PATH="$libs/prefix" >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$here"/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
# Ninja without its progress lines: a failing compile still shows.
cmake --build "$build" -j"$build_jobs" --target pixtrim-fuzz-seeds "${targets[@]}" -- --quiet
# The project's seeds, written afresh: a clone that has never fuzzed has
# them as its only inputs.
seeds=$build/seeds
rm -rf "$seeds"
# The seed writer is built with the coverage too; its profile stays in the build.
LLVM_PROFILE_FILE="$build/seed-writer.profraw" "$here/fuzz/write-seeds.sh" "$build" "$seeds"

profiles=$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
objects=()
for t in "${targets[@]}"; do
  dirs=()
  for d in "$corpus_root/$t" "$seeds/$t"; do [ -d "$d" ] && dirs+=("$d"); done
  [ ${#dirs[@]} -gt 0 ] || continue
  LLVM_PROFILE_FILE="$profiles/$t.profraw" "$build/fuzz/$t" -runs=0 -rss_limit_mb=2048 \
    "${dirs[@]}" >"$profiles/$t.log" 2>&1 || echo "$t: a corpus input fails (see $profiles/$t.log)" >&2
  objects+=(-object "$build/fuzz/$t")
done
"$profdata" merge -sparse "$profiles"/*.profraw -o "$profiles/all.profdata"
sources=("$here"/engine/image/*.cpp "$here/engine/recompress/picture_need.cpp")
report=$profiles/functions.txt
"$cov" report -show-functions -instr-profile "$profiles/all.profdata" "${objects[@]:1}" \
  "${sources[@]}" >"$profiles/report-mangled.txt"
# One line a function: its file, regions and lines covered, its name.
awk '/^File / {file = substr($0, 6); gsub(/[\x27:]/, "", file); sub(/.*\//, "", file)}
  NF >= 7 && $2 ~ /^[0-9]+$/ && $1 !~ /^(Name|TOTAL)/ {
    printf "%-22s %8s %8s  %s\n", file, $4, $7, $1 }' "$profiles/report-mangled.txt" |
  c++filt >"$report"
printf '%-22s %8s %8s  %s\n' file regions lines function
cat "$report"
echo
# Per source file: regions, functions, lines, branches covered.
"$cov" report -instr-profile "$profiles/all.profdata" "${objects[@]:1}" "${sources[@]}" |
  tee "$profiles/files.txt"
echo
echo "functions no input reached:"
awk '$2 == "0.00%"' "$report"
