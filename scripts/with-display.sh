#!/bin/sh
# Runs a command with an X display: the current one, or a private Xvfb
# started for the command and stopped after it. With XVFB_FBDIR set, always
# a private Xvfb that keeps its framebuffer as an XWD file in that folder,
# for screenshots.
if [ -n "$DISPLAY" ] && [ -z "$XVFB_FBDIR" ]; then
    exec "$@"
fi
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "no DISPLAY and no Xvfb; install it with: apt-get install xvfb" >&2
    exit 1
fi
fifo=$(mktemp -u)
mkfifo "$fifo" || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp ${XVFB_FBDIR:+-fbdir "$XVFB_FBDIR"} \
    3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r number <"$fifo"
rm -f "$fifo"
if [ -z "$number" ]; then
    echo "Xvfb did not start" >&2
    exit 1
fi
DISPLAY=:$number
export DISPLAY
"$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $status
