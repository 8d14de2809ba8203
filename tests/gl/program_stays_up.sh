#!/bin/sh
# Starts the program in its window (on the virtual X server), checks that it is still up
# after a few seconds and that it ends cleanly when asked to stop. The wait is bounded:
# the program runs under timeout, which hands our SIGTERM on to it and kills it when it
# has not ended 30 s later (a slow CI machine under the sanitizers).
program="$1"
unset QV_VIEW_MODE
timeout -s KILL 33 "$program" &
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
    echo "the program ended with exit $status after SIGTERM (137: killed, it did not end)"
    exit 1
fi
echo "the program stayed up and stopped cleanly"
