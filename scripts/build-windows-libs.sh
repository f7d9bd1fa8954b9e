#!/usr/bin/env bash
# Builds libjpeg-turbo (API 62) and libpng for 64-bit Windows from Debian's own
# source packages, static, into DEPS_DIR/prefix. The sources come through
# deb-src lines under DEPS_DIR derived from the machine's own apt sources (the
# system's apt files stay as they are). A library already built is not built
# again: DEPS_DIR is the cache.
# usage: scripts/build-windows-libs.sh DEPS_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps=$(mkdir -p "${1:?usage: build-windows-libs.sh DEPS_DIR}" && cd "$1" && pwd)
prefix=$deps/prefix
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)

stamp_of() { echo "$prefix/.built-$1"; }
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
  cmake -S "$src" -B "$deps/build/$package" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPIXTRIM_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
  cmake --build "$deps/build/$package" -j"$jobs" >/dev/null
  cmake --install "$deps/build/$package" >/dev/null
  touch "$(stamp_of "$package")"
  echo "built $package for Windows in $((SECONDS - started)) s" >&2
}

build_library libjpeg-turbo -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
  -DWITH_JPEG8=OFF -DWITH_JPEG7=OFF
build_library libpng1.6 -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_ROOT=/usr/x86_64-w64-mingw32
