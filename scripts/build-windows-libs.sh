#!/usr/bin/env bash
# Builds libjpeg-turbo (API 62) and libpng for 64-bit Windows from Debian's own
# source packages, static, into DEPS_DIR/prefix. The sources come through a
# source list of our own under DEPS_DIR (the system's apt files stay as they
# are). A library already built is not built again: DEPS_DIR is the cache.
# usage: scripts/build-windows-libs.sh DEPS_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps=$(mkdir -p "${1:?usage: build-windows-libs.sh DEPS_DIR}" && cd "$1" && pwd)
prefix=$deps/prefix
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)

stamp_of() { echo "$prefix/.built-$1"; }
if [ -e "$(stamp_of libjpeg-turbo)" ] && [ -e "$(stamp_of libpng1.6)" ]; then exit 0; fi

apt_dir=$deps/apt
mkdir -p "$apt_dir"/{lists/partial,parts,cache/archives/partial} "$deps/src"
# Source lines derived from the machine's own apt configuration: every
# "Types: deb" stanza of its debian.sources, as deb-src.
system_sources=${PIXTRIM_APT_SOURCES:-/etc/apt/sources.list.d/debian.sources}
if [ ! -r "$system_sources" ]; then
  echo "no $system_sources to derive Debian's source lines from (set PIXTRIM_APT_SOURCES)" >&2
  exit 1
fi
sed -E 's/^Types:[[:space:]]*deb([[:space:]].*)?$/Types: deb-src/' "$system_sources" >"$apt_dir/parts/debian.sources"
apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1
  -o APT::Sandbox::User=root)
apt_ready=""

# Unpacks the newest source of PACKAGE that downloads in full (a version
# whose files cannot all be fetched falls back to the one before) and
# prints its folder.
fetch_source() {
  local package=$1 version
  if [ -z "$apt_ready" ]; then
    apt-get "${apt_opts[@]}" -qq update >&2
    apt_ready=1
  fi
  for version in $(apt-cache "${apt_opts[@]}" showsrc "$package" |
    awk '/^Version:/ {print $2}' | sort -r -V -u); do
    rm -rf "${deps:?}/src/$package"
    mkdir -p "$deps/src/$package"
    if (cd "$deps/src/$package" && apt-get "${apt_opts[@]}" -qq source "$package=$version" >/dev/null 2>&1); then
      find "$deps/src/$package" -mindepth 1 -maxdepth 1 -type d | head -n 1
      return 0
    fi
    echo "source $package $version not available, trying an older one" >&2
  done
  echo "no source of $package could be fetched" >&2
  return 1
}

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
