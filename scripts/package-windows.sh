#!/usr/bin/env bash
# Makes the Windows packages from one portable folder: BUILD_DIR/package/Pixtrim/
# (scripts/make-portable-windows.sh) zipped as pixtrim-<version>-win64.zip,
# which runs from any folder, a USB stick too, without installation; and the
# setup program pixtrim-<version>-setup.exe (scripts/make-installer-windows.sh).
# Builds first (scripts/build-windows.sh) and checks that pixtrim-batch.exe
# starts from the unpacked zip under wine.
# usage: scripts/package-windows.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-win"}
"$root/scripts/build-windows.sh" "$build" >/dev/null
build=$(cd "$build" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package-windows.sh: no project version in $build/CMakeCache.txt" >&2; exit 1; }

out=$build/package
rm -rf "$out"
mkdir -p "$out"
"$root/scripts/make-portable-windows.sh" "$build/bin" "$out/Pixtrim" >/dev/null

zip=$out/pixtrim-$version-win64.zip
(cd "$out" && zip -q -r -X "$zip" Pixtrim)

# From the unpacked zip, in a folder of its own.
check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
(cd "$check" && unzip -q "$zip")
WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  wine "$check/Pixtrim/pixtrim-batch.exe" --help >"$check/help.txt" 2>&1 ||
  { tr -d '\r' <"$check/help.txt" >&2; echo "package-windows.sh: pixtrim-batch.exe does not start from the zip" >&2; exit 1; }

"$root/scripts/make-installer-windows.sh" "$out/Pixtrim" "$version" "$out" >/dev/null
echo "$zip"
echo "$out/pixtrim-$version-setup.exe"
