#!/usr/bin/env bash
# Installs a built tree into a scratch folder (DESTDIR, prefix /usr as the
# package has it) and checks what lands there: the file list and modes, the
# launcher entry and the metainfo through their validators, and that the
# entry, the metainfo, the icons, the manual page and the programs agree.
# usage: check-install.sh BUILD_DIR WORK_DIR VERSION
set -euo pipefail
build=${1:?usage: check-install.sh BUILD_DIR WORK_DIR VERSION}
work=${2:?usage: check-install.sh BUILD_DIR WORK_DIR VERSION}
version=${3:?usage: check-install.sh BUILD_DIR WORK_DIR VERSION}
id=com.velmora.Pixtrim
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for tool in desktop-file-validate appstreamcli readelf; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

rm -rf "$work"
mkdir -p "$work"
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log"

# Every file and link, with its mode.
expected="\
0755 usr/bin/pixtrim
0755 usr/bin/pixtrim-batch
0644 usr/share/applications/$id.desktop
0644 usr/share/doc/pixtrim/THIRD-PARTY.txt
0644 usr/share/doc/pixtrim/changelog.gz
0644 usr/share/doc/pixtrim/copyright
0644 usr/share/icons/hicolor/16x16/apps/$id.png
0644 usr/share/icons/hicolor/256x256/apps/$id.png
0644 usr/share/icons/hicolor/32x32/apps/$id.png
0644 usr/share/icons/hicolor/48x48/apps/$id.png
0644 usr/share/icons/hicolor/scalable/apps/$id.svg
0644 usr/share/man/man1/pixtrim-batch.1.gz
0644 usr/share/man/man1/pixtrim.1.gz
0644 usr/share/metainfo/$id.metainfo.xml"
actual=$(cd "$root" && find . ! -type d -printf '%#m %P\n' | sed 's/^0*\([0-7]\{3\}\) /0\1 /' | LC_ALL=C sort -k2)
if [ "$actual" != "$expected" ]; then
  fail "installed files differ from the expected list (< expected, > installed):"
  diff <(echo "$expected") <(echo "$actual") >&2 || true
fi

desktop=$root/usr/share/applications/$id.desktop
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"

# The entry starts an installed program with the files and folders opened
# with it, and names an installed icon in every size.
key() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(key Exec)" = "pixtrim %F" ] || fail "Exec is '$(key Exec)', not 'pixtrim %F'"
[ -x "$root/usr/bin/$(key TryExec)" ] || fail "TryExec '$(key TryExec)' is not an installed program"
[ "$(key Icon)" = "$id" ] || fail "Icon is '$(key Icon)', not '$id'"
# A tool that changes files in place is never a default opener: the entry
# claims no file types, so neither a file manager nor xdg-open picks it.
grep -q '^MimeType=' "$desktop" && fail "the entry claims file types: $(key MimeType)"
grep -q '<mediatype>' "$metainfo" && fail "the metainfo offers Pixtrim for file types"
grep -q '^Comment\[de\]=' "$desktop" || fail "no German comment"

# A PNG's width and height from its header (bytes 16-23, big-endian).
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }
for size in 16x16 32x32 48x48 256x256; do
  png=$root/usr/share/icons/hicolor/$size/apps/$id.png
  [ -f "$png" ] && [ "$(png_size "$png")" != "$size" ] && fail "$png is $(png_size "$png"), not $size"
done

# The metainfo launches the installed entry; it and the package's changelog
# name this version as their newest release.
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $id.desktop"
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
[ "$newest" = "$version" ] || fail "the newest release in the metainfo is '$newest', the project's version '$version'"
newest=$(gzip -dc "$root/usr/share/doc/pixtrim/changelog.gz" | sed -n '1s/^pixtrim (\([^)]*\)).*/\1/p')
[ "$newest" = "$version" ] || fail "the newest entry in the changelog is '$newest', the project's version '$version'"

# The manual page explains every option the program's --help lists.
batch=$root/usr/bin/pixtrim-batch
man_page=$(gzip -dc "$root/usr/share/man/man1/pixtrim-batch.1.gz")
options=$("$batch" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
[ -n "$options" ] || fail "pixtrim-batch --help lists no option"
for option in $options; do
  grep -qF -- "${option//-/\\-}" <<<"$man_page" || fail "the manual page does not explain $option"
done

# Nothing installed still points into the build tree.
for program in "$root"/usr/bin/*; do
  if readelf -d "$program" | grep -E 'RPATH|RUNPATH' | grep -qF "$(cd "$build" && pwd)"; then
    fail "$program keeps a run path into the build tree"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "install layout: $(wc -l <<<"$expected") files, entry and metainfo valid"
