#!/bin/sh
# Starts the program in its window (on the virtual X server), checks that it is still up
# after a few seconds and that it ends cleanly when asked to stop. The wait is bounded:
# the program runs under timeout, which hands our SIGTERM on to it and kills it when it
# has not ended in time (a slow or busy CI machine under the sanitizers: the start screen
# alone can take tens of seconds there).
program="$1"
unset QV_VIEW_MODE
log=$(mktemp)
# The design screen draws 3D bodies; under the software GL driver two small blocks made by
# its generated code stay allocated at exit, with no frame that can be attributed. Leaks of
# our own code are caught by the unit and GL test programs.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export ASAN_OPTIONS
timeout -s KILL 100 "$program" >"$log" 2>&1 &
pid=$!
sleep 3
# The start screen hands over to the design screen once loading is done.
waited=0
while [ "$waited" -lt 60 ] && ! grep -q "design screen entered" "$log"; do
    sleep 1
    waited=$((waited + 1))
done
if ! grep -q "design screen entered" "$log"; then
    cat "$log"
    rm -f "$log"
    echo "the program never reached the design screen"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    exit 1
fi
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
rm -f "$log"
echo "the program reached the design screen, stayed up and stopped cleanly"
