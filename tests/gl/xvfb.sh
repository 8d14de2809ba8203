#!/bin/sh
# Runs a command under a virtual X server of its own. The search for a free server number
# starts at a place taken from the process id, so that test programs started together
# (also from other builds on the machine) rarely race for the same number.
n=$(( $$ % 800 + 100 ))
exec xvfb-run -a -n "$n" -s "-screen 0 1280x1024x24" "$@"
