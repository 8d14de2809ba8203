#!/bin/sh
# Runs a command under a virtual X server of its own. The search for a free server number
# starts at a place taken from the process id, so that test programs started together
# (also from other builds on the machine) rarely race for the same number; xvfb-run tries
# the next free numbers when the server cannot start on one. (-n goes before -a: xvfb-run
# takes its options in order and starts the search from the number set so far.)
n=$(( $$ % 800 + 100 ))
# QV_XVFB_SCREEN sets the screen's size and depth (a smaller desktop, for instance).
exec xvfb-run -n "$n" -a -s "-screen 0 ${QV_XVFB_SCREEN:-1280x1024x24}" "$@"
