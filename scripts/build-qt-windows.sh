#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (qtbase: Core, Gui, Widgets, Test, the windows
# platform plugin and the windowsvista style) as shared DLLs from Debian's own
# qt6-base source package, with Debian's mingw-w64 compilers (posix threads),
# and installs it into QT_DIR/prefix: the same layout as the prebuilt archive
# scripts/build-windows.sh unpacks when it has one. About an hour on 2 cores.
# The host tools (moc, rcc, uic) are Debian's qt6-base-dev-tools of the same
# version. A stage already done is not done again.
# usage: scripts/build-qt-windows.sh QT_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
qt=$(mkdir -p "${1:?usage: build-qt-windows.sh QT_DIR}" && cd "$1" && pwd)
prefix=$qt/prefix
build=$qt/build-qtbase
src_parent=$qt/src
jobs=$(nproc)
host_cmake_dir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake
toolchain=$qt/mingw-w64-x86_64-qt.cmake

[ -e "$prefix/.built" ] && exit 0
started=$SECONDS

# Debian's source through a private apt configuration whose deb-src lines are
# derived from the machine's own debian.sources; the system's apt files stay.
apt_dir=$qt/apt
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1
  -o APT::Sandbox::User=root)
src_dir() { find "$src_parent" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1; }

fetch() {
  [ -n "$(src_dir)" ] && return 0
  local system_sources=${PIXTRIM_APT_SOURCES:-/etc/apt/sources.list.d/debian.sources} version
  mkdir -p "$apt_dir"/{parts,lists/partial,cache/archives/partial} "$src_parent"
  sed -E 's/^Types:[[:space:]]*deb([[:space:]].*)?$/Types: deb-src/' "$system_sources" >"$apt_dir/parts/debian.sources"
  apt-get "${apt_opts[@]}" -qq update
  # Debian's Qt tools must match: the version the host has installed first.
  local host_version
  host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null || true)
  for version in $host_version $(apt-cache "${apt_opts[@]}" showsrc qt6-base | awk '/^Version:/ {print $2}' | sort -r -V -u); do
    if (cd "$src_parent" && apt-get "${apt_opts[@]}" -qq source "qt6-base=$version" >/dev/null); then return 0; fi
    echo "source qt6-base $version not available, trying another" >&2
  done
  echo "no source of qt6-base could be fetched" >&2
  exit 1
}

# Two small source fixes. Debian's source drops the wintab headers the windows
# plugin includes: stand-ins from Debian's libwine-dev (LGPL), wrapped for the
# few macros they take from wine. And Qt 6.4's windows plugin uses the
# DirectWrite font database under a guard looser than QtGui's, which builds it
# only with direct2d: the plugin's guard is made to match.
prepare() {
  local src wt plugin
  src=$(src_dir)
  plugin=$src/src/plugins/platforms/windows/qwindowsintegration.cpp
  sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' "$plugin"
  wt=$src/src/3rdparty/wintab
  [ -f "$wt/wintab.h" ] && return 0
  mkdir -p "$qt/debs" "$wt"
  (cd "$qt/debs" && { ls libwine-dev_*.deb >/dev/null 2>&1 || apt-get -qq download libwine-dev; })
  rm -rf "$qt/debs/libwine-dev"
  dpkg-deb -x "$(ls "$qt"/debs/libwine-dev_*.deb | head -n 1)" "$qt/debs/libwine-dev"
  local winc=$qt/debs/libwine-dev/usr/include/wine/wine/windows
  cp "$winc/wintab.h" "$wt/wine_wintab.h"
  cp "$winc/pktdef.h" "$wt/pktdef.h"
  cat >"$wt/wintab.h" <<'HEADER'
/* Stand-in for the wintab.h Debian removes: wine's (LGPL) with its macros. */
#ifndef PIXTRIM_WINTAB_H
#define PIXTRIM_WINTAB_H
#include <windows.h>
#ifndef API
#define API WINAPI
#endif
#ifndef WINELIB_NAME_AW
#ifdef UNICODE
#define WINELIB_NAME_AW(n) n##W
#else
#define WINELIB_NAME_AW(n) n##A
#endif
#endif
#ifndef DECL_WINELIB_TYPE_AW
#define DECL_WINELIB_TYPE_AW(t) typedef WINELIB_NAME_AW(t) t;
#endif
#include "wine_wintab.h"
#endif
HEADER
}

# A plain toolchain (the project's own links its programs statically and runs
# them through wine, neither of which Qt's build wants).
write_toolchain() {
  cat >"$toolchain" <<'TOOLCHAIN'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
}

# Only what a Widgets program and its Qt Test programs need; Qt's bundled
# third-party libraries; nothing of the host's may leak in (pkg-config off).
configure() {
  [ -e "$build/build.ninja" ] && return 0
  cmake -G Ninja -S "$(src_dir)" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_pkg_config=OFF -DFEATURE_androiddeployqt=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF \
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_testlib=ON \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_jpeg=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_freetype=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_zstd=OFF -DFEATURE_glib=OFF -DFEATURE_icu=OFF \
    -DINPUT_openssl=no >"$qt/configure.log" 2>&1
}

fetch
prepare
write_toolchain
configure
nice -n 19 cmake --build "$build" -j"$jobs" >"$qt/build.log" 2>&1
cmake --install "$build" >/dev/null
touch "$prefix/.built"
echo "built Qt for Windows in $((SECONDS - started)) s" >&2
