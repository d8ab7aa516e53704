#!/usr/bin/env bash
# Starts tirnak from a program directory of its own (build/run) that holds tirnak.cld, the
# manual and a tirnak.ini choosing COM1, boot mode on and gain 0, with COM1 mapped to the
# simulated board on the demo signal.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
rundir=build/run

if [ ! -x "$bin/tirnak" ]; then
  echo "tirnak is not built yet" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "No display found. tirnak is a window program; without a screen run it under Xvfb:" >&2
  echo "  sudo apt-get install -y xvfb xauth && xvfb-run ./run" >&2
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
exec "$rundir/tirnak" "$@"
