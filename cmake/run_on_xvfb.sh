#!/usr/bin/env bash
# Runs a command on a private Xvfb server (640x480, 24 bits) and ends the
# server after it.  The server picks a free display itself (-displayfd), so
# tests started at the same moment never race for one, as `xvfb-run -a`
# does when two of them choose the same number.  The server never resets:
# by default it starts over when its last client leaves, and a program that
# connects again in that moment (a test's second window) finds no display.
#   run_on_xvfb.sh <command> [arguments...]
set -uo pipefail
ready="$(mktemp)"
trap 'rm -f "$ready"' EXIT
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$ready" 2>/dev/null &
server=$!
# The display number arrives once the server accepts connections.
for _ in $(seq 600); do
  if [ -s "$ready" ] && grep -q '^[0-9][0-9]*$' "$ready"; then break; fi
  if ! kill -0 "$server" 2>/dev/null; then echo "run_on_xvfb: Xvfb did not start" >&2; exit 1; fi
  sleep 0.1
done
if ! grep -q '^[0-9][0-9]*$' "$ready"; then
  echo "run_on_xvfb: Xvfb named no display within 60 s" >&2
  kill "$server" 2>/dev/null
  exit 1
fi
DISPLAY=":$(head -n1 "$ready")" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$status"
