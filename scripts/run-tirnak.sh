#!/usr/bin/env bash
# Starts tirnak from a program directory of its own (build/run) that holds tirnak.cld, the
# manual and a tirnak.ini choosing COM1, boot mode on and gain 0, with COM1 mapped to the
# simulated board on the demo signal.
#   scripts/run-tirnak.sh [--headless] [tirnak's arguments]
#   --headless   under Xvfb, writing a screenshot of the window every minute
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
rundir=build/run

headless=false
if [ "${1:-}" = --headless ]; then headless=true; shift; fi

if [ ! -x "$bin/tirnak" ]; then
  echo "tirnak is not built yet" >&2
  exit 1
fi

mkdir -p "$rundir"
cp -f "$bin/tirnak" "$rundir/"
for f in tirnak.cld tirnak.html; do
  [ -e "$bin/$f" ] && cp -f "$bin/$f" "$rundir/"
done
if [ ! -e "$rundir/tirnak.ini" ]; then
  cat > "$rundir/tirnak.ini" <<'INI'
[tirnak]
comport=COM1
ztkboot=TRUE
gain=0

[ports]
COM1=sim:signal=demo
INI
fi

if ! $headless; then
  exec "$rundir/tirnak" "$@"
fi

shot="$(pwd)/$rundir/screenshot.png"
echo "tirnak runs under Xvfb; a screenshot of its window goes to $shot every minute" \
     "(the first in 5 s). Ctrl-C ends it."
export QUENMARK_SCREENSHOT="$shot"

# The X server runs in a session of its own, out of reach of the terminal's Ctrl-C: that
# reaches tirnak alone, which shuts down as on any stop signal, and the server is stopped
# after it. (Under xvfb-run both got the signal, and a server that went first left tirnak
# without its display.)
work="$(mktemp -d)"
server=""
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_server EXIT
export XAUTHORITY="$work/Xauthority"
# The first display from :99 without a lock file; one whose socket is taken all the same (a
# server in another root or container shares the abstract socket, not the lock file; or one
# that started meanwhile) makes the server give up at once, and the next one is tried.
display=99
started=false
for _ in $(seq 20); do
  while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
    display=$((display + 1))
  done
  : >"$XAUTHORITY"
  xauth -q add ":$display" . "$(mcookie)"
  : >"$work/ready"
  # The screen is larger than the window, which sits at its top left. The server writes
  # its display number to the ready file once it takes connections.
  setsid Xvfb ":$display" -auth "$XAUTHORITY" -nolisten tcp -screen 0 1024x768x24 \
    -displayfd 3 3>"$work/ready" >"$work/xvfb.log" 2>&1 &
  server=$!
  for _ in $(seq 100); do
    [ -s "$work/ready" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  if [ -s "$work/ready" ]; then
    started=true
    break
  fi
  if kill -0 "$server" 2>/dev/null; then
    echo "Xvfb did not take connections within 10 s" >&2
    exit 1
  fi
  wait "$server" 2>/dev/null || true
  server=""
  grep -q "server already running" "$work/xvfb.log" || break
  display=$((display + 1))
done
if ! $started; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"
status=0
"$rundir/tirnak" "$@" || status=$?
exit "$status"
