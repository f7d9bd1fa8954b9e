#!/usr/bin/env bash
# Makes a stand-in for the portable folder the setup program is built from,
# laid out like the zip: pixtrim.exe and pixtrim-batch.exe (the real ones
# where BUILD_DIR has them, else the stand-in program), the Qt DLLs and
# plugins from ../shared/windows's Qt archive (placeholder files without it)
# and the mingw runtime DLLs, stripped.
# usage: tests/windows/installer/standin-portable.sh BUILD_DIR STANDIN_EXE OUT_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "$1" && pwd)
standin=$2
out=$3
qt_archive=$root/../shared/windows/qt-6.4.2-mingw-w64-x86_64.tar.xz

rm -rf "$out"
mkdir -p "$out/platforms" "$out/styles"
for program in ui/pixtrim cli/pixtrim-batch; do
    name=$(basename "$program").exe
    if [ -f "$build/$program.exe" ]; then
        cp "$build/$program.exe" "$out/$name"
    else
        cp "$standin" "$out/$name"
    fi
done

# archive member -> place in the portable folder
qt_files=(bin/Qt6Core.dll:Qt6Core.dll bin/Qt6Gui.dll:Qt6Gui.dll bin/Qt6Widgets.dll:Qt6Widgets.dll
          plugins/platforms/qwindows.dll:platforms/qwindows.dll
          plugins/styles/qwindowsvistastyle.dll:styles/qwindowsvistastyle.dll)
if [ -f "$qt_archive" ]; then
    cache=$build/installer-qt
    if [ ! -f "$cache/done" ]; then
        mkdir -p "$cache"
        members=()
        for f in "${qt_files[@]}"; do members+=("prefix/${f%%:*}"); done
        tar -xJf "$qt_archive" -C "$cache" "${members[@]}"
        touch "$cache/done"
    fi
    for f in "${qt_files[@]}"; do cp "$cache/prefix/${f%%:*}" "$out/${f#*:}"; done
else
    for f in "${qt_files[@]}"; do echo "stand-in for ${f#*:}" >"$out/${f#*:}"; done
fi

for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    cp "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)" "$out/$dll"
done
# Without their debug sections, as a release ships them (and four times
# faster through the setup's compressor).
find "$out" -name '*.dll' -size +1k -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
echo "$out"
