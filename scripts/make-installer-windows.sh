#!/usr/bin/env bash
# Builds the Windows setup program OUT_DIR/pixtrim-VERSION-setup.exe with NSIS
# from a portable folder (pixtrim.exe, pixtrim-batch.exe and their DLLs, as
# in the zip). The setup installs every file of that folder, plus LICENSE and
# THIRD-PARTY.txt from the project root where the folder has none, and shows
# LICENSE. Its icon is the portable folder's pixtrim.ico if it ships one,
# else the program's own.
# usage: scripts/make-installer-windows.sh PORTABLE_DIR VERSION OUT_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 3 ]; then
    echo "usage: $0 PORTABLE_DIR VERSION OUT_DIR" >&2
    exit 2
fi
portable=$(cd "$1" && pwd)
version=$2
mkdir -p "$3"
out=$(cd "$3" && pwd)
installer=$root/packaging/windows/installer

[ -f "$portable/pixtrim.exe" ] || { echo "$0: $portable has no pixtrim.exe" >&2; exit 1; }
[ -e "$portable/uninstall.exe" ] && { echo "$0: $portable must not hold uninstall.exe" >&2; exit 1; }
if ! [[ $version =~ ^[0-9]+(\.[0-9]+){0,3}([-+~][0-9A-Za-z.]+)?$ ]]; then
    echo "$0: unusable version '$version'" >&2
    exit 1
fi
# The version resource wants four numbers.
vi_version=$(grep -oE '^[0-9]+(\.[0-9]+){0,3}' <<<"$version")
while [ "$(tr -cd . <<<"$vi_version" | wc -c)" -lt 3 ]; do vi_version+=.0; done

command -v makensis >/dev/null || "$root/scripts/install-deps-windows.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The program's own icon (packaging/windows/pixtrim.ico, made from
# ui/icons by make_icon.py), unless the portable folder ships another.
icon=$root/packaging/windows/pixtrim.ico
[ -f "$portable/pixtrim.ico" ] && icon=$portable/pixtrim.ico
sed 's/\r$//; s/$/\r/' "$root/LICENSE" >"$tmp/license.txt"

# The file lists: what to install from where, and what the uninstaller
# removes (files, then folders deepest first). Names that NSIS would read as
# variables, quotes or wildcards are refused rather than escaped.
files=()
while IFS= read -r -d '' f; do files+=("${f#./}"); done \
    < <(cd "$portable" && find . -type f -print0 | LC_ALL=C sort -z)
for extra in LICENSE THIRD-PARTY.txt; do
    [ -e "$portable/$extra" ] || files+=("@$extra")
done
: >"$tmp/files.nsh"
: >"$tmp/unfiles.nsh"
last_dir=none
for f in "${files[@]}"; do
    if [[ $f == @* ]]; then
        name=${f#@}
        source=$root/$name
    else
        name=$f
        source=$portable/$f
    fi
    if [[ $name =~ [\"\$\`*?\<\>\|[:cntrl:]] ]]; then
        echo "$0: cannot install a file named '$name'" >&2
        exit 1
    fi
    dir=$(dirname "$name")
    win_name=${name//\//\\}
    if [ "$dir" != "$last_dir" ]; then
        if [ "$dir" = . ]; then
            echo 'SetOutPath "$INSTDIR"' >>"$tmp/files.nsh"
        else
            echo "SetOutPath \"\$INSTDIR\\${dir//\//\\}\"" >>"$tmp/files.nsh"
        fi
        last_dir=$dir
    fi
    echo "File \"$source\"" >>"$tmp/files.nsh"
    echo "Delete \"\$INSTDIR\\$win_name\"" >>"$tmp/unfiles.nsh"
done
(cd "$portable" && find . -mindepth 1 -type d -printf '%d %P\n') | sort -rn | cut -d' ' -f2- |
    while IFS= read -r d; do echo "RMDir \"\$INSTDIR\\${d//\//\\}\""; done >>"$tmp/unfiles.nsh"

setup=$out/pixtrim-$version-setup.exe
makensis -V2 -INPUTCHARSET UTF8 \
    "-DVERSION=$version" "-DVI_VERSION=$vi_version" "-DOUTFILE=$setup" \
    "-DICON=$icon" "-DLICENSE_TEXT=$tmp/license.txt" \
    "-DFILES_NSH=$tmp/files.nsh" "-DUNFILES_NSH=$tmp/unfiles.nsh" \
    "$installer/pixtrim.nsi"
echo "$setup"
