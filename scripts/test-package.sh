#!/usr/bin/env bash
# Builds the Debian package and tries it on this machine, as root:
#   1. installs it with apt-get (a pixtrim installed before is removed first);
#   2. runs /usr/bin/pixtrim-batch over the sample folder of make-sample.sh and
#      compares the result with the build tree's own run, byte for byte;
#   3. starts the installed window as the user nobody under Xvfb the way the
#      launcher does (the entry's Exec line, %F replaced by a folder and a
#      file) and waits until the folder looks as pixtrim-batch leaves it;
#      then presses F1: /usr/bin is read-only for nobody, so the help page
#      must land in nobody's cache folder, unchanged, and be the one opened
#      (a stand-in xdg-open records what it is given); Esc closes the window;
#   4. checks that Pixtrim is no default opener: xdg-mime names another
#      program for photos and folders, and xdg-open leaves a photo unchanged;
#   5. removes the package and checks that none of its files is left.
# usage: scripts/test-package.sh [BUILD_DIR]      # default build-package
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-package"}
id=com.velmora.Pixtrim
[ "$(id -u)" -eq 0 ] || { echo "test-package.sh installs a package: run it as root" >&2; exit 1; }

apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@"; }
installed() { dpkg-query -W -f='${db:Status-Status}' pixtrim 2>/dev/null | grep -qx installed; }
fail() { echo "FAIL: $*" >&2; exit 1; }
# wait_until SECONDS COMMAND...: true once COMMAND succeeds, false when the
# time runs out first.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

deb=$("$root/scripts/package.sh" "$build" | tail -n 1)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

tmp=$(mktemp -d)
chmod 755 "$tmp"
xvfb_pid="" window_pid=""
cleanup() {
  [ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# 1. Install.
if installed; then apt_get remove -y -qq pixtrim >/dev/null; fi
apt_get install -y -qq "$deb" >"$tmp/apt-install.log" 2>&1 || { cat "$tmp/apt-install.log" >&2; fail "apt-get install $deb"; }
installed || fail "pixtrim is not installed after apt-get install"
[ "$(command -v pixtrim-batch)" = /usr/bin/pixtrim-batch ] || fail "pixtrim-batch is not /usr/bin/pixtrim-batch"
if [ -f /usr/share/applications/mimeinfo.cache ]; then
  ! grep -q "$id.desktop" /usr/share/applications/mimeinfo.cache ||
    fail "mimeinfo.cache offers file types to $id.desktop"
fi
mapfile -t package_files < <(dpkg -L pixtrim | while read -r f; do [ -d "$f" ] || echo "$f"; done)
echo "installed: ${#package_files[@]} files"

# 2. The installed pixtrim-batch over the sample, against the build tree's run.
"$root/scripts/make-sample.sh" "$build" "$tmp/sample" >"$tmp/sample.log" 2>&1 ||
  { cat "$tmp/sample.log" >&2; fail "make-sample.sh"; }
cp -a "$tmp/sample/original" "$tmp/installed"
/usr/bin/pixtrim-batch --subdirs --bmp --png --halve "$tmp/installed" >"$tmp/batch.log" 2>&1 ||
  { cat "$tmp/batch.log" >&2; fail "/usr/bin/pixtrim-batch exited with $?"; }
# Names, sizes and dates of the files (a folder's own date follows the job's
# timing, so folders go by name).
listing() {
  (cd "$1" && find . -mindepth 1 \( -type d -printf '%P/\n' \) -o -printf '%P %s %TY-%Tm-%Td %TT\n' |
    LC_ALL=C sort)
}
diff -r "$tmp/sample/copy" "$tmp/installed" >&2 || fail "the installed pixtrim-batch left other files than the build tree's"
diff <(listing "$tmp/sample/copy") <(listing "$tmp/installed") >&2 || fail "the installed pixtrim-batch left other names, sizes or dates"
echo "pixtrim-batch: $(tail -n 1 "$tmp/batch.log")"

# 3. The window, as nobody, under Xvfb.
home=$tmp/home
mkdir -p "$home/bin" "$home/runtime" "$home/photos"
cat >"$home/bin/xdg-open" <<'OPENER'
#!/bin/sh
printf '%s\n' "$@" >>"$HOME/opened"
OPENER
chmod 755 "$home/bin/xdg-open"
chmod 700 "$home/runtime"
cp -a "$tmp/sample/original" "$home/photos/window"
cp -a "$tmp/sample/original" "$tmp/expected"
chown -R nobody:nogroup "$home"
# A command as nobody, with a clean environment, in nobody's home.
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups env -i -C "$home" HOME="$home"
  PATH="$home/bin:/usr/bin:/bin" XDG_RUNTIME_DIR="$home/runtime" LANG=C.UTF-8)
"${as_nobody[@]}" test -w /usr/bin && fail "/usr/bin is writable for nobody: the fallback cannot be tested"

# What the window does with its start-up names, pixtrim-batch with the same
# names and the window's first-run choices (no switches, rate 25) does too.
names=("photos/window" "photos/window/Urlaub 2015/IMG_0101.jpg")
(cd "$tmp" && /usr/bin/pixtrim-batch expected "expected/Urlaub 2015/IMG_0101.jpg" >/dev/null 2>&1) ||
  fail "pixtrim-batch over the window's names"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
wait_until 30 test -s "$tmp/display" || { cat "$tmp/xvfb.log" >&2; fail "Xvfb did not start"; }
export DISPLAY=:$(cat "$tmp/display")

# The launcher's command: the entry's Exec line, %F replaced by the names.
read -ra exec_words <<<"$(sed -n 's/^Exec=//p' "/usr/share/applications/$id.desktop")"
command=()
for word in "${exec_words[@]}"; do
  if [ "$word" = %F ]; then
    for name in "${names[@]}"; do command+=("$home/$name"); done
  else
    command+=("$word")
  fi
done
"${as_nobody[@]}" DISPLAY="$DISPLAY" "${command[@]}" >"$tmp/window.log" 2>&1 &
window_pid=$!
window_id() { xdotool search --class Pixtrim 2>/dev/null | head -n 1; }
window_shown() { [ -n "$(window_id)" ]; }
wait_until 60 window_shown || { cat "$tmp/window.log" >&2; fail "the window did not show"; }
same_folder() { diff -r -q "$tmp/expected" "$home/photos/window" >/dev/null; }
wait_until 120 same_folder || { diff -r -q "$tmp/expected" "$home/photos/window" >&2; fail "the window's job on its start-up names"; }
echo "window: the names from the launcher's command line were compressed"

timeout 30 xdotool windowfocus --sync "$(window_id)" || fail "the window took no focus"
xdotool key F1
page=$home/.cache/Velmora/Pixtrim/pixtrim.htm
wait_until 60 test -s "$home/opened" || fail "F1 opened nothing"
[ "$(cat "$home/opened")" = "file://$page" ] || fail "F1 opened '$(cat "$home/opened")', not file://$page"
# LANG=C.UTF-8 is no German system: the English page.
cmp "$page" "$root/help/pixtrim_en.htm" || fail "the help page in the cache folder differs from help/pixtrim_en.htm"
[ ! -e /usr/bin/pixtrim.htm ] || fail "a help page appeared in /usr/bin"
echo "help: F1 wrote and opened ~/.cache/Velmora/Pixtrim/pixtrim.htm"

xdotool key Escape
# Ended, or a zombie waiting for us.
window_ended() { ! ps -o stat= -p "$window_pid" | grep -qv Z; }
wait_until 60 window_ended || fail "Esc did not close the idle window"
status=0
wait "$window_pid" || status=$?
window_pid=""
[ "$status" -eq 0 ] || { cat "$tmp/window.log" >&2; fail "the window exited with $status"; }
same_folder || fail "the folder changed after the job had finished"
[ -s "$home/.config/Velmora/Pixtrim.conf" ] || fail "the window kept no settings for nobody"

# Installing never makes Pixtrim the program that opens photos or folders:
# xdg-mime names another program or none, and the real xdg-open on a photo
# (what a double click does) leaves its bytes as they were. xdg-open may
# start another program or none at all; whatever it starts runs in a session
# of its own, which is ended after a bounded wait.
for type in image/jpeg image/png image/bmp inode/directory; do
  answer=$("${as_nobody[@]}" xdg-mime query default "$type" 2>/dev/null || true)
  case "$answer" in *[Pp]ixtrim*) fail "xdg-mime names '$answer' as the default for $type" ;; esac
