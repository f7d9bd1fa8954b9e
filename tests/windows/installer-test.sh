#!/usr/bin/env bash
# The setup program under wine, in a fresh wine prefix of its own:
#  - per user (/S /CurrentUser): the files in %LOCALAPPDATA%\Programs\Pixtrim,
#    the Start-menu and Send-to shortcuts on pixtrim.exe, no desktop shortcut,
#    the uninstall entry under HKCU with all its values, no other registry
#    entry naming the program (no file type is associated with it);
#  - a second install over the first (an upgrade) leaves the same state;
#  - the installed pixtrim-batch.exe recompresses the sample to the Linux
#    build's bytes and times (when it is the real program and a Linux
#    pixtrim-batch is given; its build folder makes the sample);
#  - the quiet uninstall string from the entry removes everything the setup
#    made and keeps the settings key HKCU\Software\Velmora\Pixtrim;
#  - for all users (/S /AllUsers): Program Files, the common Start menu and
#    HKLM, removed again the same way;
#  - a folder holding other files and no Pixtrim installation is refused
#    (non-zero exit code, its files untouched, no entry written);
#  - while the installed pixtrim.exe runs (on a private Xvfb, when the
#    program is the real one), and while one from another folder runs (only
#    the named mutex both programs hold tells that), a silent upgrade and a
#    silent uninstall refuse and leave the installation complete; once it
#    has ended the uninstall goes through;
#  - on that display at 96 and 120 dpi (with xdotool, xwd and convert): the
#    uninstaller's "Pixtrim is running" box, whose Cancel leaves the
#    installation complete, the setup's box refusing a folder of other
#    files, and the finish page, whose unticked "Start Pixtrim" starts
#    nothing; each photographed into PIXTRIM_SHOTS_DIR (default: a folder
#    removed at the end);
#  - the license texts in LICENSES come and go with the installation.
# usage: tests/windows/installer-test.sh SETUP_EXE PORTABLE_DIR [LINUX_PIXTRIM_BATCH]
#   PORTABLE_DIR  the folder the setup was built from
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -lt 2 ]; then
    echo "usage: $0 SETUP_EXE PORTABLE_DIR [LINUX_PIXTRIM_BATCH]" >&2
    exit 2
