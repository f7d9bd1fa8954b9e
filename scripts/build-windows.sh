#!/usr/bin/env bash
# Cross-builds the whole product for 64-bit Windows: pixtrim.exe (the
# window), pixtrim-batch.exe, pixtrim-imgtool.exe and the Windows test
# programs, into BUILD_DIR/bin beside every DLL they need. Installs what is
# missing first. The dependencies live in BUILD_DIR/deps and are made once:
# libjpeg-turbo and libpng built from Debian's sources; Qt unpacked from the
# prebuilt archive in ../shared/windows (or PIXTRIM_QT_WINDOWS_DIR) when its
# SHA-256 matches SHA256SUMS there, else built from Debian's source by
# scripts/build-qt-windows.sh (about an hour). A native pixtrim-imgtool and
# pixtrim-batch (BUILD_DIR/host) are built too, for the tests that compare.
# usage: scripts/build-windows.sh [BUILD_DIR] [extra cmake -D options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-win"}
shift || true
"$root/scripts/install-deps-windows.sh"
mkdir -p "$build"
build=$(cd "$build" && pwd)
deps=$build/deps
"$root/scripts/build-windows-libs.sh" "$deps"

# Qt: the prebuilt archive when it is there and intact, else our own build.
qt=$deps/qt
if [ ! -e "$qt/prefix/.built" ]; then
  shared=${PIXTRIM_QT_WINDOWS_DIR:-"$root/../shared/windows"}
  archive=""
  if [ -r "$shared/SHA256SUMS" ]; then
    archive=$(awk '/mingw-w64-x86_64\.tar\.xz$/ {print $2; exit}' "$shared/SHA256SUMS")
  fi
  if [ -n "$archive" ] && [ -r "$shared/$archive" ] &&
    (cd "$shared" && grep -F " $archive" SHA256SUMS | sha256sum --quiet -c -); then
    rm -rf "$qt/prefix"
    mkdir -p "$qt"
    tar -xJf "$shared/$archive" -C "$qt"
    touch "$qt/prefix/.built"
    echo "Qt for Windows unpacked from $archive" >&2
  else
    echo "no intact prebuilt Qt for Windows in $shared: building it (about an hour)" >&2
    "$root/scripts/build-qt-windows.sh" "$qt"
  fi
fi

host_cmake=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DPIXTRIM_WINDOWS_PREFIX="$deps/prefix;$qt/prefix" -DPIXTRIM_WINDOWS_SHARED_RUNTIME=ON \
  -DCMAKE_PREFIX_PATH="$qt/prefix" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake" \
  -DPIXTRIM_QT=ON -DPIXTRIM_BUILD_TESTS=ON \
  -DPIXTRIM_HOST_IMGTOOL="$build/host/tools/pixtrim-imgtool" \
  -DPIXTRIM_HOST_BUILD="$build/host" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"

cmake -S "$root" -B "$build/host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPIXTRIM_QT=ON \
  -DPIXTRIM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build/host" -j"$(nproc)" --target pixtrim-imgtool pixtrim-batch pixtrim-sample