done
photo=$home/photos/double-click.jpg
cp "$tmp/sample/original/Urlaub 2015/IMG_0101.jpg" "$photo"
chown nobody:nogroup "$photo"
cp "$photo" "$tmp/double-click.jpg"
setsid "${as_nobody[@]}" DISPLAY="$DISPLAY" /usr/bin/xdg-open "$photo" >"$tmp/xdg-open.log" 2>&1 &
opener_pid=$!
opener_ended() { ! ps -o stat= -p "$opener_pid" | grep -qv Z; }
wait_until 20 opener_ended || true
# A window started by it would have changed the photo within a few seconds.
! wait_until 10 window_shown || fail "xdg-open on a photo started Pixtrim: $(cat "$tmp/xdg-open.log")"
end_session() {
  local pids
  pids=$(ps -o pid= -s "$1" 2>/dev/null | tr -d ' ')
  [ -z "$pids" ] || kill $pids 2>/dev/null || true
}
end_session "$opener_pid"
wait "$opener_pid" 2>/dev/null || true
cmp "$photo" "$tmp/double-click.jpg" || fail "xdg-open on a photo changed it"
echo "default opener: xdg-mime names no Pixtrim, xdg-open left the photo as it was"
kill "$xvfb_pid"
xvfb_pid=""

# 5. Remove.
apt_get remove -y -qq pixtrim >"$tmp/apt-remove.log" 2>&1 || { cat "$tmp/apt-remove.log" >&2; fail "apt-get remove pixtrim"; }
! installed || fail "pixtrim is still installed"
for f in "${package_files[@]}"; do
  [ ! -e "$f" ] || fail "$f is left after apt-get remove"
done
[ ! -e /usr/share/doc/pixtrim ] || fail "/usr/share/doc/pixtrim is left"
if [ -f /usr/share/applications/mimeinfo.cache ]; then
  ! grep -q "$id.desktop" /usr/share/applications/mimeinfo.cache || fail "mimeinfo.cache still names $id.desktop"
fi
echo "removed: none of the package's files is left"
