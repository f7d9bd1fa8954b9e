#!/usr/bin/env bash
# Makes the portable Windows folder and its zip: BUILD_DIR/package/Pixtrim/
# with pixtrim.exe, pixtrim-batch.exe and every DLL they load that Windows
# does not bring (Qt's, the windows platform plugin, the windowsvista style,
# the compiler's runtime), Qt's German texts for its dialogs where Debian has
# them, zipped as BUILD_DIR/package/pixtrim-<version>-win64.zip. It runs from
# any folder, a USB stick too, without installation. Builds first
# (scripts/build-windows.sh); checks that every DLL any file in the folder
# imports is in the folder or one of Windows' own, and that
# pixtrim-batch.exe starts from the unpacked zip under wine.
# usage: scripts/package-windows.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-win"}
"$root/scripts/build-windows.sh" "$build" >/dev/null
build=$(cd "$build" && pwd)
bin=$build/bin
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package-windows.sh: no project version in $build/CMakeCache.txt" >&2; exit 1; }

out=$build/package
folder=$out/Pixtrim
rm -rf "$out"
mkdir -p "$folder/platforms" "$folder/styles"
cp "$bin/pixtrim.exe" "$bin/pixtrim-batch.exe" \
  "$bin/Qt6Core.dll" "$bin/Qt6Gui.dll" "$bin/Qt6Widgets.dll" \
  "$bin/libstdc++-6.dll" "$bin/libgcc_s_seh-1.dll" "$bin/libwinpthread-1.dll" "$folder/"
cp "$bin/platforms/qwindows.dll" "$folder/platforms/"
cp "$bin/styles/qwindowsvistastyle.dll" "$folder/styles/"
# Qt finds its plugins and texts beside the program, nowhere else.
printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' >"$folder/qt.conf"
qt_translations=$(qtpaths6 --query QT_INSTALL_TRANSLATIONS 2>/dev/null || true)
if [ -f "$qt_translations/qtbase_de.qm" ]; then
  mkdir -p "$folder/translations"
  cp "$qt_translations/qtbase_de.qm" "$folder/translations/"
fi

# Every imported DLL is in the folder or is Windows' own (mingw-w64 has an
# import library for each of those).
sysroot_lib=$(dirname "$(x86_64-w64-mingw32-gcc-posix -print-file-name=libkernel32.a)")
missing=""
while read -r file; do
  for dll in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    [ -e "$folder/$dll" ] && continue
    lower=$(echo "${dll%.[dD][lL][lL]}" | tr 'A-Z' 'a-z')
    [ -e "$sysroot_lib/lib$lower.a" ] && continue
    case "$lower" in api-ms-win-*) continue ;; esac
    missing+=" $(basename "$file")->$dll"
  done
done < <(find "$folder" -name '*.exe' -o -name '*.dll')
[ -z "$missing" ] || { echo "package-windows.sh: DLLs not in the folder:$missing" >&2; exit 1; }

zip=$out/pixtrim-$version-win64.zip
(cd "$out" && zip -q -r -X "$zip" Pixtrim)

# From the unpacked zip, in a folder of its own.
check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
(cd "$check" && unzip -q "$zip")
WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  wine "$check/Pixtrim/pixtrim-batch.exe" --help >"$check/help.txt" 2>&1 ||
  { tr -d '\r' <"$check/help.txt" >&2; echo "package-windows.sh: pixtrim-batch.exe does not start from the zip" >&2; exit 1; }
echo "$zip"
