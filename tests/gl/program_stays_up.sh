#!/bin/sh
# Starts the program in its window (on the virtual X server), checks that it is still up
# after a few seconds and that it ends cleanly when asked to stop.
program="$1"
unset QV_VIEW_MODE
"$program" &
pid=$!
sleep 3
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "the program ended by itself (exit $?)"
    exit 1
fi
kill -TERM "$pid"
wait "$pid"
status=$?
if [ "$status" -ne 0 ]; then
    echo "the program ended with exit $status after SIGTERM"
    exit 1
fi
echo "the program stayed up and stopped cleanly"
