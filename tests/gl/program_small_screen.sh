#!/bin/sh
# Starts the program in its window on a virtual screen smaller than the window it asks
# for (1920 x 1080) and checks that the window it really got drives the screens: the frame
# it reports is the screen's size, the design resolution keeps 1080 points of height with
# the width of the frame's aspect, and the design screen comes up. Expects the screen size
# as "WIDTHxHEIGHT" in QV_EXPECT_FRAME and the design width in QV_EXPECT_DESIGN_WIDTH.
program="$1"
unset QV_VIEW_MODE
log=$(mktemp)
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export ASAN_OPTIONS
timeout -s KILL 53 "$program" >"$log" 2>&1 &
pid=$!
waited=0
while [ "$waited" -lt 25 ] && ! grep -q "design screen entered" "$log"; do
    sleep 1
    waited=$((waited + 1))
done
kill -TERM "$pid" 2>/dev/null
wait "$pid"
width=${QV_EXPECT_FRAME%x*}
height=${QV_EXPECT_FRAME#*x}
status=0
if ! grep -q "design screen entered" "$log"; then
    echo "the program never reached the design screen"
    status=1
fi
if ! grep -q "window frame $width x $height: design $QV_EXPECT_DESIGN_WIDTH x 1080" "$log"; then
    echo "the window did not take the $width x $height screen, or the design did not follow it:"
    grep "window frame" "$log"
    status=1
fi
[ "$status" -eq 0 ] || cat "$log"
rm -f "$log"
[ "$status" -eq 0 ] && echo "a $width x $height window, designed $QV_EXPECT_DESIGN_WIDTH x 1080"
exit "$status"
