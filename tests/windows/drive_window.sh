#!/usr/bin/env bash
# Drives the real pixtrim.exe under wine on an X display (DISPLAY, no window
# manager needed) the way a user would, with xdotool, in a wine prefix of its
# own, and pixtrim-batch.exe over the sample folder:
#  1. a folder on the command line is processed as the window shows, with the
#     same bytes, names and dates as the Linux build's pixtrim-batch at the
#     window's defaults; the client area is 380 x 214;
#  2. F1 writes the page beside the program and hands it to the shell's
#     opener for .htm files (a stand-in that notes what it was given);
#  3. the pixel menu of the halving check box sets 1920, the caption changes;
#  4. Alt+Space opens the system menu, its last entry "Copyright ..." the
#     about box "Info zu Pixtrim" of 262 x 115; Esc closes it, Esc again the
#     window; `wine reg query` shows the seven values with their types;
#  5. a second start shows the stored limit in the check box's caption;
#  6. at 120 dpi the client area is 475 x 268;
#  6b. with no language forced, wine in the C locale is an English Windows:
#     "Compress JPG images V2.15228" 380 x 214 and 475 x 268, "About Pixtrim"
#     262 x 115, F1 writes the English page (the steps above force German);
#  7. pixtrim-batch.exe --subdirs --bmp --png --halve over the sample gives
#     the same bytes, names and dates as the Linux build's.
# The about box is centred over the window at 96 and 120 dpi. Screenshots
# (PNG) of the window, the system menu, the about box and the limit's input
# dialog at 96 and 120 dpi, German and English, are left in WORK_DIR/shots.
# usage: drive_window.sh BIN_DIR HOST_BUILD_DIR WORK_DIR OPENER_EXE
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "$1" && pwd)
host=$(cd "$2" && pwd)
work=$3
opener=$4
[ -n "${DISPLAY:-}" ] || { echo "drive_window.sh: needs an X display (DISPLAY)" >&2; exit 1; }

title='Komprimiere JPG- Bilder V2.15228'
fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }

mkdir -p "$work"
work=$(cd "$work" && pwd)
rm -rf "$work/shots" "$work/sample" "$work"/window-* "$work/batch-win" "$work/opener"
mkdir -p "$work/shots" "$work/opener"
cp "$opener" "$work/opener/"
opener=$work/opener/$(basename "$opener")