fi
setup=$(realpath "$1")
portable_src=$(realpath "$2")
linux_batch=${3:+$(realpath "$3")}

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
# No Mono or Gecko install dialogs; no Linux menu entries from the shortcuts.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine links the profile's Desktop and Documents into HOME: keep them here.
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DESKTOP_DIR
# A silent setup draws nothing, so no display is needed.
unset DISPLAY
mkdir -p "$HOME"
cleanup() {
    [ -z "${program_pid:-}" ] || kill "$program_pid" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    [ -z "${xvfb_pid:-}" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
pass() { echo "PASS   $*"; }
fail() {
    echo "FAIL!  $*"
    failures=$((failures + 1))
}
check() { # check WHAT COMMAND...
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

# Runs a Windows program and waits for every process of the prefix to end
# (the uninstaller goes on in a copy of itself after its first process).
run() {
    local rc=0
    wine "$@" || rc=$?
    wineserver -w
    return $rc
}

echo "wine prefix: $WINEPREFIX (setup up to a minute)"
wineboot -i >/dev/null 2>&1
wineserver -w
# This wine finds the fonts of its own (fonts-wine: Tahoma for dialogs and
# message boxes) only in the prefix's Fonts folder; the pictures below
# show the setup as a wine user sees it.
if command -v dpkg >/dev/null && dpkg -L fonts-wine >/dev/null 2>&1; then
    dpkg -L fonts-wine | grep -i '\.ttf$' | xargs -r cp -n -t "$WINEPREFIX/drive_c/windows/Fonts/"
fi
user=$(basename "$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)")
profile=$WINEPREFIX/drive_c/users/$user
roaming=$profile/AppData/Roaming/Microsoft/Windows
win_profile="C:\\users\\$user"
uninst='Software\Microsoft\Windows\CurrentVersion\Uninstall\Pixtrim'

# The user's settings, as the program leaves them.
wine reg add 'HKCU\Software\Velmora\Pixtrim' /v MaxPixel /t REG_DWORD /d 5120 /f >/dev/null
wineserver -w

# Every file of the prefix outside the temporary folders, for the comparison
# after the uninstall. (The uninstaller runs from a copy in %TEMP%, whose
# empty folder Windows removes at the next restart.)
snapshot() {
    (cd "$WINEPREFIX" && find . -path ./drive_c/users/"$user"/Temp -prune -o \
        -path ./drive_c/users/"$user"/AppData/Local/Temp -prune -o \
        -path ./drive_c/windows/temp -prune -o -path ./dosdevices -prune -o \
        ! -name '*.reg' ! -name .update-timestamp -print | LC_ALL=C sort)
}
before=$(snapshot)

# The registry entries that name the program: only the uninstall entry and
# the settings may. A file association, an App Paths entry or anything else
# the setup must not write shows up here.
foreign_entries() {
    cat "$WINEPREFIX/user.reg" "$WINEPREFIX/system.reg" | tr -d '\r' | awk '
        /^\[/ { key = $0; next }
        tolower($0) ~ /pixtrim/ || tolower(key) ~ /pixtrim/ {
            if (key !~ /Uninstall\\\\Pixtrim\]/ && key !~ /Software\\\\Velmora\\\\Pixtrim\]/) print key ": " $0
        }'
}

# reg_values ROOT: the uninstall entry's values as "name=data" lines.
reg_values() {
    wine reg query "$1\\$uninst" 2>/dev/null | tr -d '\r' |
        sed -n 's/^    \([A-Za-z]*\)    REG_[A-Z_]*    \(.*\)$/\1=\2/p'
}

# link_names LNK TARGET: the shortcut's target is TARGET (its ANSI local path).
link_names() {
    [ -f "$1" ] && LC_ALL=C grep -aqF "$2" "$1"
}

# check_installed MODE UNIX_DIR WIN_DIR ROOT STARTMENU
check_installed() {
    local mode=$1 dir=$2 win_dir=$3 root_key=$4 startmenu=$5
    local missing=()
    while IFS= read -r -d '' f; do
        [ -f "$dir/${f#./}" ] && cmp -s "$portable_src/${f#./}" "$dir/${f#./}" || missing+=("${f#./}")
    done < <(cd "$portable_src" && find . -type f -print0)
    [ ${#missing[@]} -eq 0 ] && pass "$mode: every file of the portable folder installed" ||
        fail "$mode: missing or different: ${missing[*]}"
    check "$mode: LICENSE installed" cmp -s "$root/LICENSE" "$dir/LICENSE"
    check "$mode: THIRD-PARTY.txt installed" cmp -s "$root/THIRD-PARTY.txt" "$dir/THIRD-PARTY.txt"
    check "$mode: LICENSES\\LGPL-3.0.txt installed" grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$dir/LICENSES/LGPL-3.0.txt"
    check "$mode: LICENSES\\GPL-3.0.txt installed" grep -q 'GNU GENERAL PUBLIC LICENSE' "$dir/LICENSES/GPL-3.0.txt"
    check "$mode: uninstaller installed" test -f "$dir/uninstall.exe"
    check "$mode: Start-menu shortcut on pixtrim.exe" link_names "$startmenu/Pixtrim.lnk" "$win_dir\\pixtrim.exe"
    check "$mode: Send-to shortcut on pixtrim.exe" link_names "$roaming/SendTo/Pixtrim.lnk" "$win_dir\\pixtrim.exe"
    check "$mode: no desktop shortcut (off by default)" \
        test ! -e "$profile/Desktop/Pixtrim.lnk" -a ! -e "$WINEPREFIX/drive_c/users/Public/Desktop/Pixtrim.lnk"

    local values switch
    values=$(reg_values "$root_key")
    [ "$root_key" = HKLM ] && switch=/AllUsers || switch=/CurrentUser
    local expected="DisplayName=Pixtrim
DisplayIcon=$win_dir\\pixtrim.exe
InstallLocation=$win_dir
Publisher=Velmora
UninstallString=\"$win_dir\\uninstall.exe\" $switch
QuietUninstallString=\"$win_dir\\uninstall.exe\" /S $switch
NoModify=0x1
NoRepair=0x1"
    local bad=() line
    while IFS= read -r line; do
        grep -qxF "$line" <<<"$values" || bad+=("$line")
    done <<<"$expected"
    grep -qE '^DisplayVersion=[0-9]' <<<"$values" || bad+=(DisplayVersion)
    local size_kib portable_kib
    size_kib=$(( $(sed -n 's/^EstimatedSize=//p' <<<"$values") ))
    portable_kib=$(du -sk --apparent-size "$portable_src" | cut -f1)
    [ "$size_kib" -ge "$portable_kib" ] || bad+=("EstimatedSize=$size_kib KiB < $portable_kib")
    [ ${#bad[@]} -eq 0 ] && pass "$mode: uninstall entry under $root_key with its values" ||
        { fail "$mode: uninstall entry under $root_key: ${bad[*]}"; echo "$values" | sed 's/^/    /'; }

    local other=HKCU
    [ "$root_key" = HKCU ] && other=HKLM
    check "$mode: no uninstall entry under $other" test -z "$(reg_values "$other")"
    local foreign
    foreign=$(foreign_entries)
    [ -z "$foreign" ] && pass "$mode: no other registry entry names the program (no file types)" ||
        { fail "$mode: registry entries naming the program:"; echo "$foreign" | sed 's/^/    /'; }
}

# uninstall ROOT: runs the entry's quiet uninstall string.
uninstall() {
    local quiet exe args
    quiet=$(reg_values "$1" | sed -n 's/^QuietUninstallString=//p')
    exe=$(sed -n 's/^"\([^"]*\)".*/\1/p' <<<"$quiet")
    args=$(sed -n 's/^"[^"]*" *//p' <<<"$quiet")
    [ -n "$exe" ] || { fail "no QuietUninstallString under $1"; return; }
    # shellcheck disable=SC2086  # the switches split as Windows would split them
    run "$exe" $args || fail "uninstaller ended with $?"
}

check_removed() {
    local mode=$1 dir=$2 root_key=$3
    check "$mode: installation folder removed" test ! -e "$dir"
    check "$mode: uninstall entry removed" test -z "$(reg_values "$root_key")"
    check "$mode: settings key kept" \
        bash -c "wine reg query 'HKCU\\Software\\Velmora\\Pixtrim' /v MaxPixel 2>/dev/null | grep -q 0x1400"
    wineserver -w
    # %LOCALAPPDATA%\Programs is Windows' own folder for per-user programs;
    # the setup may have made it, it stays like Program Files.
    local left
    left=$(diff <(echo "$before") <(snapshot) | sed -n 's/^> //p' |
        grep -vx './drive_c/users/[^/]*/AppData/Local/Programs' || true)
    [ -z "$left" ] && pass "$mode: uninstall left no file or shortcut" ||
        { fail "$mode: left behind:"; echo "$left" | sed 's/^/    /'; }
    local foreign
    foreign=$(foreign_entries | grep -v 'Velmora\\\\Pixtrim' || true)
    [ -z "$foreign" ] && pass "$mode: no registry entry left but the settings" ||
        { fail "$mode: registry entries left:"; echo "$foreign" | sed 's/^/    /'; }
}

per_user_dir=$profile/AppData/Local/Programs/Pixtrim
per_user_win="$win_profile\\AppData\\Local\\Programs\\Pixtrim"

# Every file of a folder with its size, time and contents.
listing() {
    (cd "$1" && find . -type f -printf '%P %s %T@\n' | LC_ALL=C sort &&
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

echo "== a folder that holds other files"
# name | files in it (relative, / for \\); none of them is a Pixtrim installation.
foreign_cases=(
    "another program's files|LICENSE Qt6Core.dll qt.conf platforms/qwindows.dll pixtrim.htm"
    "another program's uninstall.exe|uninstall.exe readme.txt"
)
n=0
for case in "${foreign_cases[@]}"; do
    name=${case%%|*}
    n=$((n + 1))
    dir=$WINEPREFIX/drive_c/Fotowerkzeuge$n
    mkdir -p "$dir"
    for f in ${case#*|}; do
        mkdir -p "$dir/$(dirname "$f")"
        echo "the user's own $f" >"$dir/$f"
    done
    had=$(listing "$dir")
    rc=0
    run "$setup" /S /CurrentUser "/D=C:\\Fotowerkzeuge$n" || rc=$?
    check "$name: setup refused (exit code $rc)" test "$rc" -ne 0
    check "$name: the folder's files untouched" diff <(echo "$had") <(listing "$dir")
    check "$name: no uninstall entry, no shortcut" \
        test -z "$(reg_values HKCU)" -a ! -e "$roaming/Start Menu/Programs/Pixtrim.lnk"
    rm -rf "$dir"
done

echo "== per user"
check "setup /S /CurrentUser ends with 0" run "$setup" /S /CurrentUser
check_installed "per user" "$per_user_dir" "$per_user_win" HKCU "$roaming/Start Menu/Programs"

echo "== upgrade: the same setup again"
# The program writes its help page beside itself; the upgrade must not trip on it.
echo help >"$per_user_dir/pixtrim.htm"
check "second setup /S /CurrentUser ends with 0" run "$setup" /S /CurrentUser
check_installed "after upgrade" "$per_user_dir" "$per_user_win" HKCU "$roaming/Start Menu/Programs"

echo "== the installed pixtrim-batch.exe"
if LC_ALL=C grep -aq 'pixtrim stand-in' "$per_user_dir/pixtrim-batch.exe"; then
    echo "SKIP   pixtrim-batch.exe is a stand-in"
elif [ -z "$linux_batch" ]; then
    echo "SKIP   no Linux pixtrim-batch to compare with"
else
    sample=$work/sample
    # The sample's originals, and the Linux build's result in $sample/copy.
    "$root/scripts/make-sample.sh" "$(dirname "$(dirname "$linux_batch")")" "$sample" >"$work/sample.log" 2>&1 ||
        { cat "$work/sample.log"; exit 1; }
    cp -a "$sample/original" "$sample/win"
    if run "$per_user_dir/pixtrim-batch.exe" --subdirs --bmp --png --halve "Z:$sample/win" >"$work/batch.log" 2>&1; then
        listing() { (cd "$1" && find . -type f -printf '%P %s %T@\n' | LC_ALL=C sort && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum); }
        check "pixtrim-batch.exe recompresses the sample to the Linux bytes and times" \
            diff <(listing "$sample/copy") <(listing "$sample/win")
    else
        fail "pixtrim-batch.exe failed"
        sed 's/^/    /' "$work/batch.log"
    fi
fi

echo "== while a Pixtrim program runs"
if LC_ALL=C grep -aq 'pixtrim stand-in' "$per_user_dir/pixtrim.exe"; then
    echo "SKIP   pixtrim.exe is a stand-in"
elif ! command -v Xvfb >/dev/null; then
    echo "SKIP   no Xvfb to run pixtrim.exe on"
else
    display=130
    while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
    Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    sleep 2
    # start_program EXE: runs it on the display until its window shows
    # (xwininfo), or a fixed while; end_program ends it.
    start_program() {
        DISPLAY=":$display" wine "$1" >>"$work/pixtrim.log" 2>&1 &
        program_pid=$!
        for _ in $(seq 60); do
            if command -v xwininfo >/dev/null; then
                DISPLAY=":$display" xwininfo -root -tree 2>/dev/null | grep -q '"pixtrim.exe"' && break
            fi
            sleep 1
        done
    }
    end_program() {
        kill "$program_pid" 2>/dev/null || true
        wait "$program_pid" 2>/dev/null || true
        program_pid=
        wineserver -w
    }
    # refused_while_running WHAT: a silent upgrade and a silent uninstall
    # (both ways it can be started) refuse with ERROR_SHARING_VIOLATION and
    # leave the installation complete.
    refused_while_running() {
        local what=$1 installed entry rc
        installed=$(listing "$per_user_dir")
        entry=$(reg_values HKCU)
        # Neither waits for the whole prefix (the program goes on running).
        rc=0
        wine "$setup" /S /CurrentUser || rc=$?
        check "upgrade while $what runs: setup refused (exit code $rc)" test "$rc" -eq 32
        check "upgrade while $what runs: no file touched" diff <(echo "$installed") <(listing "$per_user_dir")
        rc=0
        wine "$per_user_dir/uninstall.exe" /S /CurrentUser "_?=$per_user_win" || rc=$?
        check "uninstall while $what runs: refused (exit code $rc)" test "$rc" -eq 32
        # The entry's string: its first process starts a copy in %TEMP% and
        # ends with 0 at once, so only the result tells.
        wine "$per_user_dir/uninstall.exe" /S /CurrentUser || true
        sleep 10
        check "uninstall while $what runs: no file touched" diff <(echo "$installed") <(listing "$per_user_dir")
        check "uninstall while $what runs: the entry unchanged" test "$entry" = "$(reg_values HKCU)"
    }

    # Both programs hold a named mutex while they run, which the setup and
    # the uninstaller look for. A Pixtrim from another folder locks none of
    # the installed files: only the mutex tells (wine also lets a running
    # program's file be opened for writing, which the older check relied on).
    elsewhere=$work/elsewhere
    cp -a "$portable_src" "$elsewhere"
    start_program "$elsewhere/pixtrim.exe"
    refused_while_running "a Pixtrim from another folder"
    end_program
    rm -rf "$elsewhere"

    start_program "$per_user_dir/pixtrim.exe"
    refused_while_running "pixtrim.exe"
    check_installed "while pixtrim.exe runs" "$per_user_dir" "$per_user_win" HKCU "$roaming/Start Menu/Programs"
    end_program

    # The setup and the uninstaller as a user meets them, at 96 and 120 dpi,
    # photographed into $shots: the uninstaller's "Pixtrim is running" box,
    # whose Cancel leaves the installation complete; the box refusing a
    # folder of other files; the finish page with "Start Pixtrim" unticked,
    # which starts nothing when left so.
    if ! command -v xdotool >/dev/null || ! command -v xwd >/dev/null || ! command -v convert >/dev/null; then
        echo "SKIP   no xdotool, xwd or convert to drive and photograph the setup"
    else
        shots=${PIXTRIM_SHOTS_DIR:-$work/shots}
        mkdir -p "$shots"
        export DISPLAY=":$display"
        shot() { xwd -id "$1" -silent | convert xwd:- "$shots/$2.png" || fail "no picture of $2"; }
        # A new visible window of the setup or the uninstaller (its wizard
        # or a message box: their names start with "Pixtrim "), not among
        # the ids in $1; the newest one's id, or nothing after 30 s.
        new_window() {
            local known=" $1 " w found
            for _ in $(seq 120); do
                found=""
                for w in $(xdotool search --onlyvisible --name '^Pixtrim ' 2>/dev/null); do
                    [[ $known == *" $w "* ]] || found=$w
                done
                [ -n "$found" ] && { echo "$found"; return 0; }
                sleep 0.25
            done
        }
        setup_windows() { xdotool search --onlyvisible --name '^Pixtrim ' 2>/dev/null | tr '\n' ' '; }
        # press ID KEY...: the keys to the window, focused first.
        press() {
            local id=$1
            shift
            xdotool windowfocus "$id" 2>/dev/null || true
            sleep 0.3
            xdotool key "$@" || true
        }
        wait_setup_gone() {
            for _ in $(seq 120); do
                [ -z "$(setup_windows)" ] && return 0
                sleep 0.25
            done
            return 1
        }
        set_dpi() {
            wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
            wineserver -k 2>/dev/null || true
            wineserver -w
        }
        for dpi in 96 120; do
            set_dpi "$dpi"
            start_program "$per_user_dir/pixtrim.exe"
            installed=$(listing "$per_user_dir")
            entry=$(reg_values HKCU)
            wine "$per_user_dir/uninstall.exe" /CurrentUser >/dev/null 2>&1 &
            box=$(new_window "")
            if [ -z "$box" ]; then
                fail "$dpi dpi: the uninstaller showed no window while pixtrim.exe runs"
            else
                sleep 1
                shot "$box" "uninstall-in-use-$dpi"
                press "$box" Escape
                wait_setup_gone || fail "$dpi dpi: the uninstaller's box did not close on Cancel"
                sleep 3
                check "$dpi dpi: Cancel in the uninstaller's in-use box leaves every file" \
                    diff <(echo "$installed") <(listing "$per_user_dir")
                check "$dpi dpi: Cancel in the uninstaller's in-use box leaves the entry" \
                    test "$entry" = "$(reg_values HKCU)"
            fi
            end_program

            # A folder of other files, chosen on the folder page (/D= fills it in).
            foreign=$WINEPREFIX/drive_c/Fremd
            mkdir -p "$foreign"
            echo "the user's own file" >"$foreign/readme.txt"
            wine "$setup" /CurrentUser '/D=C:\Fremd' >/dev/null 2>&1 &
            wizard=$(new_window "")
            if [ -z "$wizard" ]; then
                fail "$dpi dpi: the setup showed no window"
            else
                # Welcome, license (I agree), components, folder: each by Enter.
                for _ in 1 2 3 4; do
                    sleep 1.5
                    press "$wizard" Return
                done
                box=$(new_window "$wizard")
                if [ -z "$box" ]; then
                    fail "$dpi dpi: the folder page refused no folder of other files"
                else
                    sleep 1
                    shot "$box" "setup-foreign-folder-$dpi"
                    press "$box" Return
                fi
                sleep 1
                # Cancel, and yes, quit.
                press "$wizard" Escape
                sleep 1
                quit=$(new_window "$wizard")
                [ -n "$quit" ] && press "$quit" Return
                wait_setup_gone || fail "$dpi dpi: the setup did not end on Cancel"
            fi
            check "$dpi dpi: the folder of other files untouched" \
                test "$(ls "$foreign")" = readme.txt
            rm -rf "$foreign"
            wineserver -w

            # An upgrade through every page to the finish page.
            wine "$setup" /CurrentUser >/dev/null 2>&1 &
            wizard=$(new_window "")
            if [ -z "$wizard" ]; then
                fail "$dpi dpi: the setup showed no window"
            else
                for _ in 1 2 3 4; do
                    sleep 1.5
                    press "$wizard" Return
                done
                # The files are installed, then the finish page shows.
                for _ in $(seq 60); do
                    [ -n "$(reg_values HKCU)" ] && [ -f "$per_user_dir/uninstall.exe" ] && break
                    sleep 1
                done
                sleep 4
                shot "$wizard" "setup-finish-$dpi"
                press "$wizard" Return
                wait_setup_gone || fail "$dpi dpi: Finish did not end the setup"
                sleep 3
                check "$dpi dpi: Finish with \"Start Pixtrim\" unticked starts nothing" \
                    bash -c "! xwininfo -root -tree 2>/dev/null | grep -q '\"pixtrim.exe\"'"
            fi
            wineserver -w
            check_installed "$dpi dpi: after the upgrade through its pages" "$per_user_dir" "$per_user_win" HKCU "$roaming/Start Menu/Programs"
        done
        set_dpi 96
        echo "screenshots: $shots"
        unset DISPLAY
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
fi

echo "== uninstall (per user)"
echo help >"$per_user_dir/pixtrim.htm"
uninstall HKCU
check_removed "per user" "$per_user_dir" HKCU

echo "== all users"
all_dir="$WINEPREFIX/drive_c/Program Files/Pixtrim"
check "setup /S /AllUsers ends with 0" run "$setup" /S /AllUsers
check_installed "all users" "$all_dir" 'C:\Program Files\Pixtrim' HKLM \
    "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
uninstall HKLM
check_removed "all users" "$all_dir" HKLM

echo "setup: $(stat -c %s "$setup") bytes"
if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
