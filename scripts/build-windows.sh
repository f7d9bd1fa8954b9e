#!/usr/bin/env bash
# Cross-builds for 64-bit Windows everything that needs no Qt: the image layer,
# the one-file job, pixtrim-imgtool and the Windows test programs. Installs
# what is missing first; libjpeg-turbo and libpng are built once into
# BUILD_DIR/deps and reused. A native pixtrim-imgtool (BUILD_DIR/host) is
# built too, for the tests that compare the two.
# usage: scripts/build-windows.sh [BUILD_DIR] [extra cmake -D options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-win"}
shift || true
"$root/scripts/install-deps-windows.sh"
mkdir -p "$build"
build=$(cd "$build" && pwd)
"$root/scripts/build-windows-libs.sh" "$build/deps"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DPIXTRIM_WINDOWS_PREFIX="$build/deps/prefix" -DPIXTRIM_QT=OFF -DPIXTRIM_BUILD_TESTS=ON \
  -DPIXTRIM_HOST_IMGTOOL="$build/host/tools/pixtrim-imgtool" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"

cmake -S "$root" -B "$build/host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPIXTRIM_QT=OFF \
  -DPIXTRIM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build/host" -j"$(nproc)" --target pixtrim-imgtool
