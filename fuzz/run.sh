#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time.
# usage: fuzz/run.sh [SECONDS_PER_TARGET=60] [TARGET...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build="$here/build-fuzz"
testdata=${PIXTRIM_TESTDATA_DIR:-$here/../shared/testdata}
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPIXTRIM_BUILD_FUZZ=ON -DPIXTRIM_BUILD_TESTS=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$here"/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
cmake --build "$build" -j2 --target "${targets[@]}"
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  seeds=()
  [ -d "$here/fuzz/seeds/$t" ] && seeds+=("$here/fuzz/seeds/$t")
  # The public decoder suites beside the project seed the PNG and BMP targets.
  case "$t" in
    fuzz_png) [ -d "$testdata/pngsuite" ] && seeds+=("$testdata/pngsuite") ;;
    fuzz_bmp) for d in "$testdata"/bmpsuite/*/; do [ -d "$d" ] && seeds+=("$d"); done ;;
  esac
  echo "== $t for ${seconds}s"
  (cd "$build" && ./fuzz/"$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
     -max_len=262144 -print_final_stats=1 "$corpus" "${seeds[@]}" 2>&1 | tail -15)
done