export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The checks below read the German captions: the window in German whatever
# language wine takes from the host.
export PIXTRIM_LANGUAGE=de
wine_pid=""
cleanup() {
  [ -n "$wine_pid" ] && kill "$wine_pid" 2>/dev/null
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
trap cleanup EXIT
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wine wineboot >/dev/null 2>&1
# This wine finds the fonts of its own (fonts-wine: Tahoma for menus and
# dialogs, ...) only in the prefix's Fonts folder.
dpkg -L fonts-wine | grep -i '\.ttf$' | xargs -r cp -n -t "$WINEPREFIX/drive_c/windows/Fonts/"
# Wine's drive Z: is the root of the Unix file system; spelled here rather
# than asked of winepath, which answers nothing while a wine server restarts.
win_path() { printf 'Z:%s' "${1//\//\\}"; }
reg() { wine reg "$@" 2>/dev/null | tr -d '\r'; }
set_dpi() {
  reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
key='HKCU\Software\Velmora\Pixtrim'
reg delete "$key" /f >/dev/null || true
set_dpi 96
# The stand-in opener for .htm files.
reg add 'HKCR\.htm' /ve /d PixtrimCheckPage /f >/dev/null
reg add 'HKCR\PixtrimCheckPage\shell\open\command' /ve /d "\"$(win_path "$opener")\" \"%1\"" /f >/dev/null

# Names, sizes and dates of the files; folders by name.
listing() {
  (cd "$1" && find . -mindepth 1 \( -type d -printf '%P/\n' \) -o -printf '%P %s %TY-%Tm-%Td %TT\n' |
    LC_ALL=C sort)
}
same_tree() { diff -r "$1" "$2" >/dev/null 2>&1 && [ "$(listing "$1")" = "$(listing "$2")" ]; }
# The Linux build's results: the sample, processed by make-sample.sh with
# --subdirs --bmp --png --halve; and a copy at the window's defaults.
"$root/scripts/make-sample.sh" "$host" "$work/sample" >"$work/sample.log" 2>&1 ||
  { cat "$work/sample.log" >&2; fail "make-sample.sh"; }
cp -a "$work/sample/original" "$work/window-linux"
"$host/cli/pixtrim-batch" --rate 25 --no-halve "$work/window-linux" >"$work/window-linux.log" 2>&1 || true
cp -a "$work/sample/original" "$work/window-win"

# start [ARGS...]: pixtrim.exe in the background; its window's X id in $wid.
start() {
  (cd "$work" && exec wine "$bin/pixtrim.exe" "$@") >>"$work/wine.log" 2>&1 &
  wine_pid=$!
  wid=""
  for _ in $(seq 1 120); do
    wid=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1 || true)
    [ -n "$wid" ] && break
    sleep 0.5
  done
  [ -n "$wid" ] || fail "the window \"$title\" did not show"
  sleep 1
  xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid" || true
}
size_of() {
  if [ "$1" = root ]; then xwininfo -root; else xwininfo -id "$1"; fi | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'
}
shot() { xwd -id "$1" -silent | convert xwd:- "$work/shots/$2.png"; }
# The open popup menu: a visible window at least 60 pixels high (no
# tooltip) that is neither the root nor the main window (wine names a Qt menu
# after the program, the system menu not at all). Waits up to 5 s for one
# that can be photographed; its X id in $popup, its picture in shots/NAME.png.
shot_popup() {
  local w size height
  popup=""
  for _ in $(seq 1 20); do
    for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
      [ "$w" = "$wid" ] && continue
      size=$(size_of "$w") || continue
      height=${size#*x}
      [ "$size" = "$(size_of root)" ] || [ "${height:-0}" -lt 60 ] && continue
      sleep 0.3
      if xwd -id "$w" -silent 2>/dev/null | convert xwd:- "$work/shots/$1.png" 2>/dev/null; then
        popup=$w
        return 0
      fi
    done
    sleep 0.25
  done
  return 1
}
# What shows on the display, for a failure's report.
windows_now() {
  local w
  echo "visible windows (focus: $(xdotool getwindowfocus 2>/dev/null)):"
  for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    echo "  $w \"$(xdotool getwindowname "$w" 2>/dev/null)\" $(size_of "$w" 2>/dev/null)"
  done
}
wait_gone_popup() {
  local previous=$popup
  for _ in $(seq 1 20); do
    xdotool search --onlyvisible --name '' 2>/dev/null | grep -qx "$previous" || return 0
    sleep 0.25
  done
}
# The halving check box's caption as pixels (control at 9,99, 269 x 17).
caption_pixels() { xwd -id "$1" -silent | convert xwd:- -crop 269x17+9+99 +repage rgb:- | md5sum; }
find_window() {
  local name=$1 found=""
  for _ in $(seq 1 40); do
    found=$(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null | head -n 1 || true)
    [ -n "$found" ] && break
    sleep 0.25
  done
  echo "$found"
}
# Another visible window of the same name as the main window (Qt's input
# dialog takes the window's caption); its X id, or nothing after 10 s.
find_other() {
  local w
  for _ in $(seq 1 40); do
    for w in $(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null); do
      [ "$w" != "$wid" ] && { echo "$w"; return 0; }
    done
    sleep 0.25
  done
}
# The centre of a window's client area on the screen, as "X Y".
centre_of() {
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x + int(w / 2), y + int(h / 2)}'
}
# The about box $about sits centred over the main window (within a pixel).
check_centred() {
  local a m
  read -r -a a <<<"$(centre_of "$about")"
  read -r -a m <<<"$(centre_of "$wid")"
  local dx=$((a[0] - m[0])) dy=$((a[1] - m[1]))
  [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] ||
    fail "about box $dx, $dy px off the main window's centre ($1)"
  note "about box centred over the main window ($1)"
}
# The menu's first entry opens the input dialog for the limit: photographed
# (shots/NAME.png), as wide as its title needs (the caption's text in the
# title-bar font is about 200 px at 96 dpi; measured on the pictures), and
# closed with Esc.
shot_pixel_dialog() {
  for _ in 1 2 3; do
    xdotool windowfocus "$wid" 2>/dev/null || true
    xdotool mousemove --window "$wid" "$2" "$3" click 1
    shot_popup "$1-menu" && break
  done
  [ -n "$popup" ] || { windows_now >&2; fail "the \"···\" button opened no menu ($1)"; }
  rm -f "$work/shots/$1-menu.png"
  xdotool key Down Return
  dialog=$(find_other)
  [ -n "$dialog" ] || { windows_now >&2; fail "the menu's first entry opened no input dialog ($1)"; }
  sleep 0.5
  shot "$dialog" "$1"
  note "input dialog for the limit: $(size_of "$dialog") ($1)"
  xdotool windowfocus "$dialog" 2>/dev/null || true
  xdotool key Escape
  wait_gone_id "$dialog"
}
wait_gone_id() {
  for _ in $(seq 1 40); do
    xdotool search --onlyvisible --name '' 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.25
  done
}
wait_gone() {
  for _ in $(seq 1 80); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.25
  done
  return 1
}
# Esc on the main window (focused again first: without a window manager
# nothing gives it the focus back after a dialog), repeated while it stays.
close_with_esc() {
  for _ in 1 2 3; do
    xdotool windowfocus "$wid" 2>/dev/null || true
    sleep 0.5
    xdotool key Escape
    wait_gone "$title" && break
  done
  wait_gone "$title" || return 1
  # The settings are saved as the window closes; the process may take a
  # while longer to end (under wine after a job, up to minutes).
  local started=$SECONDS
  if wait_exit; then note "process ended $((SECONDS - started)) s after the window closed"; else
    note "process still running $((SECONDS - started)) s after the window closed"
  fi
}
wait_exit() {
  for _ in $(seq 1 120); do
    kill -0 "$wine_pid" 2>/dev/null || { wine_pid=""; return 0; }
    sleep 0.5
  done
  return 1
}

# 1. The command line's folder, processed as the window shows.
start "$(win_path "$work/window-win")"
[ "$(size_of "$wid")" = 380x214 ] || fail "client area $(size_of "$wid"), not 380x214"
note "window: \"$title\", client area 380x214"
for _ in $(seq 1 240); do
  same_tree "$work/window-linux" "$work/window-win" && break
  sleep 0.5
done
same_tree "$work/window-linux" "$work/window-win" ||
  { diff <(listing "$work/window-linux") <(listing "$work/window-win") >&2; fail "the window's job differs from the Linux build's"; }
note "command-line folder: same bytes, names and dates as the Linux build"
sleep 1
shot "$wid" window-96
before=$(caption_pixels "$wid")

# 2. F1: the page beside the program, handed to the opener.
rm -f "$bin/pixtrim.htm" "$work/opener/opened.txt"
xdotool key F1
for _ in $(seq 1 120); do [ -s "$work/opener/opened.txt" ] && break; sleep 0.25; done
[ -s "$work/opener/opened.txt" ] || fail "F1 handed no page to the opener"
opened=$(head -n 1 "$work/opener/opened.txt")
[ "${opened,,}" = "$(win_path "$bin/pixtrim.htm")" ] || [ "${opened,,}" = "$(win_path "$bin/pixtrim.htm" | tr 'A-Z' 'a-z')" ] ||
  fail "F1 opened \"$opened\", not the page beside the program"
cmp -s "$bin/pixtrim.htm" "$root/help/pixtrim.htm" || fail "the page beside the program is not the built-in one"
note "F1: $opened written and handed to the opener"

# 3. The pixel menu (through the "···" button beside the check box): 1920.
# Clicked again while no menu shows: under load wine may spend the first
# click on making the window active again after the opener ran.
for _ in 1 2 3; do
  xdotool windowfocus "$wid" 2>/dev/null || true
  xdotool mousemove --window "$wid" 299 107 click 1
  shot_popup pixel-menu-96 && break
done
[ -n "$popup" ] || { windows_now >&2; fail "the \"···\" button opened no menu"; }
xdotool key Down Down Down Down Return
sleep 1
changed=$(caption_pixels "$wid")
[ "$changed" != "$before" ] || fail "the check box's caption did not change with the limit"
wait_gone_popup
shot_pixel_dialog pixel-dialog-96 299 107

# 4. The system menu's last entry, the about box, Esc twice. The menu is
# asked for again while it does not show: the keys go to the focused window,
# which the menu just closed may have left without the focus.
wait_gone_popup
for _ in 1 2 3; do
  xdotool windowfocus "$wid" 2>/dev/null || true
  xdotool key alt+space
  shot_popup system-menu-96 && break
done
[ -n "$popup" ] || { windows_now >&2; fail "Alt+Space opened no system menu"; }
xdotool key Up Return
about=$(find_window "Info zu Pixtrim")
[ -n "$about" ] || fail "\"Info zu Pixtrim\" did not open from the system menu's last entry"
[ "$(size_of "$about")" = 262x115 ] || fail "about box $(size_of "$about"), not 262x115"
sleep 0.5
shot "$about" about-96
note "Alt+Space, last entry: \"Info zu Pixtrim\" 262x115"
check_centred "96 dpi"
xdotool key Escape
wait_gone "Info zu Pixtrim" || fail "Esc did not close the about box"
close_with_esc || fail "Esc did not close the window"
values=$(reg query "$key")
echo "$values" | sed 's/^/   /'
for v in WithSubDir WithBMP WithPNG MakeSmall MaxPixel; do
  echo "$values" | grep -Eq "^ +$v +REG_DWORD +0x" || fail "$v is not a REG_DWORD"
done
echo "$values" | grep -Eq '^ +Compress +REG_BINARY +0000000000003940$' || fail "Compress is not the 8-byte REG_BINARY 25.0"
echo "$values" | grep -Eq '^ +Dir +REG_SZ +' || fail "Dir is not a REG_SZ"
echo "$values" | grep -Eq '^ +MaxPixel +REG_DWORD +0x780$' || fail "MaxPixel is not 1920"
note "reg query: the seven values with their types"

# 5. A second start shows the stored limit.
start
[ "$(caption_pixels "$wid")" = "$changed" ] || fail "the second start does not show the stored limit"
note "second start: the caption names the stored limit"
close_with_esc || fail "Esc did not close the window"

# 6. 120 dpi.
set_dpi 120
start
size=$(size_of "$wid")
shot "$wid" window-120
for _ in 1 2 3; do
  xdotool windowfocus "$wid" 2>/dev/null || true
  xdotool key alt+space
  shot_popup system-menu-120 && break
done
xdotool key Up Return
about=$(find_window "Info zu Pixtrim")
[ -n "$about" ] || fail "\"Info zu Pixtrim\" did not open at 120 dpi"
sleep 0.5
shot "$about" about-120
check_centred "120 dpi"
xdotool key Escape
wait_gone "Info zu Pixtrim" || true
shot_pixel_dialog pixel-dialog-120 374 134
close_with_esc || fail "Esc did not close the window at 120 dpi"
set_dpi 96
[ "$size" = 475x268 ] || fail "client area at 120 dpi $size, not 475x268"
note "120 dpi: client area 475x268"

# 6b. Wine in the C locale is an English Windows: with no override the
# window, its about box and F1's page are English, at 96 and at 120 dpi,
# in the same sizes.
(
  unset PIXTRIM_LANGUAGE
  export LC_ALL=C.UTF-8 LANG=C.UTF-8
  title='Compress JPG images V2.15228'
  for dpi in 96 120; do
    set_dpi "$dpi"
    start
    size=$(size_of "$wid")
    shot "$wid" window-en-$dpi
    if [ "$dpi" = 96 ]; then
      [ "$size" = 380x214 ] || fail "English window $size at 96 dpi, not 380x214"
      rm -f "$bin/pixtrim.htm" "$work/opener/opened.txt"
      xdotool key F1
      for _ in $(seq 1 120); do [ -s "$work/opener/opened.txt" ] && break; sleep 0.25; done
      cmp -s "$bin/pixtrim.htm" "$root/help/pixtrim_en.htm" || fail "F1 in English did not write the English page"
      note "English: F1 wrote help/pixtrim_en.htm beside the program"
    else
      [ "$size" = 475x268 ] || fail "English window $size at 120 dpi, not 475x268"
    fi
    shot_pixel_dialog pixel-dialog-en-$dpi $((299 * dpi / 96)) $((107 * dpi / 96))
    for _ in 1 2 3; do
      xdotool windowfocus "$wid" 2>/dev/null || true
      xdotool key alt+space
      shot_popup system-menu-en-$dpi && break
    done
    xdotool key Up Return
    about=$(find_window "About Pixtrim")
    [ -n "$about" ] || fail "\"About Pixtrim\" did not open at $dpi dpi"
    [ "$(size_of "$about")" = 262x115 ] || fail "English about box $(size_of "$about"), not 262x115"
    sleep 0.5
    shot "$about" about-en-$dpi
    xdotool key Escape
    wait_gone "About Pixtrim" || true
    close_with_esc || fail "Esc did not close the English window at $dpi dpi"
    note "English at $dpi dpi: \"$title\" $size, \"About Pixtrim\" 262x115"
  done
  set_dpi 96
) || exit 1
rm -f "$bin/pixtrim.htm"

# 7. pixtrim-batch.exe over the sample.
cp -a "$work/sample/original" "$work/batch-win"
wine "$bin/pixtrim-batch.exe" --subdirs --bmp --png --halve "$(win_path "$work/batch-win")" >"$work/batch-win.log" 2>&1 &
batch_pid=$!
for _ in $(seq 1 600); do
  grep -q '^Fertig\.' "$work/batch-win.log" 2>/dev/null && break
  kill -0 "$batch_pid" 2>/dev/null || break
  sleep 0.5
done
same_tree "$work/sample/copy" "$work/batch-win" ||
  { diff <(listing "$work/sample/copy") <(listing "$work/batch-win") >&2; fail "pixtrim-batch.exe differs from the Linux build's"; }
note "pixtrim-batch.exe: same bytes, names and dates as the Linux build"
# After "Fertig." the workers are stopped and the summary printed.
ended=""
for _ in $(seq 1 120); do
  kill -0 "$batch_pid" 2>/dev/null || { ended=1; break; }
  sleep 0.5
done
if [ -z "$ended" ]; then
  kill "$batch_pid" 2>/dev/null || true
  fail "pixtrim-batch.exe did not end within 60 s of its job's \"Fertig.\" (no summary line)"
fi
wait "$batch_pid" || { tr -d '\r' <"$work/batch-win.log" >&2; fail "pixtrim-batch.exe failed"; }
echo "screenshots: $work/shots"
