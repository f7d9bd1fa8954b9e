#!/usr/bin/env bash
# Lays out the portable Windows folder from a Windows build's BIN_DIR:
# pixtrim.exe, pixtrim-batch.exe and every DLL they load that Windows does
# not bring (Qt's, the windows platform plugin, the windowsvista style, the
# compiler's runtime, stripped as a release ships them), qt.conf, Qt's German
# texts for its dialogs where Debian has them, LICENSE and THIRD-PARTY.txt,
# and in LICENSES\ the texts of the LGPL-3.0 Qt is used under and of the
# GPL-3.0 it builds on (from Debian's base-files).
# Refuses a folder in which any file imports a DLL that is neither in the
# folder nor one of Windows' own.
# usage: scripts/make-portable-windows.sh BIN_DIR OUT_FOLDER
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 2 ]; then
  echo "usage: $0 BIN_DIR OUT_FOLDER" >&2
  exit 2
fi
bin=$(cd "$1" && pwd)
folder=$2

rm -rf "$folder"
mkdir -p "$folder/platforms" "$folder/styles"
cp "$bin/pixtrim.exe" "$bin/pixtrim-batch.exe" \
  "$bin/Qt6Core.dll" "$bin/Qt6Gui.dll" "$bin/Qt6Widgets.dll" \
  "$bin/libstdc++-6.dll" "$bin/libgcc_s_seh-1.dll" "$bin/libwinpthread-1.dll" "$folder/"
cp "$bin/platforms/qwindows.dll" "$folder/platforms/"
cp "$bin/styles/qwindowsvistastyle.dll" "$folder/styles/"
# Without their debug sections (a third of the size; faster through the
# setup's compressor).
find "$folder" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
# Qt finds its plugins and texts beside the program, nowhere else.
printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' >"$folder/qt.conf"
qt_translations=$(qtpaths6 --query QT_INSTALL_TRANSLATIONS 2>/dev/null || true)
if [ -f "$qt_translations/qtbase_de.qm" ]; then
  mkdir -p "$folder/translations"
  cp "$qt_translations/qtbase_de.qm" "$folder/translations/"
fi
cp "$root/LICENSE" "$root/THIRD-PARTY.txt" "$folder/"
mkdir -p "$folder/LICENSES"
for license in LGPL-3 GPL-3; do
  # CRLF line ends, for Notepad.
  sed 's/\r$//; s/$/\r/' "/usr/share/common-licenses/$license" >"$folder/LICENSES/$license.0.txt"
done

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
[ -z "$missing" ] || { echo "make-portable-windows.sh: DLLs not in the folder:$missing" >&2; exit 1; }
echo "$folder"
