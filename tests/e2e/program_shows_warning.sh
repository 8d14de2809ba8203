#!/bin/sh
# The real program, wired as it ships, in its window on a virtual X server: typed text is
# shrunk until its letters cannot be built, Build is pressed with the mouse, and the
# warning must be on screen as a message box (its rectangle changes between captures
# taken before and after, and the program says it showed it). Input goes through the X
# server (xdotool), as a person's would.
#
#   program_shows_warning.sh PROGRAM HELPER FRAME_DIR
program="$1"
helper="$2"
frames="$3"
unset QV_VIEW_MODE
work=$(mktemp -d)
log="$work/program.log"
export XDG_DATA_HOME="$work/data"
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export ASAN_OPTIONS
fail() {
    echo "$1"
    echo "--- program log:"
    tail -n 40 "$log"
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid"
    rm -rf "$work"
    exit 1
}

# QV_E2E_LANGUAGE (0 English, 1 Chinese, 2 Japanese, 3 Korean) runs the program in that
# language; the capture is saved as e2e_build_warning_<language>.png.
language="${QV_E2E_LANGUAGE:-0}"
mkdir -p "$XDG_DATA_HOME/quorvel"
# The update check asks a port where nothing answers: a stand-in update server left running
# on this machine's default port would otherwise put its notice over the screen.
printf '{"LANGUAGE": %s, "UpdateServer": "http://127.0.0.1:9"}\n' "$language" >"$XDG_DATA_HOME/quorvel/UserDefault.json"

# Where the controls are, from the program's own layouts and screens.
"$helper" places >"$work/places" || fail "the helper could not place the controls"
place() { sed -n "s/^$1=//p" "$work/places" | tr ',' ' '; }
click() {
    set -- $(place "$1")
    [ $# -ge 2 ] || fail "no place for $1"
    xdotool mousemove --sync "$1" "$2" click 1
    sleep 0.7
}

# The cap only keeps a hung program from outliving the test: it leaves room for every wait
# below on a machine whose processors are all busy, within the test's own limit of 300 s.
timeout -s KILL 280 "$program" >"$log" 2>&1 &
pid=$!
waited=0
while [ "$waited" -lt 60 ] && ! grep -q "design screen entered" "$log"; do
    sleep 1
    waited=$((waited + 1))
done
grep -q "design screen entered" "$log" || fail "the program never reached the design screen"
sleep 3  # the entry animation

# "I" typed into the text dialog, then shrunk to a length of 0.5 mm: within the field's
# range (a value below it would be set to its end with a notice of its own), yet far
# narrower than a wall, so no letter body can be built from it.
click text_button
click text_input
xdotool type --delay 80 "I"
sleep 0.5
click text_ok
grep -q "message box shown" "$log" && fail "a message came before the build"
click length_field
xdotool key --delay 40 End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 80 "0.5"
xdotool key Return
sleep 1
"$helper" grab "$work/before.png" || fail "no capture of the screen"
click build_button
waited=0
while [ "$waited" -lt 60 ] && ! grep -q "message box shown" "$log"; do
    sleep 1
    waited=$((waited + 1))
done
grep -q "message box shown" "$log" || fail "no message box after the failed build"
sleep 1
"$helper" grab "$work/after.png" || fail "no capture of the screen"
mkdir -p "$frames"
cp "$work/after.png" "$frames/e2e_build_warning_$language.png"
set -- $(place message_box)
share=$("$helper" changed "$work/before.png" "$work/after.png" "$1" "$2" "$3" "$4")
echo "message box rectangle changed: $share of its pixels"
awk "BEGIN { exit !($share >= 0.3) }" || fail "the message box is not on screen (only $share of its rectangle changed)"
grep "message box shown" "$log"

# Its OK closes it.
click message_ok
"$helper" grab "$work/closed.png"
share=$("$helper" changed "$work/after.png" "$work/closed.png" "$1" "$2" "$3" "$4")
awk "BEGIN { exit !($share >= 0.3) }" || fail "OK did not close the message box ($share changed)"

kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || { pid=""; fail "the program ended with exit $status"; }
rm -rf "$work"
echo "the warning after a failed build was shown on screen and closed with OK"
