#!/usr/bin/env bash
# Builds the Debian package, installs it into a fresh Debian 12 root with apt-get and runs the
# programs from their installed paths there: morstel's usage, morstel loading the installed
# tirnak.cld into the simulated board, and tirnak under Xvfb booting it and drawing its first
# dopplergram column (seen in the board's trace and in a screenshot of the window). The
# package is built as Release with warnings as errors (the optimiser's warnings come only
# there), and lintian must find no error in it.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
mirror=${QM_DEBIAN_MIRROR:-http://deb.debian.org/debian}

scripts/deps.sh --programs debootstrap python3 lintian

echo "== building the package"
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQM_WERROR=ON >/dev/null
cmake --build build-deb -j "$(nproc)" >build-deb/build.log 2>&1 || { tail -n 30 build-deb/build.log; exit 1; }
rm -f build-deb/quenmark_*.deb
(cd build-deb && cpack -G DEB >/dev/null)
deb=$(ls build-deb/quenmark_*.deb)
echo "   $deb"

echo "== lintian"
if ! lintian --fail-on error "$deb" >build-deb/lintian.log 2>&1; then
  cat build-deb/lintian.log
  echo "FAILED: lintian found errors in the package" >&2
  exit 1
fi
grep -E "^[EW]: " build-deb/lintian.log || true

root=$(mktemp -d "${TMPDIR:-/tmp}/quenmark-root.XXXXXX")
cleanup() {
  # The root is removed only once nothing is mounted in it any more.
  if mountpoint -q "$root/proc"; then umount "$root/proc" || return; fi
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
log="$repo/build-deb/root.log"
: >"$log"

echo "== a fresh Debian 12 root in $root (log: $log)"
if ! debootstrap --variant=minbase bookworm "$root" "$mirror" >>"$log" 2>&1; then
  tail -n 20 "$log"; exit 1
fi
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp/home \
              LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

echo "== apt-get install ./$(basename "$deb")"
if ! in_root sh -c "cd /tmp && apt-get update && apt-get install -y ./$(basename "$deb") xvfb xauth" \
       >>"$log" 2>&1; then
  tail -n 20 "$log"; exit 1
fi

fail() { echo "FAILED: $*" >&2; exit 1; }

echo "== morstel without arguments prints its usage"
out=$(in_root morstel) || fail "morstel exited with $?"
grep -q "^MORSTEL \[options\] <filename>" <<<"$out" || fail "no usage: $out"

echo "== morstel loads the installed tirnak.cld into the simulated board (the default port map)"
out=$(in_root sh -c "cd /usr/share/quenmark && morstel tirnak.cld /go") || fail "morstel: $out"
grep -q "^tirnak.cld: Loaded OK" <<<"$out" || fail "not loaded: $out"
grep -q "^EVM running" <<<"$out" || fail "not started: $out"

echo "== quenmark runs and names its subcommands"
out=$(in_root quenmark 2>&1) || true
grep -q "^usage: quenmark" <<<"$out" || fail "quenmark: $out"

echo "== quenmark upload lists an empty queue (its SSH library came with the package)"
out=$(in_root quenmark upload --list --output /tmp 2>&1) || fail "quenmark upload: $out"
grep -q "^the upload queue is empty" <<<"$out" || fail "quenmark upload --list: $out"

echo "== the installed files"
for f in /usr/share/quenmark/tirnak.ini /usr/share/quenmark/tirnak.html \
         /usr/share/applications/tirnak.desktop /usr/share/icons/hicolor/scalable/apps/tirnak.svg \
         /usr/share/man/man1/tirnak.1.gz /usr/share/man/man1/morstel.1.gz \
         /usr/share/man/man1/evmsim.1.gz /usr/share/man/man1/quenmark.1.gz \
         /usr/share/doc/quenmark/copyright /usr/share/doc/quenmark/changelog.gz; do
  [ -s "$root$f" ] || fail "missing $f"
done
# Every picture the shipped README shows is shipped beside it.
doc="$root/usr/share/doc/quenmark"
for picture in $(grep -o '](docs/[^)]*)' "$doc/README.md" | sed 's/^](//; s/)$//'); do
  [ -s "$doc/$picture" ] || fail "the README shows $picture, which is not in /usr/share/doc/quenmark"
done
grep -qx "Exec=tirnak" "$root/usr/share/applications/tirnak.desktop" || fail "desktop entry's Exec"
if [ -e packaging/quenmark-capture.service ]; then
  for f in /usr/lib/systemd/system/quenmark-capture.service /usr/lib/sysusers.d/quenmark.conf \
           /etc/quenmark/station.ini; do
    [ -s "$root$f" ] || fail "missing $f"
  done
fi

echo "== tirnak under Xvfb boots the simulated board and draws its first column"
mkdir -p "$root/tmp/home"
in_root sh -c '
  export QUENMARK_COM1=sim:trace=/tmp/tirnak.trace QUENMARK_SCREENSHOT=/tmp/shot.png
  xvfb-run -a -s "-screen 0 1024x768x24" sh -c "
    tirnak 2>/tmp/tirnak.err & p=\$!
    i=0; while [ ! -e /tmp/shot.png ] && [ \$i -lt 60 ]; do sleep 0.5; i=\$((i+1)); done
    kill \$p; wait \$p || true"' || true
[ -e "$root/tmp/shot.png" ] || fail "no screenshot; tirnak said: $(cat "$root/tmp/tirnak.err")"
grep -q "board state running" "$root/tmp/tirnak.trace" || fail "the board was not booted"
python3 .ci/first_column.py "$root/tmp/shot.png" || fail "no first column in the screenshot"
[ ! -s "$root/tmp/tirnak.err" ] || fail "tirnak wrote to stderr: $(cat "$root/tmp/tirnak.err")"
cp "$root/tmp/shot.png" build-deb/installed-tirnak.png
[ ! -e "$root/tmp/home/.config/quenmark/tirnak.ini" ] || fail "a settings file was written without Setup"

echo "package check passed"
