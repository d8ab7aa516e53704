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

if $headless; then
  shot="$(pwd)/$rundir/screenshot.png"
  echo "tirnak runs under Xvfb; a screenshot of its window goes to $shot every minute" \
       "(the first in 5 s). Ctrl-C ends it."
  export QUENMARK_SCREENSHOT="$shot"
  # The screen is larger than the window, which sits at its top left.
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$rundir/tirnak" "$@"
fi
exec "$rundir/tirnak" "$@"
