#!/usr/bin/env bash
# Builds libjpeg-turbo (API 62) and libpng from Debian's own source packages
# with the fuzz build's instrumentation (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer, libFuzzer's coverage), static, into
# DEPS_DIR/prefix, so a bad read inside them is seen and their branches guide
# the fuzzer. The JPEG library is built without its SIMD code, which the
# sanitizers cannot see into. A library already built is not built again:
# DEPS_DIR is the cache.
# usage: scripts/build-fuzz-libs.sh DEPS_DIR [JOBS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps=$(mkdir -p "${1:?usage: build-fuzz-libs.sh DEPS_DIR [JOBS]}" && cd "$1" && pwd)
jobs=${2:-$(nproc)}
prefix=$deps/prefix
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer -g -O1"

stamp_of() { echo "$prefix/.built-$1"; }
# A second build at once waits for the first and then finds its libraries.
exec 9>"$deps/.lock"
flock 9
if [ -e "$(stamp_of libjpeg-turbo)" ] && [ -e "$(stamp_of libpng1.6)" ]; then exit 0; fi
# shellcheck source=scripts/debian-source.sh
. "$root/scripts/debian-source.sh"

# build PACKAGE CMAKE_OPTIONS...: configure, build and install one library.
build_library() {
  local package=$1
  shift
  [ -e "$(stamp_of "$package")" ] && return 0
  local src started=$SECONDS
  src=$(fetch_source "$package")
  CC=clang CXX=clang++ cmake -S "$src" -B "$deps/build/$package" -G Ninja -Wno-dev \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" "$@" >/dev/null
  # The build's own lines are kept in a log, shown when it fails.
  if ! cmake --build "$deps/build/$package" -j"$jobs" >"$deps/build/$package.log" 2>&1; then
    tail -n 40 "$deps/build/$package.log" >&2
    echo "building $package failed; its log: $deps/build/$package.log" >&2
    return 1
  fi
  cmake --install "$deps/build/$package" >/dev/null
  touch "$(stamp_of "$package")"
  echo "built $package instrumented in $((SECONDS - started)) s" >&2
}

build_library libjpeg-turbo -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
  -DWITH_JPEG8=OFF -DWITH_JPEG7=OFF
build_library libpng1.6 -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DPNG_HARDWARE_OPTIMIZATIONS=OFF
