#!/usr/bin/env bash
# Sourced by the X tests: runs the sourcing script again inside an X server of its
# own. Xvfb picks a free display itself and writes its number to a pipe once it
# takes connections (-displayfd), so no display is guessed and none raced for.
# Usage (at the top of a script): source own_x_server.sh "$0" "$@"
if [ -z "${BRINDLE_IN_X:-}" ]; then
  export BRINDLE_IN_X=1
  x_log=$(mktemp)
  x_fifo=$(mktemp -u)
  mkfifo "$x_fifo"
  # -noreset: the server stays as it is when the last client goes, between runs
  # of the program.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$x_fifo" 2>"$x_log" &
  x_pid=$!
  x_display=
  # The number, then a newline, once the server is ready; nothing if it died.
  read -r -t 30 x_display <"$x_fifo" || true
  rm -f "$x_fifo"
  if [ -z "$x_display" ]; then
    echo "FAIL: Xvfb did not start:" >&2
    cat "$x_log" >&2
    kill "$x_pid" 2>/dev/null || true
    rm -f "$x_log"
    exit 1
  fi
  x_rc=0
  DISPLAY=:$x_display bash "$@" || x_rc=$?
  if ! kill -0 "$x_pid" 2>/dev/null; then
    echo "note: the X server on :$x_display had ended before the test did; it said:" >&2
    cat "$x_log" >&2
  fi
  kill "$x_pid" 2>/dev/null || true
  wait "$x_pid" 2>/dev/null || true
  rm -f "$x_log"
  exit "$x_rc"
fi
