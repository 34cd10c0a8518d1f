#!/usr/bin/env bash
# Sourced by the X tests: waiting on windows by their titles.
# Polls a command every 50 ms for up to `secs` seconds: until_true SECS CMD...
until_true() {
  local secs=$1
  shift
  for _ in $(seq $((secs * 20))); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
visible() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
gone() { ! visible "$1"; }
